/*
 * Presses arbitrary key sequences and checks rules that must hold for any of them, since no
 * expected result is known in advance. Each input starts with a new player; the loop notes state,
 * readout and write count before a key and compares them with what follows. checkState() judges
 * one state by itself, while the loop judges the step between two. Both report through require(),
 * which traps, so the first broken rule ends the run.
 */
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/calculator.hpp"
#include "engine/conversions.hpp"
#include "engine/keypad.hpp"
#include "keyplay/player.hpp"

// Bytes become key presses: the first picks the decimal separator, each further byte one key
// or, now and then, a change of the separator while the calculator runs.
namespace {

// Counts the bytes after the first, separator changes included. Longer inputs are cut, not
// rejected.
constexpr std::size_t kMaxKeys = 256;
// Picked by a byte modulo 4, so byte 5 gives ".". Changing the order or the number changes what a
// saved input does.
constexpr std::array<std::string_view, 4> kSeparators{",", ".", "\u066B", "::"};
// Bytes from here up change the separator instead of pressing a key.
constexpr unsigned kFirstSeparatorChange = 0xF0;

// Keeps the keypad entries whose caption the player accepts as a key, built once on first use. The
// order decides which byte presses which key, and the list must not be empty because its size is
// used as a divisor.
[[nodiscard]] const std::vector<calc::KeySpec>& calculatorKeys() {
    static const std::vector<calc::KeySpec> keys = [] {
        std::vector<calc::KeySpec> out;
        for (const calc::KeySpec& key : calc::kKeypad) {
            if (keyplay::isKey(key.caption)) out.push_back(key);
        }
        return out;
    }();
    return keys;
}

// The length is passed along because a string_view need not end in a null byte, and printf takes
// it as an int. The trap works in builds without assertions too, and the fuzzer reports it as a
// crash.
void require(bool holds, std::string_view what, const keyplay::KeyPlayer& player) {
    if (holds) return;
    std::fprintf(stderr, "violated: %.*s (readout \"%s\")\n", static_cast<int>(what.size()),
                 what.data(), player.readout().c_str());
    __builtin_trap();
}

// A value that is not Text is never in the list; texts must match exactly.
[[nodiscard]] bool isTextIn(const calc::CalcValue& value,
                            std::initializer_list<std::string_view> allowed) {
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) return false;
    for (const std::string_view a : allowed) {
        if (*text == a) return true;
    }
    return false;
}

[[nodiscard]] bool holdsText(const calc::CalcValue& value, std::string_view tag) {
    return isTextIn(value, {tag});
}

// A shown result must read back as a number whose text is the same again.
[[nodiscard]] bool readsBack(const std::string& text, std::string_view sep) {
    // Compares texts, not doubles: a readout with fewer digits than the Accumulator is accepted as
    // long as a second pass gives the same text. A text that does not convert counts as a failure.
    const auto value = calc::ValueToDouble(calc::textValue(text), sep);
    return value && calc::ValueToText(calc::doubleValue(*value), sep) == text;
}

// Only the double kind can be infinite or NaN, so values of other kinds pass.
[[nodiscard]] bool finiteDoubles(const calc::CalculatorState& s) {
    for (const calc::CalcValue* v : {&s.Accumulator, &s.Operand}) {
        if (const auto* d = std::get_if<double>(v); d != nullptr && !std::isfinite(*d))
            return false;
    }
    return true;
}

