/*
 * Checks the command line, plays the keys and prints a state line after the start and after each
 * key. An option is recognised in first place only; then the separator and the keys are checked
 * before the player is created. Wrong arguments end with status 2 and a failed write of the
 * results with 1. The locale has to be set before the separator is asked for, since a C program
 * starts in the "C" locale.
 */
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/keypad.hpp"
#include "keyplay/json.hpp"
#include "keyplay/player.hpp"
#include "platform/numeric_locale.hpp"

namespace {

constexpr int kUsageError = 2;

// The captions the player accepts, read from the keypad table: the digits and the decimal
// point first, then the other keys group by group.
[[nodiscard]] std::string keyList() {
    std::vector<calc::KeySpec> keys;
    for (const calc::KeySpec& key : calc::kKeypad) {
        if (keyplay::isKey(key.caption)) keys.push_back(key);
    }
    // Digits rank as {0, 0} to {0, 9}, so {0, 10} puts the decimal point right after them and
    // before the next group. The index is widened to int because both branches must give the same
    // pair type.
    const auto rank = [](const calc::KeySpec& key) {
        const int group = static_cast<int>(key.group);
        return key.group == calc::KeyGroup::Decimal ? std::pair{0, 10}
                                                    : std::pair{group, int{key.index}};
    };
    std::ranges::sort(
        keys, [&](const calc::KeySpec& a, const calc::KeySpec& b) { return rank(a) < rank(b); });
    std::string list;
    for (const calc::KeySpec& key : keys) {
        if (!list.empty()) list += ' ';
        list += key.caption;
    }
    return list;
}

[[nodiscard]] std::string usage() {
    return "usage: keyplay [--separator SEP] KEY...\n"
           "       keyplay --keypad\n"
           "  KEY: " +
           keyList() +
           "\n"
           "Plays the keys through the calculator engine and prints its state after the start\n"
           "and after every key, one JSON object per line. Without --separator the decimal\n"
           "separator comes from the locale (LC_ALL, LC_NUMERIC, LANG). An unknown key is\n"
           "reported before any key is played, with exit status 2.\n"
           "--keypad prints the keypad table (control names, captions, groups, indexes,\n"
           "rectangles in twips and pixels, focus places, the client area) as JSON.\n";
}

// Ignores the result of the write: a failure sets the stream's error flag, which finishOutput()
// reads for stdout.
void print(std::FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

int usageError(const std::string& message) {
    print(stderr, "keyplay: " + message + "\n");
    return kUsageError;
}

// The exit status once everything is printed: a full disk or a closed pipe is an error.
int finishOutput() {
    // The flush brings out errors in text still buffered; the flag also catches an earlier write
    // that failed, even if this flush succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::perror("keyplay: writing the output");
        return 1;
    }
    return 0;
}

// No separator means that the locale decides. The keys are a view into argv, not copies.
struct Arguments {
    std::optional<std::string> separator;
    std::span<char*> keys;
};

}  // namespace

int main(int argc, char** argv) {
    // A failure leaves the "C" locale in force. It is reported only once keys are to be played, so
    // --help and --keypad stay free of the message.
    const bool localeAvailable = std::setlocale(LC_ALL, "") != nullptr;
    // With argc 0 the subtraction would give -1, which turns into a huge size.
    std::span<char*> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));

    if (!args.empty() &&
        (std::string_view(args[0]) == "--help" || std::string_view(args[0]) == "-h")) {
        print(stdout, usage());
        return 0;
    }
    if (!args.empty() && std::string_view(args[0]) == "--keypad") {
        if (args.size() > 1) return usageError("--keypad takes no keys");
        print(stdout, keyplay::keypadJson());
        return finishOutput();
    }
    Arguments parsed;
    if (!args.empty() && std::string_view(args[0]) == "--separator") {
        if (args.size() < 2) return usageError("--separator needs a value");
        parsed.separator = args[1];
        // Drops the option and its value: "--separator , 5 + 3 =" leaves the four keys 5, +, 3 and
        // =.
        args = args.subspan(2);
    }
    parsed.keys = args;
    if (parsed.keys.empty()) {
        print(stderr, usage());
        return kUsageError;
    }

    if (!localeAvailable) {
        print(stderr, "keyplay: the locale the environment names is not installed; using \"C\"\n");
    }
    // This copy serves the checks below. jsonString() passes bytes from 0x80 up unchanged, so a
    // separator that is not UTF-8 would spoil the output once it reached the readout.
    const std::string separator = parsed.separator.value_or(platform::decimalSeparator());
    if (separator.empty()) return usageError("the separator must not be empty");
    if (!keyplay::isValidUtf8(separator)) {
        return usageError(parsed.separator ? "the separator is not UTF-8"
                                           : "the locale's separator is not UTF-8; use a UTF-8 "
                                             "locale or --separator");
    }

    // Every key is checked before any is played, so the output is either the whole run or
    // nothing: a report never carries a trace cut short by a typo.
    for (std::size_t i = 0; i < parsed.keys.size(); ++i) {
        if (!keyplay::isKey(parsed.keys[i])) {
            return usageError("unknown key " + keyplay::jsonString(parsed.keys[i]) + " (key " +
                              std::to_string(i + 1) + "); the keys are " + keyList());
        }
    }

    // Without --separator the engine asks the locale at each use, as the program does.
    keyplay::KeyPlayer player(parsed.separator);
    // The constructor has already run the start operation, so this line shows its result before
    // any key.
    print(stdout, keyplay::stateLine("start", player) + "\n");
    for (const char* key : parsed.keys) {
        // The result can be ignored: unknown captions were ruled out above, and a refused key
        // shows in its state line.
        player.press(key);
        print(stdout, keyplay::stateLine(key, player) + "\n");
    }
    return finishOutput();
}
