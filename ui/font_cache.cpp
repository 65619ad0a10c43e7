/*
 * Keeps what one start learnt about a face in a small text file and hands it to a later start as
 * long as nothing it depends on has changed. On the way out, the facts are gathered, turned into
 * lines of words, written to a temporary file and renamed into place. On the way in, the bytes are
 * read, decoded strictly, matched against the wanted face and compared with the versions,
 * variables and file states of the moment. Encoder and decoder share one fixed order of lines and
 * words, so a change to either needs its match in the other. Gathering works through fontconfig's
 * loaded configuration, while reading back gets by with file states and the environment.
 */
#include "font_cache.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace ui {

namespace {

// The decoder compares the whole first line with this, so a file with any other header gives no
// facts. A change to the layout of the lines needs a new header, or files already on disk would be
// read by the new rules.
constexpr std::string_view kHeader = "quorvane-font-facts 1";
constexpr std::string_view kProgramFolder = "quorvane-calculator";
constexpr std::string_view kFileName = "fonts";
// A file of facts is a few kilobytes; anything much larger is not one.
constexpr std::size_t kLargestFile = std::size_t{1} << 20;

// What chooses fontconfig's files and language, and what Qt reads as it sets a font engine up
// (the platform, the desktop whose Xft settings it may take, the scaling that turns hinting
// off).
constexpr std::array kVariables = {
    "FONTCONFIG_FILE",
    "FONTCONFIG_PATH",
    "FONTCONFIG_SYSROOT",
    "FC_LANG",
    "LC_ALL",
    "LC_CTYPE",
    "LANG",
    "HOME",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_CACHE_HOME",
    "XDG_CURRENT_DESKTOP",
    "QT_QPA_PLATFORM",
    "QT_SCALE_FACTOR",
    "QT_SCREEN_SCALE_FACTORS",
    "QT_ENABLE_HIGHDPI_SCALING",
    "QT_AUTO_SCREEN_SCALE_FACTOR",
    "QT_USE_PHYSICAL_DPI",
    "QT_FONT_DPI",
};

// Unset and set-but-empty stay apart: the first gives nothing, the second an empty string. The
// cache file keeps that difference too, as "-" and "=".
[[nodiscard]] std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The pairs follow the order of kVariables, and stillHold compares the lists in order. Adding,
// removing or moving a name there therefore makes the facts in existing files stop holding, and
// they are learnt again.
[[nodiscard]] std::vector<std::pair<std::string, std::optional<std::string>>> environmentNow() {
    std::vector<std::pair<std::string, std::optional<std::string>>> now;
    now.reserve(kVariables.size());
    for (const char* name : kVariables) now.emplace_back(name, variable(name));
    return now;
}

[[nodiscard]] std::string versionsNow() {
    return std::string("Qt ") + qVersion() + " fontconfig " + std::to_string(FcGetVersion());
}

// The user's own configuration folder, as fontconfig finds it.
[[nodiscard]] std::string configHome() {
    const auto config = variable("XDG_CONFIG_HOME");
    // A relative value is passed over as if unset, so the search falls back to HOME. The result is
    // empty where HOME is unset as well, and filesNow then adds no paths for it.
    if (config && config->starts_with('/')) return *config;
    const auto home = variable("HOME");
    return home ? *home + "/.config" : std::string();
}

// Follows the same steps as configHome: an absolute XDG_DATA_HOME wins, then HOME with its usual
// subfolder, then an empty string.
[[nodiscard]] std::string dataHome() {
    const auto data = variable("XDG_DATA_HOME");
    if (data && data->starts_with('/')) return *data;
    const auto home = variable("HOME");
    return home ? *home + "/.local/share" : std::string();
}

// Cuts at the last slash: "/etc/fonts/fonts.conf" gives "/etc/fonts". A file directly under the
// root gives "/" instead of an empty string, and so does a path without a slash.
[[nodiscard]] std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Takes over the list: the strings are copied out first, because FcStrListDone then frees it. A
// null list adds nothing.
void addAll(std::vector<std::string>& paths, FcStrList* list) {
    if (list == nullptr) return;
    while (const FcChar8* path = FcStrListNext(list)) {
        paths.emplace_back(reinterpret_cast<const char*>(path));
    }
    FcStrListDone(list);
}

// Every file fontconfig read and every folder it looked in, with the folders that hold its
// files (where a new one would be read next time) and the places of the user's own
// configuration and fonts, which it reads where they exist.
[[nodiscard]] std::vector<FileState> filesNow() {
    std::vector<std::string> paths;
    // Null stands for fontconfig's current configuration, which is loaded here if it was not
    // before.
    addAll(paths, FcConfigGetConfigFiles(nullptr));
    // The count is taken before the loop because the loop appends to the same vector; testing
    // against paths.size() instead would go on to the folders it had just added and not end.
    const std::size_t configFiles = paths.size();
    for (std::size_t i = 0; i < configFiles; ++i) paths.push_back(folderOf(paths[i]));
    addAll(paths, FcConfigGetConfigDirs(nullptr));
    addAll(paths, FcConfigGetFontDirs(nullptr));
    addAll(paths, FcConfigGetCacheDirs(nullptr));
    if (const std::string config = configHome(); !config.empty()) {
        paths.push_back(config + "/fontconfig");
        paths.push_back(config + "/fontconfig/fonts.conf");
        paths.push_back(config + "/fontconfig/conf.d");
    }
    if (const std::string data = dataHome(); !data.empty()) paths.push_back(data + "/fonts");
    if (const auto home = variable("HOME")) {
        paths.push_back(*home + "/.fonts");
        paths.push_back(*home + "/.fonts.conf");
        paths.push_back(*home + "/.fonts.conf.d");
    }
    std::vector<FileState> files;
    std::set<std::string> seen;
    for (std::string& path : paths) {
        // The set takes its own copy before the path is moved into stateOf, so the order of the
        // two matters. A folder that holds many configuration files is thus looked at once, and
        // the first mention fixes its place in the list.
        if (seen.insert(path).second) files.push_back(stateOf(std::move(path)));
    }
    return files;
}

// A word of a line: "-" for nothing, else "=" and the text with every byte that would end
// the word or the line, and the escape itself, as %XX.
void appendText(std::string& out, const std::optional<std::string>& text) {
    out += ' ';
    if (!text) {
        out += '-';
        return;
    }
    out += '=';
    for (const char c : *text) {
        const auto byte = static_cast<unsigned char>(c);
        // The byte is unsigned so that those from 0x80 on compare as large values and print as two
        // digits. A space becomes %20, a percent sign %25, and a two-byte UTF-8 letter two escapes
        // such as %C3%A9. The four characters of the buffer are the sign, two digits and the
        // closing null.
        if (byte <= ' ' || byte == '%' || byte >= 0x7f) {
            std::array<char, 4> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "%%%02X", byte);
            out += escaped.data();
        } else {
            out += c;
        }
    }
}

