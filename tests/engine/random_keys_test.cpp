/*
 * Draws keys from a seeded generator, plays them into the calculator and, having no expected
 * results, compares each press with a snapshot taken just before it. playRandomSequences makes the
 * snapshot and the press, and checkAfterKey asserts how the two states, the readout and the
 * warning must relate. The refusals and warnings it counts let the tests prove that those rarer
 * paths were reached at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/conversions.hpp"
#include "engine/keypad.hpp"
#include "keyplay/player.hpp"
#include "sequence_runner.hpp"

// Random key sequences, checking after every key what holds whatever was pressed before.
namespace enginetest {
namespace {

// The order follows the keypad table, and keys are drawn by index, so changing that table changes
// the sequences a seed produces.
std::vector<std::string> calculatorKeys() {
    std::vector<std::string> keys;
    for (const calc::KeySpec& key : calc::kKeypad) {
        if (keyplay::isKey(key.caption)) keys.emplace_back(key.caption);
    }
    return keys;
}

// A value holding a number gives a null pointer here and so counts as not allowed.
bool isText(const calc::CalcValue& value, const std::set<std::string>& allowed) {
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr && allowed.count(*text) == 1;
}

bool holds(const calc::CalcValue& value, const std::string& text) {
    const auto* t = std::get_if<std::string>(&value);
    return t != nullptr && *t == text;
}

// Holds references to the caller's snapshot, so it must not outlive the press it describes.
struct Press {
    const calc::CalculatorState& before;
    const std::string& readoutBefore;
    long writesBefore;
    const std::string& key;
    const std::string& sep;
};

// `where` names the sequence for a failure message; it is only called on a failure.
template <class Where>
void checkAfterKey(const keyplay::KeyPlayer& player, const Press& p, const Where& where) {
    const calc::CalculatorState& s = player.state();
    const std::string readout = player.readout();
    const bool refused = player.window().refused();
    const auto& warning = player.window().warning();
    const calc::KeyGroup group = calc::keyByCaption(p.key)->group;

    static const std::set<std::string> entryStates{"NONE", "NUMS", "NEG", "OPS", "CE"};
    static const std::set<std::string> pendingOperators{" ", "/", "+", "X", "-", "=", "%"};
    ASSERT_TRUE(isText(s.EntryState, entryStates)) << describe(s.EntryState) << where();
    ASSERT_TRUE(isText(s.PendingOperator, pendingOperators))
        << describe(s.PendingOperator) << where();
    ASSERT_TRUE(s.DecimalEntered == 0 || s.DecimalEntered == -1) << s.DecimalEntered << where();
    ASSERT_TRUE(s.OperandCount >= 0 && s.OperandCount <= 32767) << s.OperandCount << where();
    // A changed readout is written exactly once, and an unchanged one not at all, as when "+"
    // follows "5,".
    ASSERT_EQ(player.window().readoutWrites() - p.writesBefore, readout != p.readoutBefore ? 1 : 0)
        << "readout writes for a key that turned " << p.readoutBefore << " into " << readout
        << where();

    if (holds(s.EntryState, "NUMS")) {
        ASSERT_NE(readout.find(p.sep), std::string::npos)
            << "NUMS without separator: " << readout << where();
        if (s.DecimalEntered == 0) {
            ASSERT_TRUE(readout.ends_with(p.sep))
                << "whole number not ending with separator: " << readout << where();
        }
    }

    // Refusals are settled before the checks below, which expect a finished calculation and would
    // fail on an unchanged state.
    if (refused) {
        ASSERT_TRUE(group == calc::KeyGroup::Operator || group == calc::KeyGroup::Percent)
            << "refused key " << p.key << where();
        ASSERT_EQ(describe(s), describe(p.before)) << "refused key changed the state" << where();
        ASSERT_TRUE(s == p.before) << where();
        ASSERT_EQ(readout, p.readoutBefore) << "refused key changed the readout" << where();
        ASSERT_FALSE(warning.has_value()) << "warning on a refused key" << where();
        return;
    }

    // The result must survive a round trip: "0,1" is read as 0.1 and written as "0,1" again.
    if (group == calc::KeyGroup::Percent) {
        const auto back = calc::ValueToDouble(Text(readout), p.sep);
        ASSERT_TRUE(back.has_value())
            << "percent result does not read back: " << readout << where();
        ASSERT_EQ(calc::ValueToText(Num(*back), p.sep), readout) << where();
    }

    // A number still being typed counts as one more operand. In 5 + 3 = the count is 1 before "=",
    // and the 3 makes it 2, so it evaluates; after a "%" the count is already 2 with nothing to
    // add.
    const bool evaluated =
        group == calc::KeyGroup::Operator &&
        p.before.OperandCount + (holds(p.before.EntryState, "NUMS") ? 1 : 0) >= 2;
    if (evaluated) {
        ASSERT_EQ(s.OperandCount, 1) << where();
        ASSERT_EQ(readout, calc::ValueToText(s.Accumulator, p.sep)) << where();
        // After a division by zero the Accumulator can still be the typed text, which has no
        // computed value to read back.
        if (std::holds_alternative<double>(s.Accumulator)) {
            const auto back = calc::ValueToDouble(Text(readout), p.sep);
            ASSERT_TRUE(back.has_value()) << "result does not read back: " << readout << where();
            ASSERT_EQ(calc::ValueToText(Num(*back), p.sep), readout) << where();
        }
    }

    // The operator comes from the state before the key, because the key replaces it. -1 means
    // true, and an empty result does not equal it.
    const bool divisionByZero =
        evaluated && holds(p.before.PendingOperator, "/") &&
        calc::EqualsZero(s.Operand, p.sep) == std::optional<calc::TruthValue>(-1);
    ASSERT_EQ(warning.has_value(), divisionByZero)
        << "warning " << (warning ? warning->text : "none") << where();
    if (divisionByZero) {
        ASSERT_TRUE(s.Accumulator == p.before.Accumulator)
            << "division by zero changed the Accumulator" << where();
    }
}

struct RandomRun {
    // The same seed repeats the run, though another standard library may draw differently from its
    // distributions.
    std::uint64_t seed;
    int sequences;
    // Limits the keys drawn; a long run counts as one of them.
    int maxPresses;
    int longRunOneIn;  // 0: never; else a digit press becomes a run of 150 to 320 of it, one time
                       // in n
};

struct Tally {
    long refusals = 0;
    long warnings = 0;
};

Tally playRandomSequences(const RandomRun& run) {
    const std::vector<std::string> keys = calculatorKeys();
    // The last two take more than one byte, which catches code that treats the separator as a
    // single char.
    const std::vector<std::string> separators{",", ".", "\u066B", "::"};
    std::mt19937_64 rng(run.seed);
    std::uniform_int_distribution<std::size_t> pickKey(0, keys.size() - 1);
    std::uniform_int_distribution<int> pickLength(1, run.maxPresses);
    // The range spans 309 digits, where numbers stop being readable, and two shorter runs can
    // still multiply beyond a double.
    std::uniform_int_distribution<int> pickRun(150, 320);
    Tally tally;
    for (int n = 0; n < run.sequences; ++n) {
        const std::string& sep = separators[static_cast<std::size_t>(n) % separators.size()];
        keyplay::KeyPlayer player(sep);
        std::string pressed;
        const int length = pickLength(rng);
        for (int k = 0; k < length; ++k) {
            const std::string& key = keys[pickKey(rng)];
            int repeat = 1;
            // The test for 0 comes first, as it also keeps the modulo from dividing by zero.
            if (run.longRunOneIn > 0 && calc::keyByCaption(key)->group == calc::KeyGroup::Number &&
                rng() % static_cast<std::uint64_t>(run.longRunOneIn) == 0) {
                repeat = pickRun(rng);
            }
            pressed += " \"" + key + "\"" + (repeat > 1 ? "x" + std::to_string(repeat) : "");
            for (int r = 0; r < repeat; ++r) {
                const calc::CalculatorState before = player.state();
                const std::string readoutBefore = player.readout();
                const long writesBefore = player.window().readoutWrites();
                EXPECT_TRUE(player.press(key));
                checkAfterKey(player, {before, readoutBefore, writesBefore, key, sep}, [&] {
                    return "\n  seed " + std::to_string(run.seed) + ", sequence " +
                           std::to_string(n) + ", separator \"" + sep + "\", keys" + pressed;
                });
                // A failed ASSERT only leaves checkAfterKey, so the run has to be stopped here.
                if (::testing::Test::HasFatalFailure()) return tally;
                tally.refusals += player.window().refused() ? 1 : 0;
                tally.warnings += player.window().warning() ? 1 : 0;
            }
        }
    }
    return tally;
}

TEST(RandomKeys, InvariantsHoldAfterEveryKey) {
    const Tally tally = playRandomSequences({0x5eed2026, 20'000, 40, 0});
    // The refusal and warning paths were reached, so their checks ran.
    EXPECT_GT(tally.refusals, 0);
    EXPECT_GT(tally.warnings, 0);
}

// Long typed numbers reach the ends of the range of a double: too long to read, and
// results beyond it.
TEST(RandomKeys, InvariantsHoldWithNumbersNearTheRangeOfADouble) {
    // About one digit draw in three becomes a long run, so few and short sequences are enough.
    const Tally tally = playRandomSequences({0x5eed2027, 1'000, 12, 3});
    EXPECT_GT(tally.refusals, 0);
}

}  // namespace
}  // namespace enginetest
