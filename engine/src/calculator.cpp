#include "engine/calculator.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "engine/conversions.hpp"

namespace calc {
namespace {

[[nodiscard]] bool holdsText(const CalcValue& value, std::string_view tag) {
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr && TextEquals(*text, tag) != kFalse;
}

// The 16-bit count stops at its limit instead of wrapping round.
[[nodiscard]] std::int16_t incremented(std::int16_t count) {
    return count == std::numeric_limits<std::int16_t>::max() ? count
                                                             : static_cast<std::int16_t>(count + 1);
}

// Writes the readout only when the key changed it, so the window sees one new text per key.
void showReadout(CalculatorView& window, const std::string& before, const std::string& after) {
    if (after != before) window.SetReadoutText(after);
}

[[nodiscard]] std::optional<CalcValue> finiteResult(double result) {
    if (!std::isfinite(result)) return std::nullopt;
    return doubleValue(result);
}

// What the pending operation comes to: the new Accumulator, a division by zero (the caller
// warns and keeps the Accumulator), or a refusal: an operand that is no number, or a result
// outside the range of a double.
struct DivisionByZero {};
struct Refused {};
using Evaluation = std::variant<CalcValue, DivisionByZero, Refused>;

[[nodiscard]] Evaluation valueOrRefused(std::optional<CalcValue> value) {
    if (value) return std::move(*value);
    return Refused{};
}

[[nodiscard]] Evaluation evaluate(const CalculatorState& s, std::string_view sep) {
    // Both operands as doubles, first the Accumulator, then the Operand; a result that
    // overflowed (or is otherwise not finite) is no result.
    const auto arithmetic = [&](auto operation) -> Evaluation {
        const auto a = ValueToDouble(s.Accumulator, sep);
        if (!a) return Refused{};
        const auto b = ValueToDouble(s.Operand, sep);
        if (!b) return Refused{};
        return valueOrRefused(finiteResult(operation(*a, *b)));
    };
    const CalcValue& op = s.PendingOperator;

    if (holdsText(op, pending::Add)) return arithmetic(std::plus<>{});
    if (holdsText(op, pending::Subtract)) return arithmetic(std::minus<>{});
    if (holdsText(op, pending::Multiply)) return arithmetic(std::multiplies<>{});
    if (holdsText(op, pending::Divide)) {
        const auto zero = EqualsZero(s.Operand, sep);
        if (!zero) return Refused{};
        if (*zero != kFalse) return DivisionByZero{};
        return arithmetic(std::divides<>{});
    }
    if (holdsText(op, pending::Equals)) {
        const auto b = ValueToDouble(s.Operand, sep);
        return b ? Evaluation(doubleValue(*b)) : Evaluation(Refused{});
    }
    if (holdsText(op, pending::Percent)) return arithmetic(std::multiplies<>{});
    return s.Accumulator;  // no operation pending: nothing to compute
}

}  // namespace

void Form_Load(CalculatorState& state, CalculatorView& window) {
    state.DecimalEntered = kFalse;
    state.OperandCount = 0;
    state.EntryState = textValue(std::string(entry::None));
    state.PendingOperator = textValue(std::string(pending::NoOperator));
    showReadout(window, window.ReadoutText(), FormatZero("0.", window.DecimalSeparator()));
}

void Cancel_Click(CalculatorState& state, CalculatorView& window) {
    state.Accumulator = integerValue(0);
    state.Operand = integerValue(0);
    Form_Load(state, window);  // writes the same zero readout that clearing shows
}

void CancelEntry_Click(CalculatorState& state, CalculatorView& window) {
    showReadout(window, window.ReadoutText(), FormatZero("0.", window.DecimalSeparator()));
    state.DecimalEntered = kFalse;
    state.EntryState = textValue(std::string(entry::Ce));
}

void Number_Click(CalculatorState& state, CalculatorView& window, std::int16_t Index) {
    const std::string sep = window.DecimalSeparator();
    const std::string digit = window.NumberCaption(Index);
    const std::string before = window.ReadoutText();
    std::string readout = before;

    // A whole number being typed without the separator (the locale changed under it) has
    // no place for the digit: it begins a new number like any other key would.
    const bool typing = holdsText(state.EntryState, entry::Nums);
    const bool lostSeparator =
        typing && state.DecimalEntered == kFalse && TextPosition(readout, sep) == 0;
    if (!typing || lostSeparator) {
        readout = FormatZero(".", sep);
        state.DecimalEntered = kFalse;
    }

    if (state.DecimalEntered != kFalse) {
        readout += digit;
    } else {
        const std::size_t p = TextPosition(readout, sep);
        readout = LeftPart(readout, p - 1) + digit + FormatZero(".", sep);
    }

    if (holdsText(state.EntryState, entry::Neg)) readout = "-" + readout;
    state.EntryState = textValue(std::string(entry::Nums));
    showReadout(window, before, readout);
}

void Decimal_Click(CalculatorState& state, CalculatorView& window) {
    const std::string sep = window.DecimalSeparator();
    const std::string before = window.ReadoutText();
    std::string readout = before;
    if (holdsText(state.EntryState, entry::Neg)) {
        readout = FormatZero("-0.", sep);
    } else if (!holdsText(state.EntryState, entry::Nums)) {
        readout = FormatZero("0.", sep);
    }
    state.DecimalEntered = kTrue;
    state.EntryState = textValue(std::string(entry::Nums));
    showReadout(window, before, readout);
}

void Operator_Click(CalculatorState& state, CalculatorView& window, std::int16_t Index) {
    const std::string sep = window.DecimalSeparator();
    const std::string key = window.OperatorCaption(Index);
    const std::string before = window.ReadoutText();
    std::string readout = before;
    // Worked on a copy, so that a refused key leaves the state exactly as it was.
    CalculatorState next = state;
    const bool wasNums = holdsText(state.EntryState, entry::Nums);
    const bool wasNeg = holdsText(state.EntryState, entry::Neg);
    const bool isMinus = TextEquals(key, pending::Subtract) != kFalse;

    next.ReadoutAtOperator = textValue(readout);
    if (wasNums) next.OperandCount = incremented(next.OperandCount);

    if (next.OperandCount == 0) {
        if (!wasNeg && isMinus) {
            readout = "-" + readout;
            next.EntryState = textValue(std::string(entry::Neg));
        }
    } else if (next.OperandCount == 1) {
        next.Accumulator = textValue(readout);
        if (!wasNums && isMinus && !holdsText(state.PendingOperator, pending::Equals)) {
            readout = "-";
            next.EntryState = textValue(std::string(entry::Neg));
        }
    } else if (next.OperandCount >= 2) {
        // A count above 2 (percent keys in a row) is due for evaluation just like 2.
        next.Operand = next.ReadoutAtOperator;
        Evaluation outcome = evaluate(next, sep);
        if (std::holds_alternative<Refused>(outcome)) {
            window.KeyRefused();
            return;
        }
        // The box comes up while the readout still shows the divisor; once it is closed the
        // readout shows the Accumulator, which stays as it was.
        if (std::holds_alternative<DivisionByZero>(outcome)) {
            window.ShowWarning(kDivisionByZeroText, kWarningTitle);
        } else {
            next.Accumulator = std::move(std::get<CalcValue>(outcome));
        }
        readout = ValueToText(next.Accumulator, sep);
        next.OperandCount = 1;
    }

    if (!holdsText(next.EntryState, entry::Neg)) {
        next.EntryState = textValue(std::string(entry::Ops));
        next.PendingOperator = textValue(key);
    }
    state = std::move(next);
    showReadout(window, before, readout);
}

void Percent_Click(CalculatorState& state, CalculatorView& window) {
    const std::string sep = window.DecimalSeparator();
    const std::string before = window.ReadoutText();
    const auto value = ValueToDouble(textValue(before), sep);
    if (!value) {
        window.KeyRefused();
        return;
    }
    const std::string readout = ValueToText(doubleValue(*value / 100.0), sep);
    state.EntryState = textValue(std::string(entry::Ops));
    state.PendingOperator = textValue(std::string(pending::Percent));
    state.OperandCount = incremented(state.OperandCount);
    showReadout(window, before, readout);
}

bool pressKey(CalculatorState& state, CalculatorView& window, const KeySpec& key) {
    switch (key.group) {
        case KeyGroup::Number:
            Number_Click(state, window, key.index);
            return true;
        case KeyGroup::Operator:
            Operator_Click(state, window, key.index);
            return true;
        case KeyGroup::Decimal:
            Decimal_Click(state, window);
            return true;
        case KeyGroup::Percent:
            Percent_Click(state, window);
            return true;
        case KeyGroup::Cancel:
            Cancel_Click(state, window);
            return true;
        case KeyGroup::CancelEntry:
            CancelEntry_Click(state, window);
            return true;
        case KeyGroup::Info:
        case KeyGroup::Quit:
            return false;
    }
    return false;
}

}  // namespace calc