// Expects the state between two keys. The flag switches off only the last group of checks, those
// on a number being typed.
void checkState(const keyplay::KeyPlayer& player, bool separatorChangedInNumber) {
    using namespace calc;
    const CalculatorState& s = player.state();
    // Asked for on each call, because the separator can change between keys.
    const std::string sep = player.window().DecimalSeparator();
    const std::string readout = player.readout();
    require(isTextIn(s.EntryState, {entry::None, entry::Nums, entry::Neg, entry::Ops, entry::Ce}),
            "EntryState is one of its five texts", player);
    require(isTextIn(s.PendingOperator,
                     {pending::NoOperator, pending::Divide, pending::Add, pending::Multiply,
                      pending::Subtract, pending::Equals, pending::Percent}),
            "PendingOperator is one of its seven texts", player);
    require(s.DecimalEntered == kTrue || s.DecimalEntered == kFalse, "DecimalEntered is -1 or 0",
            player);
    require(s.OperandCount >= 0, "OperandCount never goes below 0", player);
    require(finiteDoubles(s), "no Double is infinite or NaN", player);
    if (holdsText(s.EntryState, entry::Nums) && !separatorChangedInNumber) {
        // TextPosition gives 0 when the separator does not occur.
        require(TextPosition(readout, sep) != 0, "a number being typed holds the separator",
                player);
        // Before the decimal key, the separator stands at the end, as in "12,"; in "12,5"
        // DecimalEntered is no longer kFalse.
        if (s.DecimalEntered == kFalse) {
            require(readout.ends_with(sep), "a whole number being typed ends with the separator",
                    player);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte is read below, so an empty input has nothing to start with.
    if (size == 0) return 0;
    const auto& keys = calculatorKeys();
    keyplay::KeyPlayer player{std::string(kSeparators[data[0] % kSeparators.size()])};
    // The invariant of a number being typed holds only while the separator stays the same.
    bool separatorChangedInNumber = false;
    // The start state has to obey the rules as well, before any key.
    checkState(player, separatorChangedInNumber);

    // Index 0 is the separator byte, hence the + 1: an input of 300 bytes stops at 257 and uses
    // bytes 1 to 256.
    const std::size_t end = size > kMaxKeys + 1 ? kMaxKeys + 1 : size;
    for (std::size_t i = 1; i < end; ++i) {
        // 0xF0 gives index 0, and 0xF5 gives 5 % 4 = 1, the ".".
        if (data[i] >= kFirstSeparatorChange) {
            player.window().setSeparator(
                std::string(kSeparators[(data[i] - kFirstSeparatorChange) % kSeparators.size()]));
            // A number being typed still shows the old separator, so looking for the new one would
            // fail. Outside a number there is nothing to excuse.
            separatorChangedInNumber = holdsText(player.state().EntryState, calc::entry::Nums);
            continue;
        }
        const calc::KeySpec& key = keys[data[i] % keys.size()];
        // Copies, because the press changes what the player holds.
        const calc::CalculatorState before = player.state();
        const std::string readoutBefore = player.readout();
        const long writesBefore = player.window().readoutWrites();
        const bool wasTyping = holdsText(before.EntryState, calc::entry::Nums);
        // The list was filtered with isKey(), so a caption the player does not know means the two
        // disagree.
        if (!player.press(key.caption)) require(false, "every keypad caption is a key", player);

        const calc::CalculatorState& after = player.state();
        const auto& window = player.window();
        const std::string sep = window.DecimalSeparator();
        if (window.refused()) {
            require(after == before && player.readout() == readoutBefore,
                    "a refused key leaves state and readout unchanged", player);
            require(!window.warning().has_value(), "a refused key shows no warning", player);
        }
        require(
            window.readoutWrites() - writesBefore == (player.readout() != readoutBefore ? 1 : 0),
            "a key writes the readout once when it changes it, never when it does not", player);
        if (window.warning()) {
            // The operator is taken from `before`, as the pressed key may have replaced it.
            require(key.group == calc::KeyGroup::Operator &&
                        holdsText(before.PendingOperator, calc::pending::Divide),
                    "only a pending division warns", player);
        }
        // Once the number has ended, the next one is typed wholly under the new separator. This
        // has to come before checkState(), which uses the flag.
        if (!holdsText(after.EntryState, calc::entry::Nums)) separatorChangedInNumber = false;
        checkState(player, separatorChangedInNumber);

        // A number still being typed is not yet in OperandCount. With a count of 1 and a second
        // number being typed, 1 + 1 reaches 2 and the operator evaluates; an operator straight
        // after another sees 1 + 0 and does not.
        const bool evaluated = key.group == calc::KeyGroup::Operator && !window.refused() &&
                               before.OperandCount + (wasTyping ? 1 : 0) >= 2;
        if (evaluated) {
            require(after.OperandCount == 1, "an evaluation leaves the count at 1", player);
            require(player.readout() == calc::ValueToText(after.Accumulator, sep),
                    "an evaluation shows the Accumulator", player);
            // The Accumulator may hold something other than a Double; then there is no number to
            // read back.
            if (std::holds_alternative<double>(after.Accumulator)) {
                require(readsBack(player.readout(), sep), "a shown result reads back", player);
            }
        }
        // Applies to each percent key that is not refused, whatever the operand count.
        if (key.group == calc::KeyGroup::Percent && !window.refused()) {
            require(readsBack(player.readout(), sep), "a percent result reads back", player);
        }
    }
    return 0;
}
