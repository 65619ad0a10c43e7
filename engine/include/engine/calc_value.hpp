#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace calc {

// A 16-bit truth value: -1 is true, 0 is false; a test takes any non-zero value as true.
using TruthValue = std::int16_t;
inline constexpr TruthValue kTrue = -1;
inline constexpr TruthValue kFalse = 0;

[[nodiscard]] constexpr TruthValue truth(bool b) { return b ? kTrue : kFalse; }

enum class Kind { Empty, Integer, Double, Text };

// One of four kinds, owning its payload: assigning one CalcValue to another copies both
// kind and payload, so a stored copy of the readout never changes with the readout.
using CalcValue = std::variant<std::monostate, std::int16_t, double, std::string>;

[[nodiscard]] constexpr Kind kindOf(const CalcValue& v) { return static_cast<Kind>(v.index()); }

[[nodiscard]] inline CalcValue emptyValue() { return CalcValue{}; }
[[nodiscard]] inline CalcValue integerValue(std::int16_t i) { return CalcValue{i}; }
[[nodiscard]] inline CalcValue doubleValue(double d) { return CalcValue{d}; }
[[nodiscard]] inline CalcValue textValue(std::string s) { return CalcValue{std::move(s)}; }

}  // namespace calc
