#pragma once

#include <string>
#include <string_view>

#include "engine/calc_value.hpp"
#include "keyplay/player.hpp"

// The key player's output: one JSON object per line, members in a fixed order. Bug reports
// and golden files compare this text byte for byte, so it is written here rather than by a
// general JSON library, which would reorder the members or print the Double 8 as 8.0.
namespace keyplay {

// A JSON string literal, quotes included. UTF-8 passes through; quote, backslash and the
// control characters below U+0020 are escaped.
[[nodiscard]] std::string jsonString(std::string_view utf8);

// {"kind":"Empty"}, {"kind":"Integer","value":0}, {"kind":"Double","value":8} or
// {"kind":"Text","value":"5,"}. A Double carries 17 significant digits, so it reads back
// as exactly the same double.
[[nodiscard]] std::string jsonValue(const calc::CalcValue& value);

// The line for the key just played ("start" for the start operation), without newline.
[[nodiscard]] std::string stateLine(std::string_view key, const KeyPlayer& player);

// The keypad table as one JSON object: the client area and every button with its control
// name, caption, group, index, rectangle in twips and in pixels at 96 dpi, and focus place.
// Tests outside C++ read the keypad from here.
[[nodiscard]] std::string keypadJson();

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), the only
// text that may stand unescaped in a JSON string.
[[nodiscard]] bool isValidUtf8(std::string_view text);

}  // namespace keyplay
