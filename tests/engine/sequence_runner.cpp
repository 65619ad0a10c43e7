/*
 * Plays tables of key presses on a KeyPlayer and, after each key, compares the readout, the number
 * of readout writes, the warning, the refusal and the state with the table row. Tables keep "," as
 * a placeholder that is swapped for the real separator only at comparison time, so one table
 * serves all separator modes. State values are compared as describe() texts, which makes a wrong
 * kind fail just like a wrong value. In a mode that names a locale, LC_NUMERIC has to be set
 * before playAndCheck() builds the player, as ModeAndSequenceTest does in SetUp().
 */
#include "sequence_runner.hpp"

#include <array>
#include <charconv>

#include "engine/conversions.hpp"
#include "keyplay/player.hpp"

namespace enginetest {

// Fields not named here stay unset, so expectFields() skips them. The four given ones are checked
// even when a string is empty: that asks for an empty Text, not for no check.
Fields at(int count, std::string entry, std::string pending, calc::CalcValue acc) {
    Fields f;
    f.OperandCount = count;
    f.EntryState = std::move(entry);
    f.PendingOperator = std::move(pending);
    f.Accumulator = std::move(acc);
    return f;
}

// Each step expects the prefix typed so far: "12" with sign "-" gives key "1" with readout "-1,"
// and key "2" with "-12,". Digits are taken as they stand, so a leading zero would stay in the
// expected readout. Empty digits give no steps.
std::vector<Step> typedWhole(std::string_view digits, std::string_view sign) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        steps.push_back({std::string(1, digits[i]),
                         std::string(sign) + std::string(digits.substr(0, i + 1)) + ","});
    }
    return steps;
}

