/*
 * Writes the keypad table as JSON in the table's own order, with the client area first. Rectangles
 * pass through one helper that gives them in twips and in pixels, so both units come from the same
 * table entry.
 */
#include <array>
#include <string>
#include <string_view>

#include "engine/keypad.hpp"
#include "keyplay/json.hpp"

namespace keyplay {
namespace {

// The groups by the names the window's handlers carry, in the enumeration's order.
constexpr std::array<std::string_view, 8> kGroupNames{"Number", "Operator",    "Decimal", "Percent",
                                                      "Cancel", "CancelEntry", "Info",    "Quit"};
// Guards the lookup by group number in keypadJson(). It compares the count only: groups that
// swapped places would still compile and appear under each other's names.
static_assert(static_cast<std::size_t>(calc::KeyGroup::Quit) + 1 == kGroupNames.size());

[[nodiscard]] std::string rect(int left, int top, int width, int height) {
    return "{\"left\":" + std::to_string(left) + ",\"top\":" + std::to_string(top) +
           ",\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

// Returns two members without braces, so the caller can put them in an object beside others, as
// the keys do.
[[nodiscard]] std::string twipsAndPixels(const calc::TwipsRect& r) {
    using calc::pixelsFromTwips;
    return "\"twips\":" + rect(r.left, r.top, r.width, r.height) + ",\"pixels\":" +
           rect(pixelsFromTwips(r.left), pixelsFromTwips(r.top), pixelsFromTwips(r.width),
                pixelsFromTwips(r.height));
}

}  // namespace

std::string keypadJson() {
    std::string out = "{\"twipsPerPixel\":" + std::to_string(calc::kTwipsPerPixel) +
                      ",\n\"client\":{" + twipsAndPixels(calc::kCalculatorClient) +
                      "},\n\"keys\":[";
    // The first key gets a plain newline and later ones a comma before it, so no comma trails the
    // last key.
    const char* between = "\n";
    for (const calc::KeySpec& key : calc::kKeypad) {
        out += between;
        between = ",\n";
        out += "{\"controlName\":" + jsonString(key.controlName) +
               ",\"caption\":" + jsonString(key.caption) +
               ",\"group\":" + jsonString(kGroupNames.at(static_cast<std::size_t>(key.group))) +
               ",\"index\":" + std::to_string(key.index) + "," + twipsAndPixels(key.rect) +
               ",\"focus\":" + std::to_string(key.focus) + "}";
    }
    return out + "\n]}\n";
}

}  // namespace keyplay
