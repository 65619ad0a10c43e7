#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/calc_value.hpp"

// The only ways the engine moves between texts and numbers, or compares texts. Every
// function takes the decimal separator explicitly, so each stays a pure function; the
// window gives it, asking the locale afresh at each use.
namespace calc {

// Zero formatted with one of the patterns "0.", "-0." or ".": "0" is a digit that always
// shows, "." is the separator, and every other character is copied unchanged.
[[nodiscard]] std::string FormatZero(std::string_view pattern, std::string_view separator);

// The text the readout shows for a value. A Double keeps at most 15 significant digits,
// correctly rounded, and switches to exponent form where C's "%.15G" does.
[[nodiscard]] std::string ValueToText(const CalcValue& value, std::string_view separator);

// A Double, or nothing when a Text is not a number or lies beyond the range of a double.
[[nodiscard]] std::optional<double> ValueToDouble(const CalcValue& value,
                                                  std::string_view separator);

// Numeric comparison with zero; fails where ValueToDouble fails.
[[nodiscard]] std::optional<TruthValue> EqualsZero(const CalcValue& value,
                                                   std::string_view separator);

// Exact comparison: same characters in the same order, no case folding or locale rules.
[[nodiscard]] TruthValue TextEquals(std::string_view a, std::string_view b);

// The text operations work on UTF-8 code units; positions and lengths only ever come from
// TextPosition on the same text, so a multi-byte separator stays whole.

// Position, counted from 1, of the first occurrence of `needle` in `haystack`; 0 if none.
[[nodiscard]] std::size_t TextPosition(std::string_view haystack, std::string_view needle);

// The first n code units of a text, or the whole text when n reaches beyond it.
[[nodiscard]] std::string LeftPart(std::string_view text, std::size_t n);

}  // namespace calc
