#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "face_coverage.hpp"
#include "font_rendering.hpp"

namespace ui {

// A file or folder as the system last saw it: a change to it, its making or its removal
// changes this.
struct FileState {
    std::string path;
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;   // nanoseconds, of the inode

    friend bool operator==(const FileState&, const FileState&) = default;
};
[[nodiscard]] FileState stateOf(std::string path);

// What a start learnt from fontconfig and Qt about the main window's first face, and what it
// holds for: the libraries' versions, the environment that chooses fontconfig's files and
// Qt's settings, and the state of every file and folder fontconfig read or would read. Loading
// fontconfig's configuration is most of what the start does beyond an empty Qt window, and
// looking at a few dozen files' states costs a small part of it.
struct FontFacts {
    std::string versions;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::vector<FileState> files;
    std::string face;
    std::vector<FaceCoverage::Page> pages;
    FileState boldFile;  // no path where the face has no bold file of its own
    std::optional<FontRendering> rendering;

    friend bool operator==(const FontFacts&, const FontFacts&) = default;
    // Whether a window drawn from the one draws what it would from the other.
    [[nodiscard]] bool drawsAs(const FontFacts& other) const;
};

// The facts now, with fontconfig's configuration loaded, for `face` as measured and Qt's
// rendering of its bold file (none where it has none).
[[nodiscard]] FontFacts learnFontFacts(const FaceCoverage& face,
                                       const std::optional<FontRendering>& rendering);
// Whether every file, version and variable they hold for is as it was. Needs no fontconfig.
[[nodiscard]] bool stillHold(const FontFacts& facts);

[[nodiscard]] std::string encodeFontFacts(const FontFacts& facts);
// Nothing where the bytes are not what encodeFontFacts writes.
[[nodiscard]] std::optional<FontFacts> decodeFontFacts(std::string_view bytes);

// Where the facts are kept for the user: in the program's folder of the user's cache
// (XDG_CACHE_HOME, else ~/.cache); empty where there is no such place.
[[nodiscard]] std::string fontCachePath();
// The facts kept at `path` for `face`, where they still hold. Makes no Qt object.
[[nodiscard]] std::optional<FontFacts> readFontCache(const std::string& path,
                                                     std::string_view face);
// Whole or not at all: a start that reads at the same time finds the old file or the new one.
bool writeFontCache(const std::string& path, const FontFacts& facts);

}  // namespace ui
