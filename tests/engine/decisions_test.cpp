/*
 * Plays key presses into the calculator engine and compares readout and state with expected
 * values. Most cases are rows of one table, which playAndCheck runs under each separator mode. The
 * tests after it drive a player or window directly, since they need thousands of presses, a
 * separator switched halfway, or the state before and after a single key; each builds its own, so
 * no calculation carries over between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/calculator.hpp"
#include "engine/conversions.hpp"
#include "engine/keypad.hpp"
#include "keyplay/player.hpp"
#include "sequence_runner.hpp"

// What the calculator does where its key rules alone leave the outcome open: keys that
// cannot be carried out, counts beyond the operator cycle, and a separator that changes
// while a number is typed.
namespace enginetest {
namespace {

constexpr Outcome kRefused = Outcome::Refused;
constexpr Outcome kWarns = Outcome::Warning;

// The empty third member expects nothing of the state after this step. A step that does check it
// is written out in full, like the second "%" with an OperandCount of 3.
Step key(std::string caption, std::string readout, Outcome outcome = Outcome::Plain) {
    return {std::move(caption), std::move(readout), {}, outcome};
}

// "0," then a point and the digits after it.
std::vector<Step> typedFraction(std::string_view digits) {
    // Both keys expect "0," because a whole number already shows its separator at the end. For the
    // digits "05" the readouts then go on with "0,0" and "0,05".
    std::vector<Step> steps{key("0", "0,"), key(",", "0,")};
    std::string readout = "0,";
    for (const char d : digits) {
        readout += d;
        steps.push_back(key(std::string(1, d), readout));
    }
    return steps;
}

// About 1E+309, above the largest double of about 1.8E+308, so this text cannot be read as a
// number.
const std::string k309Nines(309, '9');
// One digit fewer is readable and rounds to 1E+308, the result expected after adding 0.
const std::string k308Nines(308, '9');
const std::string kTenTo300 = "1" + std::string(300, '0');
// Also 309 digits, yet below the largest double: the length alone does not decide what can be
// read. Two of these add up to 3.4E+308, which is out of range.
const std::string kOnePointSevenTimesTenTo308 = "17" + std::string(307, '0');

// Each row holds a name, the steps and the state expected after the last one; members left out are
// not compared. A refused key keeps the pending operator and the Accumulator, so "CE", "2" and "="
// can still finish 1E+300 times 2. A pending "%" multiplies: 10 becomes 0,1 and then 0,001, and 50
// times 0,001 is 0,05, while a 5 typed after the first "%" replaces the 0,1 and gives 250. Four
// hundred zeros still read as zero, hence a warning and no refusal.
std::vector<Sequence> decisionSequencesTable() {
    // clang-format off
    return {
        // A lone "-" taken as the first operand cannot be converted at the evaluation.
        {"lone_minus_reaching_evaluation_is_refused",
         {key("5", "5,"), key("+", "5,"), key("-", "-"), key("X", "-"), key("3", "-3,"),
          key("=", "-3,", kRefused)},
         {.OperandCount = 1, .EntryState = "NUMS", .PendingOperator = "+", .Accumulator = Text("-")}},
        {"lone_minus_twice_reaching_evaluation_is_refused",
         {key("5", "5,"), key("+", "5,"), key("-", "-"), key("-", "-"), key("3", "-3,"),
          key("=", "-3,", kRefused), key("C", "0,")},
         {.OperandCount = 0, .EntryState = "NONE", .Accumulator = Int(0)}},
        {"percent_on_lone_minus_is_refused",
         {key("5", "5,"), key("+", "5,"), key("-", "-"), key("%", "-", kRefused)},
         {.OperandCount = 1, .EntryState = "NEG", .PendingOperator = "+", .Accumulator = Text("5,")}},

        // Typed numbers beyond the range of a double.
        {"too_long_second_operand_is_refused",
         joined({{key("1", "1,"), key("+", "1,")}, typedWhole(k309Nines),
                 {key("=", k309Nines + ",", kRefused)}}),
         {.OperandCount = 1, .EntryState = "NUMS", .PendingOperator = "+", .Accumulator = Text("1,")}},
        {"too_long_first_operand_is_refused_at_evaluation",
         joined({typedWhole(k309Nines), {key("+", k309Nines + ","), key("1", "1,"), key("=", "1,", kRefused)}}),
         {.OperandCount = 1, .PendingOperator = "+", .Accumulator = Text(k309Nines + ",")}},
        {"too_long_number_at_percent_is_refused",
         joined({typedWhole(k309Nines), {key("%", k309Nines + ",", kRefused)}}),
         {.OperandCount = 0, .EntryState = "NUMS", .PendingOperator = " "}},
        {"too_long_divisor_is_refused_without_warning",
         joined({{key("1", "1,"), key("/", "1,")}, typedWhole(k309Nines), {key("=", k309Nines + ",", kRefused)}}),
         {.OperandCount = 1, .PendingOperator = "/", .Accumulator = Text("1,")}},
        {"too_long_number_after_equals_is_refused",
         joined({{key("5", "5,"), key("=", "5,")}, typedWhole(k309Nines), {key("=", k309Nines + ",", kRefused)}}),
         {.OperandCount = 1, .PendingOperator = "=", .Accumulator = Text("5,")}},
        {"longest_readable_whole_number",
         joined({typedWhole(k308Nines), {key("+", k308Nines + ","), key("0", "0,"), key("=", "1E+308")}}),
         {.Accumulator = Num(1e308)}},
        {"divisor_of_four_hundred_zeros_warns",
         joined({{key("1", "1,"), key("/", "1,")}, typedWhole(std::string(400, '0')),
                 {key("=", "1,", kWarns)}}),
         {.OperandCount = 1, .EntryState = "OPS", .PendingOperator = "=", .Accumulator = Text("1,")}},

        // Results beyond the range of a double.
        {"product_overflow_is_refused",
         joined({typedWhole(kTenTo300), {key("X", kTenTo300 + ",")}, typedWhole(kTenTo300),
                 {key("=", kTenTo300 + ",", kRefused)}}),
         {.OperandCount = 1, .EntryState = "NUMS", .PendingOperator = "X", .Accumulator = Text(kTenTo300 + ",")}},
        {"sum_overflow_is_refused",
         joined({typedWhole(kOnePointSevenTimesTenTo308), {key("+", kOnePointSevenTimesTenTo308 + ",")},
                 typedWhole(kOnePointSevenTimesTenTo308),
                 {key("=", kOnePointSevenTimesTenTo308 + ",", kRefused)}}),
         {.OperandCount = 1, .PendingOperator = "+"}},
        {"difference_overflow_is_refused",
         joined({{key("-", "-0,")}, typedWhole(kOnePointSevenTimesTenTo308, "-"),
                 {key("-", "-" + kOnePointSevenTimesTenTo308 + ",")}, typedWhole(kOnePointSevenTimesTenTo308),
                 {key("=", kOnePointSevenTimesTenTo308 + ",", kRefused)}}),
         {.OperandCount = 1, .PendingOperator = "-", .Accumulator = Text("-" + kOnePointSevenTimesTenTo308 + ",")}},
        {"quotient_overflow_is_refused_without_warning",
         joined({typedWhole(kTenTo300), {key("/", kTenTo300 + ",")}, typedFraction("0000000001"),
                 {key("=", "0,0000000001", kRefused)}}),
         {.OperandCount = 1, .PendingOperator = "/", .Accumulator = Text(kTenTo300 + ",")}},
        {"percent_product_overflow_is_refused",
         joined({typedWhole(kTenTo300), {key("+", kTenTo300 + ",")}, typedWhole(kTenTo300),
                 {key("%", "1E+298"), key("=", "1E+298", kRefused)}}),
         {.OperandCount = 2, .EntryState = "OPS", .PendingOperator = "%"}},
        {"overflow_refusal_keeps_the_calculation",
         joined({typedWhole(kTenTo300), {key("X", kTenTo300 + ",")}, typedWhole(kTenTo300),
                 {key("=", kTenTo300 + ",", kRefused), key("CE", "0,"), key("2", "2,"), key("=", "2E+300")}}),
         {.Accumulator = Num(2e300)}},

        // A count above 2 is evaluated like 2.
        {"percent_twice_then_equals_evaluates",
         {key("5", "5,"), key("0", "50,"), key("+", "50,"), key("1", "1,"), key("0", "10,"), key("%", "0,1"),
          {"%", "0,001", {.OperandCount = 3}}, key("=", "0,05")},
         {.OperandCount = 1, .EntryState = "OPS", .PendingOperator = "=", .Accumulator = Num(50 * 0.001),
          .Operand = Text("0,001")}},
        {"number_after_percent_then_equals_evaluates",
         {key("5", "5,"), key("0", "50,"), key("+", "50,"), key("1", "1,"), key("0", "10,"), key("%", "0,1"),
          key("5", "5,"), key("=", "250")},
         {.OperandCount = 1, .PendingOperator = "=", .Accumulator = Num(250)}},
    };
    // clang-format on
}

// Built on the first call and then kept, so pointers to its rows stay valid while the tests run; a
// vector returned by value would leave them dangling.
const std::vector<Sequence>& decisionSequences() {
    static const std::vector<Sequence> table = decisionSequencesTable();
    return table;
}

class Decision : public ModeAndSequenceTest {};

TEST_P(Decision, ReadoutAndStateAfterEachKey) { playAndCheck(sequence(), mode()); }

// Combine pairs each separator mode with each sequence. GoogleTest needs unique test names, so two
// rows must not share one.
INSTANTIATE_TEST_SUITE_P(Keys, Decision,
                         ::testing::Combine(::testing::ValuesIn(pointersTo(separatorModes())),
                                            ::testing::ValuesIn(pointersTo(decisionSequences()))),
                         ModeAndSequenceName{});

// The count is a 16-bit integer; at its limit an increment leaves it there.
TEST(OperandCountLimit, PercentKeyStopsAt32767) {
    // 33000 presses go 233 past the limit, enough to show that the count does not wrap to a
    // negative value.
    keyplay::KeyPlayer player(",");
    for (int press = 1; press <= 33000; ++press) {
        ASSERT_TRUE(player.press("%"));
        ASSERT_FALSE(player.window().refused()) << "press " << press;
        ASSERT_EQ(player.state().OperandCount, std::min(press, 32767)) << "press " << press;
    }
    // No digit was typed, so the percentages are of zero. A computed zero shows without the
    // separator that a typed "0," carries.
    EXPECT_EQ(player.readout(), "0");
    ASSERT_TRUE(player.press("="));
    EXPECT_EQ(player.state().OperandCount, 1);
    EXPECT_EQ(describe(player.state().Accumulator), describe(Num(0)));
}

TEST(OperandCountLimit, OperatorKeyAtLimitStillEvaluates) {
    keyplay::KeyPlayer player(",");
    for (const char* k : {"2", "+"}) ASSERT_TRUE(player.press(k));
    // "2" and "+" already count as one operand, so 32766 presses, not 32767, land exactly on the
    // limit.
    for (int press = 1; press < 32767; ++press) {
        ASSERT_TRUE(player.press("%"));
        ASSERT_FALSE(player.window().refused()) << "press " << press << " of \"%\"";
    }
    ASSERT_EQ(player.state().OperandCount, 32767);
    // The 5 takes the place of the percentage. The "+" cannot raise the count for it any more, so
    // the evaluation must not depend on the count having grown.
    ASSERT_TRUE(player.press("5"));
    ASSERT_TRUE(player.press("+"));
    EXPECT_FALSE(player.window().refused());
    EXPECT_EQ(player.readout(), "10");  // the "%" pending: 2 times the 5 typed
    EXPECT_EQ(player.state().OperandCount, 1);
    EXPECT_EQ(describe(player.state().PendingOperator), describe(Text("+")));
}

// One switch of the separator between two groups of keys. readouts has one entry for each key in
// after; decimalEntered is expected after the last key, -1 once the separator of the current
// number has been typed, else 0.
struct SeparatorChange {
    const char* name;
    std::vector<const char*> before;  // keys under ","
    std::vector<const char*> after;   // keys under "."
    std::vector<const char*> readouts;
    int decimalEntered;

    friend std::ostream& operator<<(std::ostream& os, const SeparatorChange& c) {
        return os << c.name;
    }
};

class SeparatorChangedWhileTyping : public ::testing::TestWithParam<SeparatorChange> {};

TEST_P(SeparatorChangedWhileTyping, SuppliedSeparator) {
    const SeparatorChange& c = GetParam();
    keyplay::KeyPlayer player(",");
    for (const char* k : c.before) ASSERT_TRUE(player.press(k));
    // The switch does not rewrite the readout: a fraction begun as "7,5" still shows its comma
    // when the next digit makes it "7,53".
    player.window().setSeparator(".");
    std::vector<std::string> readouts;
    for (const char* k : c.after) {
        ASSERT_TRUE(player.press(k));
        EXPECT_FALSE(player.window().refused());
        readouts.push_back(player.readout());
    }
    EXPECT_EQ(readouts, std::vector<std::string>(c.readouts.begin(), c.readouts.end()));
    EXPECT_EQ(describe(player.state().EntryState), describe(Text("NUMS")));
    EXPECT_EQ(player.state().DecimalEntered, c.decimalEntered);
}

TEST_P(SeparatorChangedWhileTyping, RealLocales) {
    const SeparatorChange& c = GetParam();
    const NumericLocaleGuard locale;
    // The order matters: de_DE is set last and so is in force for the first group of keys, which
    // needs "," as separator. The other way round they would run under ".".
    if (!locale.set("en_US.UTF-8") || !locale.set("de_DE.UTF-8")) {
        GTEST_SKIP()
            << "locales de_DE.UTF-8 and en_US.UTF-8 are needed (tools/setup.sh generates them)";
    }
    // Given no separator, the player follows the numeric locale, so the switch below reaches it in
    // the middle of a number.
    keyplay::KeyPlayer player;
    for (const char* k : c.before) ASSERT_TRUE(player.press(k));
    ASSERT_TRUE(locale.set("en_US.UTF-8"));
    std::vector<std::string> readouts;
    for (const char* k : c.after) {
        ASSERT_TRUE(player.press(k));
        readouts.push_back(player.readout());
    }
    EXPECT_EQ(readouts, std::vector<std::string>(c.readouts.begin(), c.readouts.end()));
    EXPECT_EQ(player.state().DecimalEntered, c.decimalEntered);
}

// After 7 and 8 the readout is "78,", which does not end in ".", so the 5 starts over as "5.". The
// separator key keeps its caption "," under both separators: in the last case it leaves "8." as it
// is, and 5 then gives "8.5".
INSTANTIATE_TEST_SUITE_P(
    Keys, SeparatorChangedWhileTyping,
    ::testing::Values(
        // A whole number that lost its separator: the digit begins a new number.
        SeparatorChange{"whole_number", {"7", "8"}, {"5", "6"}, {"5.", "56."}, 0},
        SeparatorChange{"negative_whole_number", {"-", "5"}, {"7"}, {"7."}, 0},
        // With the point typed, digits are appended and need no separator.
        SeparatorChange{"fraction", {"7", ",", "5"}, {"3"}, {"7,53"}, -1},
        // A key of another kind in between finds the new separator as usual.
        SeparatorChange{"new_number_after_operator",
                        {"7", "+", "3", "="},
                        {"+", "8", ",", "5"},
                        {"10", "8.", "8.", "8.5"},
                        -1}),
    [](const auto& info) { return std::string(info.param.name); });

// "Über" and "Beenden" open and close windows: the engine's road from a key turns them away
// and leaves everything as it was; every other key of the table does something.
TEST(PressKey, CarriesOutEveryCalculatorKeyAndLeavesInfoAndQuitToTheWindow) {
    for (const calc::KeySpec& key : calc::kKeypad) {
        SCOPED_TRACE(std::string(key.controlName));
        // A new window and state for each key, so the effect of one key cannot pass for that of
        // the next.
        keyplay::ScriptedWindow window(",");
        calc::CalculatorState state;
        calc::Form_Load(state, window);
        // Leaves an operator pending and a number being typed, which gives the different kinds of
        // key something to act on.
        for (const char* caption : {"5", "+", "3"}) {
            ASSERT_TRUE(calc::pressKey(state, window, *calc::keyByCaption(caption)));
        }
        const calc::CalculatorState before = state;
        const std::string readoutBefore = window.ReadoutText();
        // Counting writes also catches a rewrite of the same text, which comparing readouts would
        // miss.
        const long writesBefore = window.readoutWrites();
        const bool windowOnly =
            key.group == calc::KeyGroup::Info || key.group == calc::KeyGroup::Quit;

        EXPECT_EQ(calc::pressKey(state, window, key), !windowOnly);
        if (windowOnly) {
            EXPECT_EQ(describe(state), describe(before));
            EXPECT_EQ(window.readoutWrites(), writesBefore);
            EXPECT_FALSE(window.refused());
            EXPECT_FALSE(window.warning().has_value());
        } else {
            // One of the two is enough: the separator key leaves "3," on display and shows only in
            // the state, while a digit shows in the readout.
            EXPECT_TRUE(!(state == before) || window.ReadoutText() != readoutBefore)
                << "the key did nothing";
        }
    }
}

}  // namespace
}  // namespace enginetest
