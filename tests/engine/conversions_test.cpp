/*
 * Runs the conversions against tables of fixed cases, then against seeded random numbers. Table
 * texts are rewritten for the separator under test on both the input and the expected side, and
 * doubles are compared through sameBits so that the sign of a zero counts. The random tests use
 * C's printf as a second opinion on the text and check that it reads back to nearly the same
 * number. The last test also types its numbers through a KeyPlayer, which ties the conversions to
 * the key handling.
 */
#include "engine/conversions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "keyplay/player.hpp"
#include "sequence_runner.hpp"

// The conversions between readout texts and numbers. Expected texts are written with ","
// and checked under every separator the calculator may meet.
namespace enginetest {
namespace {

using calc::CalcValue;

// Covers one byte, several bytes for one character, a doubled character and two different ones.
// The random loops take entry i % size while RandomDoublesReadBackAndShowAlike also alternates its
// kind of number by i % 2. The odd count of five gives each separator both kinds; an even count
// would tie each separator to one kind.
const std::vector<std::string> kSeparators{",", ".", "\u066B", "::", "<>"};

std::string sameBits(double d) {
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
    return std::string(buf.data(), r.ptr) + (std::signbit(d) ? " (sign bit set)" : "");
}

// The separator goes in whole whatever its length: "-0." with "::" has to give "-0::".
TEST(Conversions, FormatZero) {
    struct Case {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {{"0.", "0,"}, {"-0.", "-0,"}, {".", ","}};
    for (const std::string& sep : kSeparators) {
        for (const Case& c : cases) {
            SCOPED_TRACE("separator \"" + sep + "\", pattern \"" + c.pattern + "\"");
            EXPECT_EQ(calc::FormatZero(c.pattern, sep), localized(c.expected, sep));
        }
    }
}

// Numbers get at most 15 significant digits with trailing zeros dropped, while text values come
// back untouched, even "-" and "", which are no numbers.
TEST(Conversions, ValueToText) {
    struct Case {
        CalcValue value;
        const char* expected;
    };
    // Plain notation holds for decimal exponents from -4 to 14, so 999999999999999 stays plain,
    // but 999999999999999.5 rounds up to 1E+15, and 1e-5 becomes 1E-05. DBL_MAX is
    // 1.7976931348623157E+308; rounding its fifteenth digit up would give ...232, which is too
    // large to read back, so the digits are cut to ...231.
    const Case cases[] = {
        {Num(8), "8"},
        {Num(-2.5), "-2,5"},
        {Num(0.05), "0,05"},
        {Num(0.5), "0,5"},
        {Num(100), "100"},
        {Num(0.1 + 0.2), "0,3"},
        {Num(1.0 / 3), "0,333333333333333"},
        {Num(2.0 / 3), "0,666666666666667"},
        {Num(999999999999999), "999999999999999"},
        {Num(999999999999999.5), "1E+15"},
        {Num(1e15), "1E+15"},
        {Num(123456789012345678), "1,23456789012346E+17"},
        {Num(1e-4), "0,0001"},
        {Num(0.00012345), "0,00012345"},
        {Num(1e-5), "1E-05"},
        {Num(-1.5e300), "-1,5E+300"},
        {Num(1e100), "1E+100"},
        {Num(0.0), "0"},
        {Num(-0.0), "0"},
        {Num(DBL_MIN), "2,2250738585072E-308"},
        {Num(std::numeric_limits<double>::denorm_min()), "4,94065645841247E-324"},
        {Num(DBL_MAX), "1,79769313486231E+308"},
        {Num(-DBL_MAX), "-1,79769313486231E+308"},
        {Empty, ""},
        {Int(0), "0"},
        {Int(-32768), "-32768"},
        {Text("12,"), "12,"},
        {Text("-"), "-"},
        {Text(""), ""},
    };
    for (const std::string& sep : kSeparators) {
        for (const Case& c : cases) {
            SCOPED_TRACE("separator \"" + sep + "\", value " + describe(c.value));
            // The input is localized as well as the expectation, because ValueToText returns a
            // text as it stands: "12," left with its comma would not match the expected text under
            // another separator.
            EXPECT_EQ(calc::ValueToText(localizedValue(c.value, sep), sep),
                      localized(c.expected, sep));
        }
    }
}

// std::from_chars as the engine relies on it: a value beyond either end of the range is
// reported as out of range, and the output is left alone.
TEST(Conversions, FromCharsAtTheEndsOfTheRange) {
    struct Case {
        const char* text;
        std::errc ec;
        double value;  // when ec is success
    };
    // Equals none of the values expected on success, so a from_chars that stored zero or infinity
    // on a range error would show up.
    constexpr double kUntouched = 42.5;
    // The limits are those of rounding: 1.7976931348623159e308 lies past the midpoint above
    // DBL_MAX and overflows, and 2e-324 is less than half the smallest subnormal and underflows.
    // 1e-320 is still a subnormal and succeeds, and a zero mantissa succeeds whatever its
    // exponent.
    const Case cases[] = {
        {"1e400", std::errc::result_out_of_range, kUntouched},
        {"-1e400", std::errc::result_out_of_range, kUntouched},
        {"1.7976931348623159e308", std::errc::result_out_of_range, kUntouched},
        {"1e99999999999999999999", std::errc::result_out_of_range, kUntouched},
        {"1e-400", std::errc::result_out_of_range, kUntouched},
        {"-1e-400", std::errc::result_out_of_range, kUntouched},
        {"2e-324", std::errc::result_out_of_range, kUntouched},
        {"1e-99999999999999999999", std::errc::result_out_of_range, kUntouched},
        {"1.7976931348623157e308", std::errc{}, DBL_MAX},
        {"1e-320", std::errc{}, 1e-320},
        {"4.9406564584124654e-324", std::errc{}, std::numeric_limits<double>::denorm_min()},
        {"0e99999999999999999999", std::errc{}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = kUntouched;
        const auto [ptr, ec] = std::from_chars(c.text, c.text + std::strlen(c.text), value);
        EXPECT_EQ(ec, c.ec);
        EXPECT_EQ(ptr, c.text + std::strlen(c.text));
        EXPECT_EQ(sameBits(value), sameBits(c.value));
    }
}

// An empty result means the text is refused, which differs from reading as zero. The shape has to
// be checked before std::from_chars runs, since that function on its own would accept "inf", "nan"
// and ".5".
TEST(Conversions, ValueToDouble) {
    struct Case {
        CalcValue value;
        std::optional<double> expected;  // nothing: the conversion fails
    };
    // These long runs make the digit count and the exponent pull against each other. "0," with 400
    // zeros and "1E401" has magnitude -400 + 401 = 1 and reads as exactly 1. Without the exponent
    // the magnitude is -400, so the range error becomes zero. 309 nines have magnitude 309 and are
    // refused, while 308 nines round to the same double as 1e308.
    const std::string zeros400(400, '0');
    const std::string nines309(309, '9');
    const std::string nines308(308, '9');
    const std::vector<Case> cases{
        {Text("53,"), 53},
        {Text("007,"), 7},
        {Text("-57,"), -57},
        {Text("0,05"), 0.05},
        {Text("-0,"), -0.0},
        {Text("0,"), 0.0},
        {Text("5"), 5},
        {Text("78,5"), 78.5},
        {Text("-0,2"), -0.2},
        {Text("0,1"), 0.1},
        {Text("1E+15"), 1e15},
        {Text("1E-05"), 1e-5},
        {Text("-1,5E+300"), -1.5e300},
        {Text("2,5e3"), 2500},
        {Text("1E5"), 1e5},
        {Text("1e+5"), 1e5},
        {Text("7,E2"), 700},
        {Text("1,79769313486231E+308"), 1.79769313486231e308},
        {Text("1,7976931348623157E+308"), DBL_MAX},
        {Text("1,7976931348623159E+308"), std::nullopt},
        {Text("-1,7976931348623159E+308"), std::nullopt},
        {Text("1E308"), 1e308},
        {Text("1E309"), std::nullopt},
        {Text("1E99999999999999999999"), std::nullopt},
        {Text("1E-400"), 0.0},
        {Text("-1E-400"), -0.0},
        {Text("1E-99999999999999999999"), 0.0},
        {Text("0E400"), 0.0},
        {Text("0E99999999999999999999"), 0.0},
        {Text("1E-320"), 1e-320},
        {Text("4,94065645841247E-324"), std::numeric_limits<double>::denorm_min()},
        {Text("0," + zeros400 + "1"), 0.0},
        {Text("-0," + zeros400 + "1"), -0.0},
        {Text("0," + zeros400 + "1E401"), 1.0},
        {Text("1" + zeros400 + "E-400"), 1.0},
        {Text(nines309), std::nullopt},
        {Text(nines309 + ","), std::nullopt},
        {Text("-" + nines309 + ","), std::nullopt},
        {Text(nines308 + ","), 1e308},
        {Text(""), std::nullopt},
        {Text("-"), std::nullopt},
        {Text(","), std::nullopt},
        {Text(",5"), std::nullopt},
        {Text("-,5"), std::nullopt},
        {Text(" 5,"), std::nullopt},
        {Text("5, "), std::nullopt},
        {Text("+5"), std::nullopt},
        {Text("--5"), std::nullopt},
        {Text("5-"), std::nullopt},
        {Text("5,,"), std::nullopt},
        {Text("1,2,3"), std::nullopt},
        {Text("inf"), std::nullopt},
        {Text("-inf"), std::nullopt},
        {Text("infinity"), std::nullopt},
        {Text("nan"), std::nullopt},
        {Text("0x1"), std::nullopt},
        {Text("0x1p3"), std::nullopt},
        {Text("1e"), std::nullopt},
        {Text("1E+"), std::nullopt},
        {Text("1E-"), std::nullopt},
        {Text("1E+-5"), std::nullopt},
        {Text("E5"), std::nullopt},
        {Text("1E5,0"), std::nullopt},
        {Text("1 000,"), std::nullopt},
        {Text("\u0661\u0662"), std::nullopt},  // Arabic-Indic digits are not ASCII digits
        {Empty, 0.0},
        {Int(0), 0.0},
        {Int(-7), -7},
        {Num(-2.5), -2.5},
        {Num(-0.0), -0.0},
    };
    for (const std::string& sep : kSeparators) {
        for (const Case& c : cases) {
            const CalcValue value = localizedValue(c.value, sep);
            SCOPED_TRACE("separator \"" + sep + "\", value " + describe(value).substr(0, 80));
            const auto got = calc::ValueToDouble(value, sep);
            // The optional is read only in the branch where it holds a value. The checks are
            // non-fatal, so one bad row does not hide the rows after it.
            if (!c.expected) {
                EXPECT_FALSE(got.has_value()) << "read as " << sameBits(got.value_or(0));
            } else if (!got) {
                ADD_FAILURE() << "failed; expected " << sameBits(*c.expected);
            } else {
                EXPECT_EQ(sameBits(*got), sameBits(*c.expected));
            }
        }
    }
}

// Only the separator passed in counts, with no fallback to ".". In "1.5" read with ",", scanning
// stops after the 1 and the leftover text makes it fail; a lone ":" is likewise not half of "::".
TEST(Conversions, TheOtherSeparatorIsNoSeparator) {
    EXPECT_FALSE(calc::ValueToDouble(Text("1.5"), ",").has_value());
    EXPECT_FALSE(calc::ValueToDouble(Text("1,5"), ".").has_value());
    EXPECT_FALSE(calc::ValueToDouble(Text("1:5"), "::").has_value());
    EXPECT_EQ(calc::ValueToDouble(Text("1::5"), "::"), 1.5);
}

// Truth values are numbers here: -1 for equal, 0 for not equal. The answer decides whether a
// division warns, so an operand that is no number must give no answer instead of "not zero".
TEST(Conversions, EqualsZero) {
    struct Case {
        CalcValue value;
        std::optional<calc::TruthValue> expected;  // nothing: the comparison fails
    };
    // Zero is judged after conversion: 1E-400 underflows to zero and counts as zero, while 1E-320
    // survives as a subnormal and does not. 309 nines overflow, so they give no answer.
    const std::vector<Case> cases{
        {Text("0,"), -1},
        {Text("-0,"), -1},
        {Text("00,"), -1},
        {Text("0,000"), -1},
        {Text("0"), -1},
        {Text("0E5"), -1},
        {Text("1E-400"), -1},
        {Text("0," + std::string(400, '0') + "1"), -1},
        {Text("0,5"), 0},
        {Text("1E-320"), 0},
        {Text("-3,"), 0},
        {Empty, -1},
        {Int(0), -1},
        {Num(0.0), -1},
        {Num(-0.0), -1},
        {Num(std::numeric_limits<double>::denorm_min()), 0},
        {Text("-"), std::nullopt},
        {Text(""), std::nullopt},
        {Text(","), std::nullopt},
        {Text(std::string(309, '9') + ","), std::nullopt},
    };
    for (const std::string& sep : kSeparators) {
        for (const Case& c : cases) {
            const CalcValue value = localizedValue(c.value, sep);
            SCOPED_TRACE("separator \"" + sep + "\", value " + describe(value).substr(0, 80));
            const auto got = calc::EqualsZero(value, sep);
            EXPECT_EQ(got.has_value(), c.expected.has_value());
            if (got && c.expected) {
                EXPECT_EQ(*got, *c.expected);
            }
        }
    }
}

// Comparison is byte for byte, so case and trailing blanks matter, and the state tags depend on
// that. Both orders are tried because the result must not depend on which side comes first.
TEST(Conversions, TextEquals) {
    struct Case {
        const char* a;
        const char* b;
        calc::TruthValue expected;
    };
    const Case cases[] = {
        {"X", "x", 0},        {"NUMS", "NUMS", -1}, {" ", "", 0},   {"", "", -1},
        {"NUMS", "NUMS ", 0}, {"nums", "NUMS", 0},  {"-", "-", -1}, {"\u066B", "\u066B", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.a + "\" and \"" + c.b + "\"");
        EXPECT_EQ(calc::TextEquals(c.a, c.b), c.expected);
        EXPECT_EQ(calc::TextEquals(c.b, c.a), c.expected);
    }
}

// Positions are counted in bytes from 1, leaving 0 free to mean "not found". The text in front of
// the separator is therefore position - 1 bytes long.
TEST(Conversions, TextPositionAndLeftPart) {
    struct Case {
        const char* text;
        const char* separator;
        std::size_t position;
        const char* left;  // the left part of position - 1 characters
    };
    // The first match wins, so "7,5," gives 2, and a single ":" is passed over, so "7:8::" gives
    // 4. Rows without a separator have no left part: 0 - 1 would wrap to a huge length.
    const Case cases[] = {
        {"78,", ",", 3, "78"},           {",", ",", 1, ""},           {"-5,", ",", 3, "-5"},
        {"7,5,", ",", 2, "7"},           {"78::", "::", 3, "78"},     {"7:8::", "::", 4, "7:8"},
        {"78\u066B", "\u066B", 3, "78"}, {"\u066B", "\u066B", 1, ""}, {"78", ",", 0, nullptr},
        {"", ",", 0, nullptr},           {"78:", "::", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.separator + "\" in \"" + c.text + "\"");
        const std::size_t p = calc::TextPosition(c.text, c.separator);
        EXPECT_EQ(p, c.position);
        // The position is tested again because a failed EXPECT_EQ does not stop the loop, and p -
        // 1 must not wrap.
        if (c.left != nullptr && p > 0) {
            EXPECT_EQ(calc::LeftPart(c.text, p - 1), c.left);
            // The digit key's rebuild keeps the separator whole.
            EXPECT_EQ(calc::LeftPart(c.text, p - 1) + "7" + calc::FormatZero(".", c.separator),
                      std::string(c.left) + "7" + c.separator);
        }
    }
    // A length beyond the end is clamped to the text, so 10 on three characters returns all three.
    EXPECT_EQ(calc::LeftPart("78,", 0), "");
    EXPECT_EQ(calc::LeftPart("78,", 3), "78,");
    EXPECT_EQ(calc::LeftPart("78,", 10), "78,");
}

// C's "%.15G", written with the separator: the text of a double wherever it reads back.
std::string printfText(double d, std::string_view sep) {
    // The longest result has 22 characters, as in "-1.79769313486232E+308", so the buffer is
    // ample.
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), "%.15G", d);
    std::string out;
    for (const char* p = buf.data(); *p != '\0'; ++p) {
        if (*p == '.')
            out += sep;
        else
            out += *p;
    }
    return out;
}

// Expects "." as the separator; at any other, from_chars would stop early and report success for
// the whole part alone. Underflow would also return true, but 15-digit texts of doubles do not
// underflow: even the smallest subnormal reads back.
bool overflowsWhenRead(const std::string& cText) {
    double value = 0;
    return std::from_chars(cText.data(), cText.data() + cText.size(), value).ec ==
           std::errc::result_out_of_range;
}

// Needed by tests that call printfText, whose snprintf follows the process locale. The engine's
// conversions use to_chars and from_chars, which ignore it.
class Property : public ::testing::Test {
  protected:
    void SetUp() override { std::setlocale(LC_NUMERIC, "C"); }  // for snprintf's "."
};

// Every double whose 15-digit text would lie beyond the largest double is cut instead.
TEST_F(Property, LargestDoublesReadBack) {
    for (const double sign : {1.0, -1.0}) {
        int beyond = 0;
        double d = sign * DBL_MAX;
        // Walks from the largest double towards zero one representable value at a time and stops
        // at the first whose rounded text reads back. The values passed on the way share their
        // first 15 digits, hence the single expected text.
        for (; overflowsWhenRead(printfText(d, ".")); d = std::nextafter(d, 0.0), ++beyond) {
            SCOPED_TRACE(sameBits(d));
            const std::string text = calc::ValueToText(Num(d), ",");
            EXPECT_EQ(text, sign > 0 ? "1,79769313486231E+308" : "-1,79769313486231E+308");
            const auto back = calc::ValueToDouble(Text(text), ",");
            ASSERT_TRUE(back.has_value());
            EXPECT_TRUE(std::isfinite(*back));
        }
        EXPECT_GT(beyond, 0) << "DBL_MAX itself rounds beyond the range";
        // The first double below them shows C's text again.
        EXPECT_EQ(calc::ValueToText(Num(d), ","), printfText(d, ","));
    }
}

TEST_F(Property, RandomDoublesReadBackAndShowAlike) {
    // A fixed seed makes a failure repeatable, and the trace names seed and case. The generator's
    // bits are set by the standard, but the distribution's values may differ between libraries.
    constexpr std::uint64_t kSeed = 20260101;
    std::mt19937_64 rng(kSeed);
    std::uniform_real_distribution<double> unit(-1000, 1000);
    for (int i = 0; i < 200'000; ++i) {
        // Every magnitude from random bit patterns, and everyday numbers.
        double d = 0;
        if (i % 2 == 0) {
            const std::uint64_t bits = rng();
            std::memcpy(&d, &bits, sizeof d);
            // Random bits can also form infinities and NaNs, which have no number text to read
            // back.
            if (!std::isfinite(d)) continue;
        } else {
            d = unit(rng);
        }
        const std::string& sep = kSeparators[static_cast<std::size_t>(i) % kSeparators.size()];
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", case " + std::to_string(i) + ", " +
                     sameBits(d) + ", separator \"" + sep + "\"");
        const std::string text = calc::ValueToText(Num(d), sep);
        if (d == 0) {
            // Assertions are fatal here, so the first failing case ends the test instead of
            // flooding the log.
            ASSERT_EQ(text, "0");
        } else if (!overflowsWhenRead(printfText(d, "."))) {
            ASSERT_EQ(text, printfText(d, sep));
        }
        const auto back = calc::ValueToDouble(Text(text), sep);
        ASSERT_TRUE(back.has_value()) << text;
        // Showing the number read back must give the same text again, otherwise a result would
        // drift when reused as an operand.
        ASSERT_EQ(calc::ValueToText(Num(*back), sep), text);
        // Rounding to 15 digits moves a value by at most half a unit in the last digit, which is
        // 5e-15 of a number starting with 1 and less for larger leading digits. Subnormals carry
        // fewer significant bits, so the bound is asked of normal doubles only.
        if (std::fabs(d) >= DBL_MIN) {
            ASSERT_LE(std::fabs(*back - d), std::fabs(d) * 5e-15) << text;
        }
    }
}

// A typed number of up to 15 significant digits, its value, and the text it shows as a
// result: without leading zeros, trailing fraction zeros or a trailing separator.
struct TypedNumber {
    std::vector<std::string> keys;
    std::string typed;  // with ","
    std::string shown;  // with ","
};

// Significant digits, whole and fraction together, stay within 15, which a double preserves. The
// first significant digit is at least 1, so the number is not zero and its minus sign survives
// into the result. Adding or reordering picks changes the cases that a seed produces.
TypedNumber randomTypedNumber(std::mt19937_64& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto digit = [&](int lo) { return static_cast<char>('0' + pick(lo, 9)); };
    const bool negative = pick(0, 3) == 0;
    const int whole = pick(0, 15);                              // significant whole digits
    const int fraction = pick(whole == 0 ? 1 : 0, 15 - whole);  // fraction digits after any zeros
    const int leadingZeros = pick(0, 2);                        // typed in front, as "007,"
    const int fractionZeros = whole == 0 ? pick(0, 3) : 0;      // keeps %.15G out of exponent form

    std::string wholeDigits(static_cast<std::size_t>(leadingZeros), '0');
    for (int i = 0; i < whole; ++i) wholeDigits += digit(i == 0 ? 1 : 0);
    // The engine refuses a number without a whole digit, such as ",5", so one zero is put in
    // front.
    if (wholeDigits.empty()) wholeDigits = "0";
    std::string fractionDigits(static_cast<std::size_t>(fractionZeros), '0');
    // Below 1 the first digit after the zeros is significant, so the number is not zero.
    for (int i = 0; i < fraction; ++i) fractionDigits += digit(whole == 0 && i == 0 ? 1 : 0);

    TypedNumber n;
    if (negative) n.keys.push_back("-");
    for (const char c : wholeDigits) n.keys.emplace_back(1, c);
    // Without a fraction the separator key is pressed about half the time. The typed text is the
    // same either way, because the digit keys already keep a separator at the end.
    if (!fractionDigits.empty() || pick(0, 1) == 0) n.keys.push_back(",");
    for (const char c : fractionDigits) n.keys.emplace_back(1, c);
    n.typed = (negative ? "-" : "") + wholeDigits + "," + fractionDigits;

    // The last digit is kept even if it is zero: "007" gives "7" and "00" gives "0".
    std::string shownWhole =
        wholeDigits.substr(std::min(wholeDigits.find_first_not_of('0'), wholeDigits.size() - 1));
    // Cuts after the last non-zero digit: "250" gives "25". For "000" the search returns npos, and
    // npos + 1 wraps to 0, which leaves nothing.
    std::string shownFraction = fractionDigits.substr(0, fractionDigits.find_last_not_of('0') + 1);
    n.shown =
        (negative ? "-" : "") + shownWhole + (shownFraction.empty() ? "" : "," + shownFraction);
    return n;
}

TEST_F(Property, TypedNumbersShowAsTyped) {
    constexpr std::uint64_t kSeed = 15;
    std::mt19937_64 rng(kSeed);
    for (int i = 0; i < 20'000; ++i) {
        const TypedNumber n = randomTypedNumber(rng);
        const std::string& sep = kSeparators[static_cast<std::size_t>(i) % kSeparators.size()];
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", case " + std::to_string(i) + ": typed " +
                     n.typed + ", separator \"" + sep + "\"");

        // The conversions are checked directly first, so a failure here points at them and not at
        // the key handling.
        const auto value = calc::ValueToDouble(Text(localized(n.typed, sep)), sep);
        ASSERT_TRUE(value.has_value());
        ASSERT_EQ(calc::ValueToText(Num(*value), sep), localized(n.shown, sep));

        // Through the keys: zero plus the number, so the result shows as text.
        keyplay::KeyPlayer player(sep);
        // A single number followed by "=" would leave the readout as typed. With 0 + n pending,
        // "=" evaluates the sum, so "-007,250" comes back as "-7,25". After "+", a "-" key starts
        // a negative operand.
        for (const char* k : {"0", "+"}) ASSERT_TRUE(player.press(k));
        for (const std::string& k : n.keys) ASSERT_TRUE(player.press(k));
        ASSERT_EQ(player.readout(), localized(n.typed, sep));
        ASSERT_TRUE(player.press("="));
        ASSERT_EQ(player.readout(), localized(n.shown, sep));
    }
}

}  // namespace
}  // namespace enginetest