std::vector<Step> joined(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The vector is static because test parameters point at its rows. A null locale marks a mode whose
// separator is handed to the player; some separators are longer than one byte, so code under test
// cannot treat them as a single char.
const std::vector<SeparatorMode>& separatorModes() {
    static const std::vector<SeparatorMode> modes{
        {"supplied_comma", ",", nullptr},       {"supplied_double_colon", "::", nullptr},
        {"supplied_angle_pair", "<>", nullptr}, {"de_DE_UTF8", ",", "de_DE.UTF-8"},
        {"en_US_UTF8", ".", "en_US.UTF-8"},     {"ps_AF_UTF8", "\u066B", "ps_AF.UTF-8"},
    };
    return modes;
}

// Replaces each comma, so an expected text cannot hold one that is meant to stay. With "::" the
// text "-1," becomes "-1::".
std::string localized(std::string_view text, std::string_view separator) {
    std::string out;
    for (const char c : text) {
        if (c == ',')
            out += separator;
        else
            out += c;
    }
    return out;
}

// Only Text can contain a separator; numbers and Empty pass through unchanged.
calc::CalcValue localizedValue(const calc::CalcValue& value, std::string_view separator) {
    if (const auto* text = std::get_if<std::string>(&value))
        return Text(localized(*text, separator));
    return value;
}

// The kind comes first so that equal-looking values stay apart: Integer 1, Double 1 and Text "1"
// give three different texts.
std::string describe(const calc::CalcValue& value) {
    switch (calc::kindOf(value)) {
        case calc::Kind::Empty:
            return "Empty";
        case calc::Kind::Integer:
            return "Integer " + std::to_string(std::get<std::int16_t>(value));
        case calc::Kind::Double: {
            // to_chars without a precision writes the shortest text that reads back as the same
            // double, and it ignores LC_NUMERIC, which these tests change. It adds no terminator,
            // so r.ptr marks the end; 64 chars are more than any double needs.
            std::array<char, 64> buf{};
            const auto r =
                std::to_chars(buf.data(), buf.data() + buf.size(), std::get<double>(value));
            return "Double " + std::string(buf.data(), r.ptr);
        }
        case calc::Kind::Text:
            return "Text \"" + std::get<std::string>(value) + "\"";
    }
    return "?";
}

std::string describe(const calc::CalculatorState& s) {
    return "{Accumulator " + describe(s.Accumulator) + ", Operand " + describe(s.Operand) +
           ", DecimalEntered " + std::to_string(s.DecimalEntered) + ", OperandCount " +
           std::to_string(s.OperandCount) + ", EntryState " + describe(s.EntryState) +
           ", PendingOperator " + describe(s.PendingOperator) + ", ReadoutAtOperator " +
           describe(s.ReadoutAtOperator) + "}";
}

// Uses EXPECT, not ASSERT, so one run reports each field that differs.
void expectFields(const calc::CalculatorState& got, const Fields& want, std::string_view sep) {
    // Only the wanted value is localized; the actual one is compared as the calculator left it.
    const auto expectValue = [&](const char* field, const calc::CalcValue& g,
                                 const std::optional<calc::CalcValue>& w) {
        if (w) {
            EXPECT_EQ(describe(g), describe(localizedValue(*w, sep))) << field;
        }
    };
    const auto expectNumber = [](const char* field, int g, const std::optional<int>& w) {
        if (w) {
            EXPECT_EQ(g, *w) << field;
        }
    };
    // Wrapping the string as Text makes the kind part of the check: a state field that is Empty
    // does not match a wanted "".
    const auto asText = [](const std::optional<std::string>& w) {
        return w ? std::optional<calc::CalcValue>(Text(*w)) : std::nullopt;
    };
    expectNumber("OperandCount", got.OperandCount, want.OperandCount);
    expectValue("EntryState", got.EntryState, asText(want.EntryState));
    expectValue("PendingOperator", got.PendingOperator, asText(want.PendingOperator));
    expectValue("Accumulator", got.Accumulator, want.Accumulator);
    expectNumber("DecimalEntered", got.DecimalEntered, want.DecimalEntered);
    expectValue("Operand", got.Operand, want.Operand);
    expectValue("ReadoutAtOperator", got.ReadoutAtOperator, want.ReadoutAtOperator);
}

// Call this only for a mode with a locale, because appending a null pointer to a string is
// undefined.
std::string missingLocale(const SeparatorMode& mode) {
    return std::string("locale ") + mode.locale + " is not installed (tools/setup.sh generates it)";
}

// In a locale mode, mode.separator is still the expected one, so the test shows that the player
// found it through the locale.
std::optional<std::string> suppliedSeparator(const SeparatorMode& mode) {
    if (mode.locale != nullptr) return std::nullopt;
    return mode.separator;
}

namespace {

// The keys up to `count`, with runs of one key shortened: "1" "+" "9"x309 "=".
std::string keysText(const std::vector<Step>& steps, std::size_t count) {
    std::string out;
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about "a" + key + "b" here.
    const auto quoted = [&out](const std::string& key) {
        out += " \"";
        out += key;
        out += '"';
    };
    // Advances by whole runs. The keys 1 1 + = = = come out as "1" "1" "+" "="x3: a pair is
    // written twice, and the count appears from three on. `count` must not exceed the number of
    // steps.
    for (std::size_t i = 0; i < count;) {
        std::size_t run = 1;
        while (i + run < count && steps[i + run].key == steps[i].key) ++run;
        quoted(steps[i].key);
        if (run > 2) {
            out += 'x';
            out += std::to_string(run);
        } else if (run == 2) {
            quoted(steps[i].key);
        }
        i += run;
    }
    return out;
}

}  // namespace

void playAndCheck(const Sequence& sequence, const SeparatorMode& mode) {
    const std::string& sep = mode.separator;
    keyplay::KeyPlayer player(suppliedSeparator(mode));
    ASSERT_EQ(player.readout(), localized("0,", sep)) << "readout after start";

    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        const Step& step = sequence.steps[i];
        // Names the keys up to and including the one about to be pressed, and is attached to each
        // failure in this pass of the loop.
        SCOPED_TRACE("after the keys" + keysText(sequence.steps, i + 1));
        // Copies from before the press; the refusal and write checks below compare against them.
        const calc::CalculatorState before = player.state();
        const std::string readoutBefore = player.readout();
        // The counter runs on from key to key, so only the difference belongs to this one.
        const long writesBefore = player.window().readoutWrites();

        ASSERT_TRUE(player.press(step.key)) << "no calculator key has the caption " << step.key;

        EXPECT_EQ(player.readout(), localized(step.readout, sep));
        // A screen reader hears every write: one for a key that changes the text, none for
        // a key that leaves it as it was.
        EXPECT_EQ(player.window().readoutWrites() - writesBefore,
                  player.readout() != readoutBefore ? 1 : 0)
            << "readout writes for a key that turned " << readoutBefore << " into "
            << player.readout();
        // Looked at after each key, so a warning left over from an earlier key fails the next step
        // that expects none.
        const auto& warning = player.window().warning();
        if (step.outcome == Outcome::Warning) {
            EXPECT_TRUE(warning.has_value()) << "expected the division-by-zero warning";
            // EXPECT_TRUE does not stop the test, so the texts are read only if there is a
            // warning.
            if (warning) {
                EXPECT_EQ(warning->text, "Division durch Null ist nicht möglich");
                EXPECT_EQ(warning->title, "Rechner");
            }
        } else {
            EXPECT_FALSE(warning.has_value()) << "unexpected warning: " << warning->text;
        }
        EXPECT_EQ(player.window().refused(), step.outcome == Outcome::Refused) << "refused";
        if (step.outcome == Outcome::Refused) {
            // The texts show what differs when this fails; the comparison with == after it relies
            // on the state's own equality.
            EXPECT_EQ(describe(player.state()), describe(before))
                << "a refused key changed the state";
            EXPECT_TRUE(player.state() == before);
            EXPECT_EQ(player.readout(), readoutBefore) << "a refused key changed the readout";
        }
        expectFields(player.state(), step.fields, sep);
        // HasFailure() covers the whole running test, and leaving here also skips the check of
        // `end`.
        if (::testing::Test::HasFailure()) return;  // later keys only repeat the first fault
    }
    // With no steps at all, this checks `end` against the start state.
    SCOPED_TRACE("at the end of" + keysText(sequence.steps, sequence.steps.size()));
    expectFields(player.state(), sequence.end, sep);
}

std::ostream& operator<<(std::ostream& os, const Sequence& sequence) {
    return os << sequence.name << ":" << keysText(sequence.steps, sequence.steps.size());
}

std::ostream& operator<<(std::ostream& os, const SeparatorMode& mode) {
    return os << mode.name << " (\"" << mode.separator << "\")";
}

// The parameters are pointers, which GoogleTest would otherwise print as addresses.
void PrintTo(const Sequence* sequence, std::ostream* os) { *os << *sequence; }
void PrintTo(const SeparatorMode* mode, std::ostream* os) { *os << *mode; }

}  // namespace enginetest
