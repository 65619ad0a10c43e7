/*
 * Builds JSON text by joining strings, without keeping state between calls. stateLine() walks the
 * player's state and hands its variant fields to jsonValue(), which tags each with its kind, while
 * texts go through jsonString() for quoting. jsonString() does not check its input, so text from
 * outside has to pass isValidUtf8() first or the line may not be valid JSON.
 */
#include "keyplay/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <variant>

namespace keyplay {
namespace {

[[nodiscard]] std::string jsonNumber(double d) {
    // The engine refuses every key whose result is not finite; should one slip through,
    // the line stays valid JSON and the missing number shows as null.
    if (!std::isfinite(d)) return "null";
    // The longest result has 24 characters, as in -1.7976931348623157e+308, so the conversion
    // cannot run out of room and its error code needs no check. Trailing zeros are dropped: 8
    // gives "8", while 0.1 gives "0.10000000000000001".
    std::array<char, 32> buf{};
    // Like "%.17g", but independent of the locale's separator: JSON always wants ".".
    const auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::general, 17);
    return std::string(buf.data(), r.ptr);
}

[[nodiscard]] std::string kindOnly(std::string_view kind) {
    return "{\"kind\":" + jsonString(kind) + "}";
}

[[nodiscard]] std::string kindWithValue(std::string_view kind, const std::string& value) {
    return "{\"kind\":" + jsonString(kind) + ",\"value\":" + value + "}";
}

}  // namespace

std::string jsonString(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters, which would break up UTF-8 sequences.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            std::array<char, 8> esc{};
            std::snprintf(esc.data(), esc.size(), "\\u%04x", u);
            out += esc.data();
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string jsonValue(const calc::CalcValue& value) {
    switch (calc::kindOf(value)) {
        case calc::Kind::Empty:
            return kindOnly("Empty");
        case calc::Kind::Integer:
            return kindWithValue("Integer", std::to_string(std::get<std::int16_t>(value)));
        case calc::Kind::Double:
            return kindWithValue("Double", jsonNumber(std::get<double>(value)));
        case calc::Kind::Text:
            return kindWithValue("Text", jsonString(std::get<std::string>(value)));
    }
    // Reached only if the kind is none of the four above; without it the function could end
    // without a value.
    return kindOnly("Empty");
}

std::string stateLine(std::string_view key, const KeyPlayer& player) {
    const calc::CalculatorState& s = player.state();
    // Warning and refusal belong to the last key played, because press() clears them before each
    // key it knows.
    const auto& warning = player.window().warning();
    std::string line = "{\"key\":" + jsonString(key);
    line += ",\"readout\":" + jsonString(player.readout());
    line += ",\"Accumulator\":" + jsonValue(s.Accumulator);
    line += ",\"Operand\":" + jsonValue(s.Operand);
    line += ",\"DecimalEntered\":" + std::to_string(s.DecimalEntered);
    line += ",\"OperandCount\":" + std::to_string(s.OperandCount);
    line += ",\"EntryState\":" + jsonValue(s.EntryState);
    line += ",\"PendingOperator\":" + jsonValue(s.PendingOperator);
    line += ",\"ReadoutAtOperator\":" + jsonValue(s.ReadoutAtOperator);
    line += ",\"warning\":";
    line += warning ? "{\"text\":" + jsonString(warning->text) +
                          ",\"title\":" + jsonString(warning->title) + "}"
                    : std::string("null");
    line += ",\"refused\":";
    line += player.window().refused() ? "true" : "false";
    line += '}';
    return line;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07u;
        } else {
            // 80 to BF can only continue a sequence, C0 and C1 could start only overlong forms,
            // and F5 and above would lie past U+10FFFF.
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end is
        // refused rather than read past the view.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (cont & 0x3Fu);
        }
        // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, ED A0
        // 80 to the surrogate U+D800, and F4 90 80 80 to 0x110000.
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (overlong || surrogate || cp > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

}  // namespace keyplay
