#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/calc_value.hpp"
#include "engine/keypad.hpp"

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
    TruthValue DecimalEntered = kFalse;
    std::int16_t OperandCount = 0;
    CalcValue EntryState;
    CalcValue PendingOperator;
    CalcValue ReadoutAtOperator;

    bool operator==(const CalculatorState&) const = default;
};

// The engine's view of the window that owns the state: what a key reads and writes there.
// The main window implements it; tests and the key player fake it.
class CalculatorView {
  public:
    virtual ~CalculatorView() = default;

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

    // The decimal separator the readout uses, asked afresh at each use and never stored: the
    // main window asks the locale, a fake window says what it was told.
    [[nodiscard]] virtual std::string DecimalSeparator() const = 0;

  protected:
    // Copied only as part of a whole fake window, never through the interface.
    CalculatorView() = default;
    CalculatorView(const CalculatorView&) = default;
    CalculatorView(CalculatorView&&) = default;
    CalculatorView& operator=(const CalculatorView&) = default;
    CalculatorView& operator=(CalculatorView&&) = default;
};

// The key operations, one per button kind. Each runs to completion.
void Form_Load(CalculatorState& state, CalculatorView& window);
void Cancel_Click(CalculatorState& state, CalculatorView& window);
void CancelEntry_Click(CalculatorState& state, CalculatorView& window);
void Number_Click(CalculatorState& state, CalculatorView& window, std::int16_t Index);
void Decimal_Click(CalculatorState& state, CalculatorView& window);
void Operator_Click(CalculatorState& state, CalculatorView& window, std::int16_t Index);
void Percent_Click(CalculatorState& state, CalculatorView& window);

// Carries out a key of the keypad table: the one road from a button to the operations above,
// for the window and the key player alike. "Über" and "Beenden" open and close windows, which
// is the window's own business: for them nothing happens and the answer is false.
bool pressKey(CalculatorState& state, CalculatorView& window, const KeySpec& key);

}  // namespace calc
