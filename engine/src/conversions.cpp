#include "engine/conversions.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

namespace calc {
namespace {

[[nodiscard]] constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number text, checked against the one shape the engine accepts and rewritten with "."
// as the separator for std::from_chars. Kept apart from the conversion so that a failed
// range check can tell overflow from underflow by the digits alone.
struct NumberText {
    std::string cText;    // "-", digits, optional "." and digits, optional "e", sign, digits
    long long magnitude;  // decimal exponent of the leading non-zero digit, plus one
    bool allZero;
};

[[nodiscard]] std::optional<NumberText> scanNumber(std::string_view t, std::string_view sep) {
    NumberText out{{}, 0, true};
    out.cText.reserve(t.size() + 1);
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') out.cText += t[i++];

    const std::size_t wholeStart = i;
    long long wholeSignificant = 0;
    for (; i < t.size() && isDigit(t[i]); ++i) {
        out.cText += t[i];
        if (t[i] != '0') out.allZero = false;
        if (!out.allZero) ++wholeSignificant;
    }
    if (i == wholeStart) return std::nullopt;

    long long fractionZeros = 0;
    if (!sep.empty() && t.substr(i).starts_with(sep)) {
        i += sep.size();
        out.cText += '.';
        for (; i < t.size() && isDigit(t[i]); ++i) {
            out.cText += t[i];
            if (t[i] != '0') out.allZero = false;
            if (out.allZero) ++fractionZeros;
        }
    }

    long long exponent = 0;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
        out.cText += 'e';
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            negative = t[i] == '-';
            out.cText += t[i++];
        }
        const std::size_t expStart = i;
        for (; i < t.size() && isDigit(t[i]); ++i) {
            out.cText += t[i];
            exponent = std::min(exponent * 10 + (t[i] - '0'), 1'000'000'000LL);
        }
        if (i == expStart) return std::nullopt;
        if (negative) exponent = -exponent;
    }
    if (i != t.size()) return std::nullopt;

    out.magnitude = (wholeSignificant > 0 ? wholeSignificant : -fractionZeros) + exponent;
    return out;
}

[[nodiscard]] std::optional<double> textToDouble(std::string_view text, std::string_view sep) {
    const auto number = scanNumber(text, sep);
    if (!number) return std::nullopt;
    const std::string& c = number->cText;
    double value = 0;
    const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports both ends of the range alike: a value too small to hold rounds
        // to zero, one too large for a double is no number here.
        if (number->magnitude > 0) return std::nullopt;
        return c.front() == '-' ? -0.0 : 0.0;
    }
    if (ec != std::errc{} || end != c.data() + c.size()) return std::nullopt;
    return value;
}

// "%.15G" with the locale's separator. Where rounding to 15 digits would pass the largest
// double, the digits are cut instead, so that the text still reads back.
[[nodiscard]] std::string doubleToText(double d, std::string_view sep) {
    if (d == 0) return "0";  // a negative zero shows without its sign
    std::array<char, 64> buf{};
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::general, 15);
    std::string c(buf.data(), r.ptr);
    if (!textToDouble(c, ".")) {
        r = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific,
                          30);
        const std::string exact(buf.data(), r.ptr);
        const std::size_t e = exact.find('e');
        const std::size_t digitsStart = exact.front() == '-' ? 1 : 0;
        std::string mantissa = exact.substr(0, digitsStart + 16);  // sign, 1 digit, ".", 14 digits
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
        c = mantissa + exact.substr(e);
    }
    std::string out;
    out.reserve(c.size() + sep.size());
    for (const char ch : c) {
        if (ch == '.')
            out += sep;
        else if (ch == 'e')
            out += 'E';
        else
            out += ch;
    }
    return out;
}

}  // namespace

std::string FormatZero(std::string_view pattern, std::string_view separator) {
    std::string out;
    for (const char ch : pattern) {
        if (ch == '.')
            out += separator;
        else
            out += ch;
    }
    return out;
}

std::string ValueToText(const CalcValue& value, std::string_view separator) {
    switch (kindOf(value)) {
        case Kind::Empty:
            return {};
        case Kind::Integer:
            return std::to_string(std::get<std::int16_t>(value));
        case Kind::Double:
            return doubleToText(std::get<double>(value), separator);
        case Kind::Text:
            return std::get<std::string>(value);
    }
    return {};
}

std::optional<double> ValueToDouble(const CalcValue& value, std::string_view separator) {
    switch (kindOf(value)) {
        case Kind::Empty:
            return 0.0;
        case Kind::Integer:
            return static_cast<double>(std::get<std::int16_t>(value));
        case Kind::Double:
            return std::get<double>(value);
        case Kind::Text:
            return textToDouble(std::get<std::string>(value), separator);
    }
    return std::nullopt;
}

std::optional<TruthValue> EqualsZero(const CalcValue& value, std::string_view separator) {
    const auto d = ValueToDouble(value, separator);
    if (!d) return std::nullopt;
    return truth(*d == 0);
}

TruthValue TextEquals(std::string_view a, std::string_view b) { return truth(a == b); }

std::size_t TextPosition(std::string_view haystack, std::string_view needle) {
    const std::size_t at = haystack.find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string LeftPart(std::string_view text, std::size_t n) {
    return std::string(text.substr(0, std::min(n, text.size())));
}

}  // namespace calc
