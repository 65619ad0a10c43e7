#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/keypad.hpp"

// Everything the two windows look like, written once: sizes and places in twips as the
// layout has them, colours as 0x00BBGGRR, fonts as a face with its stand-ins. The windows are
// built from these tables and the tests check the windows against them.
namespace ui {

using calc::isWholePixels;
using calc::pixelsFromTwips;
[[nodiscard]] QRect toPixels(const calc::TwipsRect& twips);

// Colours are stored red in the low byte.
[[nodiscard]] inline QColor colourFromBgr(std::uint32_t bgr) {
    return {static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
            static_cast<int>((bgr >> 16) & 0xFF)};
}

// The windows' faces, "System" and "MS Sans Serif", are not installed on Linux; both are
// replaced by the nearest faces a Debian desktop has at the same size and weight. Liberation
// Sans has their metrics, DejaVu Sans is on every Debian desktop. Qt searches fontconfig for
// stand-ins at the first paint for a face that is missing and for a list of more than one, so
// the list starts with one that is there, and the main window names it alone where it draws
// every text of the window (FaceCoverage).
inline constexpr std::array<std::string_view, 2> kSystemFaces{"Liberation Sans", "DejaVu Sans"};
inline constexpr std::array<std::string_view, 2> kSansSerifFaces = kSystemFaces;

struct FontSpec {
    std::span<const std::string_view> faces;
    double points;
    int weight;  // 400 regular, 700 bold
};
// Every face of the list, or its first alone where that one is known to draw every character
// the font is used for.
enum class Faces { Listed, FirstOnly };
[[nodiscard]] QFont makeFont(const FontSpec& wanted, Faces faces = Faces::Listed);

struct LabelSpec {
    std::string_view controlName;
    std::string_view text;
    calc::TwipsRect rect;
    std::uint32_t colour;  // 0x00BBGGRR
    FontSpec font;
};

struct ButtonSpec {
    std::string_view controlName;
    std::string_view caption;
    calc::TwipsRect rect;
};

// The thin fixed border drawn round each client area, in pixels at 96 dpi.
inline constexpr int kBorderPixels = 1;

// The frame drawn along the inside of the focused push button's edge, in every window and the
// warning box: a band in a strong light colour that stands out from the dark pictures round
// the button, and inside it a dark line that stands out from the light button face and from a
// light surrounding. Widths in pixels at 96 dpi.
struct FocusFrameSpec {
    std::uint32_t outer;  // 0x00BBGGRR
    int outerPixels;
    std::uint32_t inner;  // 0x00BBGGRR
    int innerPixels;
};
inline constexpr FocusFrameSpec kFocusFrame{0x0000B0FF, 2, 0x001A1A1A, 1};

// The warning box's icon, drawn as vectors at the screen's resolution: an exclamation mark in
// a triangle.
struct WarningIconSpec {
    std::uint32_t fill;     // 0x00BBGGRR
    std::uint32_t outline;  // 0x00BBGGRR
    std::uint32_t mark;     // 0x00BBGGRR
};
inline constexpr WarningIconSpec kWarningIcon{0x0000C0FF, 0x00005A96, 0x00202020};

// The main window, `Calculator`; its client area is calc::kCalculatorClient, beside the keypad.
inline constexpr FontSpec kCalculatorFont{kSystemFaces, 9.75, 700};
inline constexpr LabelSpec kReadout{
    "Readout", "0.", {120, 105, 3000, 375}, 0x0080FF80, {kSansSerifFaces, 12, 700}};
inline constexpr std::string_view kReadoutToolTip = "Hier wird das Ergebnis angezeigt";
// A readout text too wide for the label shrinks down to this size before it is cut.
inline constexpr double kReadoutMinimumPoints = 8;

// What a screen reader says for the two windows, which show no title; each key's name is in
// the keypad table.
inline constexpr std::string_view kCalculatorAccessibleName = "Quorvane-Calculator";
inline constexpr std::string_view kAboutAccessibleName = "Über Quorvane-Calculator";
// What a screen reader says, besides the beep, for a key that is refused.
inline constexpr std::string_view kRefusedKeyAnnouncement = "Abgelehnt";

// The About window, `frmInfo`.
inline constexpr calc::TwipsRect kAboutClient{0, 0, 5880, 3975};
inline constexpr std::array<LabelSpec, 4> kAboutLabels{{
    {"Head", "Quorvane-Calculator", {360, 240, 5055, 615}, 0x000000FF, {kSansSerifFaces, 24, 400}},
    {"Infos", "2026 Quorvane-Team", {960, 840, 4095, 615}, 0x0000FF00, {kSansSerifFaces, 18, 400}},
    {"Halvoria",
     "Besucht mich auf der Halvoria",
     {960, 1560, 4335, 1095},
     0x0080FF80,
     {kSansSerifFaces, 18, 700}},
    {"URL", "www.quorvane.example", {0, 2520, 5895, 615}, 0x000000FF, {kSansSerifFaces, 24, 400}},
}};
inline constexpr ButtonSpec kOkButton{"OKButn", "OK", {2160, 3360, 1335, 375}};

[[nodiscard]] consteval bool allWholePixels() {
    bool whole = isWholePixels(calc::kCalculatorClient) && isWholePixels(kReadout.rect) &&
                 isWholePixels(kAboutClient) && isWholePixels(kOkButton.rect);
    for (const calc::KeySpec& key : calc::kKeypad) whole = whole && isWholePixels(key.rect);
    for (const LabelSpec& label : kAboutLabels) whole = whole && isWholePixels(label.rect);
    return whole;
}
static_assert(allWholePixels(), "every place and size is a whole number of pixels at 96 dpi");

[[nodiscard]] inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace ui