template <typename Number>
void appendNumber(std::string& out, Number number) {
    out += ' ';
    out += std::to_string(number);
}

// Writes the path and then either "absent" or five numbers, in the order in which Words::state
// reads them back.
void appendState(std::string& out, const FileState& file) {
    appendText(out, file.path);
    if (!file.exists) {
        out += " absent";
        return;
    }
    appendNumber(out, file.device);
    appendNumber(out, file.inode);
    appendNumber(out, file.size);
    appendNumber(out, file.modified);
    appendNumber(out, file.changed);
}

// Reads one line's words in order; any word that is not what is asked for fails the whole.
class Words {
  public:
    explicit Words(std::string_view line) : rest_(line) {}

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] bool done() const { return ok_ && rest_.empty(); }

    // Failure is sticky: after the first one the rest is empty and further calls fail too, so a
    // caller can read a whole line and check done() once at the end. For "page 256", the first
    // call returns "page" and leaves "256"; the second returns "256" and leaves nothing.
    std::string_view next() {
        if (!ok_ || rest_.empty()) return fail();
        const auto space = rest_.find(' ');
        const std::string_view word = rest_.substr(0, space);
        rest_ = space == std::string_view::npos ? std::string_view() : rest_.substr(space + 1);
        // One space between words, none at either end.
        if (word.empty() || (space != std::string_view::npos && rest_.empty())) return fail();
        return word;
    }

    bool expect(std::string_view word) {
        if (next() != word) fail();
        return ok_;
    }

    // The whole word has to be the number: "12x" stops before the end, a value too large for the
    // type reports an error, and a minus sign is refused for unsigned types. The returned value
    // means nothing once ok() is false.
    template <typename Number>
    Number number() {
        const std::string_view word = next();
        Number value{};
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (!ok_ || error != std::errc() || end != word.data() + word.size()) fail();
        return value;
    }

    // 0 or 1, as written; anything else fails.
    bool flag() {
        const int value = number<int>();
        if (value != 0 && value != 1) fail();
        return value == 1;
    }

    // Nothing is returned both for "-", which is a valid word, and for a malformed one; ok() tells
    // them apart. A lone "=" is a present but empty text.
    std::optional<std::string> text() {
        const std::string_view word = next();
        if (word == "-") return std::nullopt;
        if (!word.starts_with('=')) {
            fail();
            return std::nullopt;
        }
        std::string text;
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (word[i] != '%') {
                text += word[i];
                continue;
            }
            unsigned int byte = 0;
            const char* from = word.data() + i + 1;
            // Both digits have to lie within the word, which is checked before they are read. In
            // "=a%20" the sign is at 2 and the size is 5, so 4 is still inside; in "=a%2" the size
            // is 4 and the word fails. Comparing the end pointer catches a second character that
            // is no hex digit.
            if (i + 2 >= word.size() || std::from_chars(from, from + 2, byte, 16).ptr != from + 2) {
                fail();
                return std::nullopt;
            }
            text += static_cast<char>(byte);
            i += 2;
        }
        return text;
    }

    // Here "-" is a failure as well, for words that have to be present. An empty text passes.
    std::string path() {
        auto value = text();
        if (!value) fail();
        return value.value_or(std::string());
    }

    FileState state() {
        FileState file{.path = path()};
        // Compares all that is left of the line, so anything after "absent" makes it fall through
        // to the numbers and fail there. A state from a line that failed may be half filled;
        // callers check done() before they use it.
        if (rest_ == "absent") {
            rest_ = {};
            return file;
        }
        file.exists = true;
        file.device = number<std::uint64_t>();
        file.inode = number<std::uint64_t>();
        file.size = number<std::int64_t>();
        file.modified = number<std::int64_t>();
        file.changed = number<std::int64_t>();
        return file;
    }

  private:
    // Returns an empty view so that next() can fail and return in one step.
    std::string_view fail() {
        ok_ = false;
        rest_ = {};
        return {};
    }

    std::string_view rest_;
    bool ok_ = true;
};

// Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005. Two changes within
// the same second can then still differ. The cast widens before the multiplication, which would
// overflow a 32-bit time.
[[nodiscard]] std::int64_t nanoseconds(const timespec& time) {
    constexpr std::int64_t kPerSecond = 1'000'000'000;
    return static_cast<std::int64_t>(time.tv_sec) * kPerSecond + time.tv_nsec;
}

// With plain system calls: read on a thread that Qt does not know, before QApplication.
[[nodiscard]] std::optional<std::string> readWhole(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    std::string bytes;
    std::array<char, 16384> block{};
    ssize_t got = 0;
    // The size is tested after each read, so a huge file stops the loop at most one block past the
    // limit instead of filling memory. The check after the loop then refuses it, along with a read
    // that failed midway.
    while ((got = read(file, block.data(), block.size())) > 0 && bytes.size() <= kLargestFile) {
        bytes.append(block.data(), static_cast<std::size_t>(got));
    }
    close(file);
    if (got < 0 || bytes.size() > kLargestFile) return std::nullopt;
    return bytes;
}

// The folders above `path`, made where missing, for the user alone.
bool makeFolders(const std::string& path) {
    // Starts at 1 to skip the root and stops at the last slash, so the file name itself is not
    // made a folder: "/a/b/fonts" makes "/a" and then "/a/b". Parents come first because mkdir
    // makes one level at a time, and one that exists already counts as made.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

// stat follows symbolic links, so the state is that of the target. Whatever makes stat fail, a
// missing file or a folder that may not be searched, gives a state with the path alone and exists
// false.
FileState stateOf(std::string path) {
    FileState file{.path = std::move(path)};
    struct stat status {};
    if (stat(file.path.c_str(), &status) != 0) return file;
    file.exists = true;
    file.device = status.st_dev;
    file.inode = status.st_ino;
    file.size = status.st_size;
    file.modified = nanoseconds(status.st_mtim);
    file.changed = nanoseconds(status.st_ctim);
    return file;
}

// Leaves out versions, environment and the list of files, which decide whether the facts still
// hold but not what is drawn. The bold file is compared by its full state, so a replaced file
// under the same path counts as different.
bool FontFacts::drawsAs(const FontFacts& other) const {
    return face == other.face && pages == other.pages && boldFile == other.boldFile &&
           rendering == other.rendering;
}

FontFacts learnFontFacts(const FaceCoverage& face, const std::optional<FontRendering>& rendering) {
    FontFacts facts{.versions = versionsNow(),
                    .environment = environmentNow(),
                    .files = filesNow(),
                    .face = face.face(),
                    .pages = face.pages(),
                    .boldFile = {},
                    .rendering = rendering};
    if (!face.boldFile().empty()) facts.boldFile = stateOf(face.boldFile());
    return facts;
}

// The comparisons that touch no disk come first, and the walk over the files stops at the first
// difference. A file recorded as absent has to be absent still, so a newly made fonts.conf also
// ends the facts.
bool stillHold(const FontFacts& facts) {
    if (facts.versions != versionsNow() || facts.environment != environmentNow()) return false;
    if (!facts.boldFile.path.empty() && stateOf(facts.boldFile.path) != facts.boldFile) {
        return false;
    }
    return std::ranges::all_of(facts.files,
                               [](const FileState& file) { return stateOf(file.path) == file; });
}

std::string encodeFontFacts(const FontFacts& facts) {
    std::string out(kHeader);
    out += "\nversions";
    appendText(out, facts.versions);
    for (const auto& [name, value] : facts.environment) {
        out += "\nvariable";
        appendText(out, name);
        appendText(out, value);
    }
    for (const FileState& file : facts.files) {
        out += "\nfile";
        appendState(out, file);
    }
    out += "\nface";
    appendText(out, facts.face);
    for (const FaceCoverage::Page& page : facts.pages) {
        out += "\npage";
        appendNumber(out, page.first);
        for (const std::uint32_t bits : page.bits) appendNumber(out, bits);
    }
    out += "\nbold";
    if (facts.boldFile.path.empty()) {
        out += " -";
    } else {
        appendState(out, facts.boldFile);
    }
    out += "\nrendering";
    if (const auto& r = facts.rendering) {
        // The two flags go out as 0 or 1, the values Words::flag accepts. The order is the one in
        // which decodeFontFacts reads the six.
        for (const int value : {r->hintStyle, int(r->autoHint), r->lcdFilter, int(r->antialias),
                                r->subpixel, r->glyphFormat}) {
            appendNumber(out, value);
        }
    } else {
        out += " -";
    }
    out += "\nend\n";
    return out;
}

std::optional<FontFacts> decodeFontFacts(std::string_view bytes) {
    FontFacts facts;
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        lines.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    // Six is the least a full file can have: header, versions, face, bold, rendering and end.
    if (lines.size() < 6 || lines.front() != kHeader || lines.back() != "end") return std::nullopt;
    // In the order written: each kind of line once or in a run, none out of place.
    std::size_t at = 1;
    // The last line is kept out of reach, so "end" cannot be taken for content and reading stops
    // before it. The space after the kind is required, so that a longer word with the same
    // beginning does not match.
    const auto startsWith = [&](std::string_view kind) {
        return at + 1 < lines.size() && lines[at].starts_with(kind) &&
               lines[at].size() > kind.size() && lines[at][kind.size()] == ' ';
    };
    // Moves on to the next line as it reads this one, without a bounds check of its own; each use
    // comes after startsWith has accepted the line.
    const auto wordsOf = [&](std::string_view kind) {
        Words words(lines[at++]);
        words.expect(kind);
        return words;
    };
    if (!startsWith("versions")) return std::nullopt;
    Words versions = wordsOf("versions");
    facts.versions = versions.path();
    if (!versions.done()) return std::nullopt;
    while (startsWith("variable")) {
        Words words = wordsOf("variable");
        std::string name = words.path();
        auto value = words.text();
        if (!words.done()) return std::nullopt;
        facts.environment.emplace_back(std::move(name), std::move(value));
    }
    while (startsWith("file")) {
        Words words = wordsOf("file");
        facts.files.push_back(words.state());
        if (!words.done()) return std::nullopt;
    }
    if (!startsWith("face")) return std::nullopt;
    Words face = wordsOf("face");
    facts.face = face.path();
    if (!face.done()) return std::nullopt;
    while (startsWith("page")) {
        Words words = wordsOf("page");
        FaceCoverage::Page page{.first = words.number<std::uint32_t>()};
        for (std::uint32_t& bits : page.bits) bits = words.number<std::uint32_t>();
        // Pages of 256 characters, in order, each once.
        if (!words.done() || page.first % 256 != 0 ||
            (!facts.pages.empty() && page.first <= facts.pages.back().first)) {
            return std::nullopt;
        }
        facts.pages.push_back(page);
    }
    if (!startsWith("bold")) return std::nullopt;
    Words bold = wordsOf("bold");
    // Tries the "-" form on a copy, because a failed expect would spoil the original. If it fits,
    // the copy is taken over so that the done() check below serves both forms; if not, the
    // untouched original is read as a file state.
    Words noBold = bold;
    if (noBold.expect("-") && noBold.done()) {
        bold = noBold;
    } else {
        facts.boldFile = bold.state();
        // No bold file is written as "-", so a state here has to name a file that existed. A bold
        // file that was gone when its state was taken is refused, and the facts are learnt again.
        if (!facts.boldFile.exists || facts.boldFile.path.empty()) return std::nullopt;
    }
    if (!bold.done() || !startsWith("rendering")) return std::nullopt;
    Words rendering = wordsOf("rendering");
    Words noRendering = rendering;
    if (noRendering.expect("-") && noRendering.done()) {
        rendering = noRendering;
    } else {
        // Values in a braced list are evaluated from left to right, so these calls take the words
        // in the order written. The fields have to stay in step with the encoder's list.
        facts.rendering = FontRendering{.hintStyle = rendering.number<int>(),
                                        .autoHint = rendering.flag(),
                                        .lcdFilter = rendering.number<int>(),
                                        .antialias = rendering.flag(),
                                        .subpixel = rendering.number<int>(),
                                        .glyphFormat = rendering.number<int>()};
    }
    // Exactly one line, the closing "end", may be left; an extra or misplaced line stops the
    // reading earlier and shows here.
    if (!rendering.done() || at + 1 != lines.size()) return std::nullopt;
    // Settings a damaged file makes up would reach Qt's engine as values it has no name for.
    if (facts.rendering && !isKnown(*facts.rendering)) return std::nullopt;
    return facts;
}

// Both variables count only when absolute, so the cache does not land relative to the current
// folder. With HOME as "/home/u" and no XDG_CACHE_HOME, the path is
// "/home/u/.cache/quorvane-calculator/fonts".
std::string fontCachePath() {
    std::string folder;
    if (const auto cache = variable("XDG_CACHE_HOME"); cache && cache->starts_with('/')) {
        folder = *cache;
    } else if (const auto home = variable("HOME"); home && home->starts_with('/')) {
        folder = *home + "/.cache";
    } else {
        return {};
    }
    return folder + '/' + std::string(kProgramFolder) + '/' + std::string(kFileName);
}

std::optional<FontFacts> readFontCache(const std::string& path, std::string_view face) {
    if (path.empty()) return std::nullopt;
    const auto bytes = readWhole(path);
    if (!bytes) return std::nullopt;
    auto facts = decodeFontFacts(*bytes);
    // The face is compared before stillHold, which has to ask for the state of dozens of files.
    if (!facts || facts->face != face || !stillHold(*facts)) return std::nullopt;
    return facts;
}

bool writeFontCache(const std::string& path, const FontFacts& facts) {
    if (path.empty() || !makeFolders(path)) return false;
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the old file in one step. mkstemp fills in the six X's in place and makes a file
    // that did not exist, so two starts writing at once do not share one.
    std::string temporary = path + ".XXXXXX";
    const int file = mkstemp(temporary.data());
    if (file < 0) return false;
    const std::string bytes = encodeFontFacts(facts);
    std::size_t written = 0;
    // One write may take fewer bytes than asked, so the rest is offered again until all are taken
    // or a call makes no progress.
    while (written < bytes.size()) {
        const ssize_t put = write(file, bytes.data() + written, bytes.size() - written);
        if (put <= 0) break;
        written += static_cast<std::size_t>(put);
    }
    // close comes first in the condition so that it runs even after a short write; its own result
    // counts because an error may be reported only then.
    const bool whole = close(file) == 0 && written == bytes.size();
    if (!whole || rename(temporary.c_str(), path.c_str()) != 0) {
        // The unfinished file is removed, and whatever was at `path` before stays as it was.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace ui
