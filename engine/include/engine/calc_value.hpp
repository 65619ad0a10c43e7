#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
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

// kindOf reads the kind from the variant's index, so both list the kinds in one order.
template <Kind kind, class Payload>
inline constexpr bool kKindHolds =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(kind), CalcValue>, Payload>;
static_assert(kKindHolds<Kind::Empty, std::monostate> && kKindHolds<Kind::Integer, std::int16_t> &&
              kKindHolds<Kind::Double, double> && kKindHolds<Kind::Text, std::string>);
static_assert(std::variant_size_v<CalcValue> == static_cast<std::size_t>(Kind::Text) + 1);

[[nodiscard]] constexpr Kind kindOf(const CalcValue& v) { return static_cast<Kind>(v.index()); }

[[nodiscard]] inline CalcValue integerValue(std::int16_t i) { return CalcValue{i}; }
[[nodiscard]] inline CalcValue doubleValue(double d) { return CalcValue{d}; }
[[nodiscard]] inline CalcValue textValue(std::string s) { return CalcValue{std::move(s)}; }

}  // namespace calc
