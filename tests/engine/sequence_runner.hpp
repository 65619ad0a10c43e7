#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/calc_value.hpp"
#include "engine/calculator.hpp"
#include "numeric_locale_guard.hpp"

// Key sequences as data, and the separators they are played under. Expected texts are
// written with "," as the separator and rewritten for the separator under test.
namespace enginetest {

// The state fields a row checks; an unset field is not checked. The first four follow the
// columns of the worked tables.
struct Fields {
    std::optional<int> OperandCount = std::nullopt;
    std::optional<std::string> EntryState = std::nullopt;
    std::optional<std::string> PendingOperator = std::nullopt;
    std::optional<calc::CalcValue> Accumulator = std::nullopt;
    std::optional<int> DecimalEntered = std::nullopt;
    std::optional<calc::CalcValue> Operand = std::nullopt;
    std::optional<calc::CalcValue> ReadoutAtOperator = std::nullopt;
};

// The four columns of a worked table: count, entry state, pending operator, accumulator.
[[nodiscard]] Fields at(int count, std::string entry, std::string pending, calc::CalcValue acc);

[[nodiscard]] inline calc::CalcValue Text(std::string s) { return calc::textValue(std::move(s)); }
[[nodiscard]] inline calc::CalcValue Num(double d) { return calc::doubleValue(d); }
[[nodiscard]] inline calc::CalcValue Int(std::int16_t i) { return calc::integerValue(i); }
inline const calc::CalcValue Empty{};

// What a key does besides changing state and readout.
enum class Outcome { Plain, Warning, Refused };

struct Step {
    std::string key;
    std::string readout;  // after the key
    Fields fields = {};   // after the key
    Outcome outcome = Outcome::Plain;
};

struct Sequence {
    std::string name;  // a C identifier: it becomes part of the test name
    std::vector<Step> steps;
    Fields end = {};
};

// Steps that type `digits` as a new whole number (the key before was no digit); `sign` is
// the "-" that a waiting minus sign puts in front.
[[nodiscard]] std::vector<Step> typedWhole(std::string_view digits, std::string_view sign = "");
[[nodiscard]] std::vector<Step> joined(std::initializer_list<std::vector<Step>> parts);

struct SeparatorMode {
    std::string name;
    std::string separator;
    const char* locale = nullptr;  // set LC_NUMERIC to it; otherwise the separator is supplied
};

[[nodiscard]] const std::vector<SeparatorMode>& separatorModes();

// "," in an expected text becomes the separator under test.
[[nodiscard]] std::string localized(std::string_view text, std::string_view separator);
[[nodiscard]] calc::CalcValue localizedValue(const calc::CalcValue& value,
                                             std::string_view separator);

// Kind and payload, with doubles in enough digits to tell any two apart.
[[nodiscard]] std::string describe(const calc::CalcValue& value);
[[nodiscard]] std::string describe(const calc::CalculatorState& state);

// Checks every state field that `want` sets.
void expectFields(const calc::CalculatorState& got, const Fields& want, std::string_view sep);

using test_support::NumericLocaleGuard;

// Why a mode that names a locale cannot run on this machine.
[[nodiscard]] std::string missingLocale(const SeparatorMode& mode);

// The separator the KeyPlayer is given: none when the locale decides.
[[nodiscard]] std::optional<std::string> suppliedSeparator(const SeparatorMode& mode);

// Plays a sequence from the start state and checks each key against its step.
void playAndCheck(const Sequence& sequence, const SeparatorMode& mode);

std::ostream& operator<<(std::ostream& os, const Sequence& sequence);
std::ostream& operator<<(std::ostream& os, const SeparatorMode& mode);
void PrintTo(const Sequence* sequence, std::ostream* os);
void PrintTo(const SeparatorMode* mode, std::ostream* os);

// Parameters point into the tables, which live as long as the program, so that no test
// copies a table.
template <class T>
[[nodiscard]] std::vector<const T*> pointersTo(const std::vector<T>& table) {
    std::vector<const T*> pointers;
    for (const T& row : table) pointers.push_back(&row);
    return pointers;
}

using ModeAndSequence = std::tuple<const SeparatorMode*, const Sequence*>;

// Test-name suffix "<mode>__<sequence>".
struct ModeAndSequenceName {
    std::string operator()(const ::testing::TestParamInfo<ModeAndSequence>& info) const {
        return std::get<0>(info.param)->name + "__" + std::get<1>(info.param)->name;
    }
};

// A parameterized test over separator modes and sequences: the locale is set for the mode,
// or the test is skipped when that locale is not installed.
class ModeAndSequenceTest : public ::testing::TestWithParam<ModeAndSequence> {
  protected:
    void SetUp() override {
        if (mode().locale != nullptr && !locale_.set(mode().locale)) {
            GTEST_SKIP() << missingLocale(mode());
        }
    }
    [[nodiscard]] const SeparatorMode& mode() const { return *std::get<0>(GetParam()); }
    [[nodiscard]] const Sequence& sequence() const { return *std::get<1>(GetParam()); }

  private:
    NumericLocaleGuard locale_;
};

}  // namespace enginetest
