#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The main window's buttons as one table: what each one is called, what it shows, what a
// screen reader says for it, which operation it runs and where it stands. The window is built
// from it, the key player maps captions through it, and the tests check the window against it.
namespace calc {

enum class KeyGroup {
    Number,       // Number_Click(index)
    Operator,     // Operator_Click(index)
    Decimal,      // Decimal_Click
    Percent,      // Percent_Click
    Cancel,       // Cancel_Click
    CancelEntry,  // CancelEntry_Click
    Info,         // the About window
    Quit,         // ends the program
};

// A rectangle in twips (1440 per inch, 15 per pixel at 96 dpi), from the client area's
// top-left corner.
struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};

inline constexpr int kTwipsPerPixel = 15;  // at 96 dpi; Qt's high-DPI scaling does the rest

[[nodiscard]] constexpr int pixelsFromTwips(int twips) { return twips / kTwipsPerPixel; }
[[nodiscard]] constexpr bool isWholePixels(const TwipsRect& r) {
    return r.left % kTwipsPerPixel == 0 && r.top % kTwipsPerPixel == 0 &&
           r.width % kTwipsPerPixel == 0 && r.height % kTwipsPerPixel == 0;
}

// The main window's client area, the frame every key's rectangle is measured in.
inline constexpr TwipsRect kCalculatorClient{0, 0, 5985, 3960};

struct KeySpec {
    std::string_view controlName;  // object name of the button
    std::string_view caption;
    std::string_view accessibleName;  // what a screen reader says for the button, in German
    KeyGroup group;
    std::int16_t index;  // place in its button group; 0 for buttons outside a group
    TwipsRect rect;
    int focus;  // place in the focus order; 0 has the focus when the window opens
};

inline constexpr std::array<KeySpec, 21> kKeypad{{
    {"Info", "Über", "Über", KeyGroup::Info, 0, {4200, 120, 1695, 375}, 19},
    {"BeendenButn", "Beenden", "Beenden", KeyGroup::Quit, 0, {4200, 720, 1695, 375}, 20},
    {"Number7", "7", "7", KeyGroup::Number, 7, {120, 600, 480, 480}, 7},
    {"Number8", "8", "8", KeyGroup::Number, 8, {720, 600, 480, 480}, 8},
    {"Number9", "9", "9", KeyGroup::Number, 9, {1320, 600, 480, 480}, 9},
    {"Cancel", "C", "Löschen", KeyGroup::Cancel, 0, {2040, 600, 480, 480}, 10},
    {"CancelEntry", "CE", "Eingabe löschen", KeyGroup::CancelEntry, 0, {2640, 600, 480, 480}, 11},
    {"Number4", "4", "4", KeyGroup::Number, 4, {120, 1200, 480, 480}, 4},
    {"Number5", "5", "5", KeyGroup::Number, 5, {720, 1200, 480, 480}, 5},
    {"Number6", "6", "6", KeyGroup::Number, 6, {1320, 1200, 480, 480}, 6},
    {"Operator1", "+", "Plus", KeyGroup::Operator, 1, {2040, 1200, 480, 480}, 12},
    {"Operator3", "-", "Minus", KeyGroup::Operator, 3, {2640, 1200, 480, 480}, 13},
    {"Number1", "1", "1", KeyGroup::Number, 1, {120, 1800, 480, 480}, 1},
    {"Number2", "2", "2", KeyGroup::Number, 2, {720, 1800, 480, 480}, 2},
    {"Number3", "3", "3", KeyGroup::Number, 3, {1320, 1800, 480, 480}, 3},
    {"Operator2", "X", "Mal", KeyGroup::Operator, 2, {2040, 1800, 480, 480}, 14},
    {"Operator0", "/", "Geteilt durch", KeyGroup::Operator, 0, {2640, 1800, 480, 480}, 15},
    {"Number0", "0", "0", KeyGroup::Number, 0, {120, 2400, 1080, 480}, 0},
    {"Decimal", ",", "Komma", KeyGroup::Decimal, 0, {1320, 2400, 480, 480}, 18},
    {"Operator4", "=", "Gleich", KeyGroup::Operator, 4, {2040, 2400, 480, 480}, 16},
    {"Percent", "%", "Prozent", KeyGroup::Percent, 0, {2640, 2400, 480, 480}, 17},
}};

// Tab walks through every key once: the focus places are 0 to 20, each taken by one key.
[[nodiscard]] consteval bool focusPlacesAreAPermutation() {
    std::array<bool, kKeypad.size()> taken{};
    for (const KeySpec& key : kKeypad) {
        if (key.focus < 0 || static_cast<std::size_t>(key.focus) >= taken.size()) return false;
        if (taken[static_cast<std::size_t>(key.focus)]) return false;
        taken[static_cast<std::size_t>(key.focus)] = true;
    }
    return true;
}
static_assert(focusPlacesAreAPermutation(), "every focus place from 0 to 20 is taken once");

// A screen reader tells every key from every other by its name alone.
[[nodiscard]] consteval bool accessibleNamesAreDistinct() {
    for (std::size_t i = 0; i < kKeypad.size(); ++i) {
        if (kKeypad[i].accessibleName.empty()) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (kKeypad[i].accessibleName == kKeypad[j].accessibleName) return false;
        }
    }
    return true;
}
static_assert(accessibleNamesAreDistinct(), "every key has a name of its own");

// The calculator key (not "Über" or "Beenden") whose caption is `caption`, if any.
[[nodiscard]] constexpr std::optional<KeySpec> keyByCaption(std::string_view caption) {
    for (const KeySpec& key : kKeypad) {
        if (key.caption == caption && key.group != KeyGroup::Info && key.group != KeyGroup::Quit) {
            return key;
        }
    }
    return std::nullopt;
}

// The button of a group with the given index, if any.
[[nodiscard]] constexpr std::optional<KeySpec> keyInGroup(KeyGroup group, std::int16_t index) {
    for (const KeySpec& key : kKeypad) {
        if (key.group == group && key.index == index) return key;
    }
    return std::nullopt;
}

}  // namespace calc
