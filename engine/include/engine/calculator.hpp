#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/calc_value.hpp"
#include "engine/conversions.hpp"

namespace calc {

// State tags, compared exactly with TextEquals.
namespace entry {
inline constexpr std::string_view None = "NONE";
inline constexpr std::string_view Nums = "NUMS";
inline constexpr std::string_view Neg = "NEG";
inline constexpr std::string_view Ops = "OPS";
inline constexpr std::string_view Ce = "CE";
}  // namespace entry

namespace pending {
inline constexpr std::string_view NoOperator = " ";
inline constexpr std::string_view Divide = "/";
inline constexpr std::string_view Add = "+";
inline constexpr std::string_view Multiply = "X";
inline constexpr std::string_view Subtract = "-";
inline constexpr std::string_view Equals = "=";
inline constexpr std::string_view Percent = "%";
}  // namespace pending

inline constexpr std::string_view kDivisionByZeroText = "Division durch Null ist nicht möglich";
inline constexpr std::string_view kWarningTitle = "Rechner";

// The calculator's record between two keys. The number being typed is not here: it lives
// only in the window's readout.
struct CalculatorState {
    CalcValue Accumulator;
    CalcValue Operand;
    TruthValue DecimalEntered = 0;
    std::int16_t OperandCount = 0;
    CalcValue EntryState;
    CalcValue PendingOperator;
    CalcValue ReadoutAtOperator;

    bool operator==(const CalculatorState&) const = default;
};

// What the engine needs from the window that owns the state. The window implements it;
// tests and the key player fake it.
class CalculatorWindow {
  public:
    virtual ~CalculatorWindow() = default;

    // The readout label is the only store of the number being typed.
    [[nodiscard]] virtual std::string ReadoutText() const = 0;
    virtual void SetReadoutText(const std::string& text) = 0;

    // Captions of the pressed keys: the digit typed, the operator recorded.
    [[nodiscard]] virtual std::string NumberCaption(std::int16_t index) const = 0;
    [[nodiscard]] virtual std::string OperatorCaption(std::int16_t index) const = 0;

    // A modal warning box with a single OK button; returns once the user has closed it.
    virtual void ShowWarning(std::string_view text, std::string_view title) = 0;

    // The key could not be carried out; state and readout are as they were before it.
    virtual void KeyRefused() = 0;

    // Asked afresh at each use, never stored.
    [[nodiscard]] virtual std::string DecimalSeparator() const { return currentDecimalSeparator(); }

  protected:
    // Copied only as part of a whole fake window, never through the interface.
    CalculatorWindow() = default;
    CalculatorWindow(const CalculatorWindow&) = default;
    CalculatorWindow(CalculatorWindow&&) = default;
    CalculatorWindow& operator=(const CalculatorWindow&) = default;
    CalculatorWindow& operator=(CalculatorWindow&&) = default;
};

// The key operations, one per button kind. Each runs to completion.
void Form_Load(CalculatorState& state, CalculatorWindow& window);
void Cancel_Click(CalculatorState& state, CalculatorWindow& window);
void CancelEntry_Click(CalculatorState& state, CalculatorWindow& window);
void Number_Click(CalculatorState& state, CalculatorWindow& window, std::int16_t Index);
void Decimal_Click(CalculatorState& state, CalculatorWindow& window);
void Operator_Click(CalculatorState& state, CalculatorWindow& window, std::int16_t Index);
void Percent_Click(CalculatorState& state, CalculatorWindow& window);

}  // namespace calc
