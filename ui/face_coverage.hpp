#pragma once

#include <QByteArray>
#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _FcCharSet;  // NOLINT(bugprone-reserved-identifier): fontconfig names it so

namespace ui {

// A whole file mapped read-only into memory, as FreeType maps the files it opens itself. Read
// into a buffer, Liberation Sans Bold's 0.7 MB cost about half a millisecond, mostly in
// faulting in the fresh memory and copying into it; mapped, its pages come straight from the
// page cache.
class MappedFile {
  public:
    // Nothing where it cannot be opened or is empty.
    [[nodiscard]] static std::shared_ptr<const MappedFile> of(const std::string& path);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&&) = delete;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();

    // The contents, not copied: valid while this mapping lives.
    [[nodiscard]] QByteArray contents() const;

  private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_;
    std::size_t size_;
};

// The characters that every installed style of one face can draw, as fontconfig knows them;
// none where the face is not installed. A window whose texts all lie within the first face of
// its font table can name that face alone: Qt then looks up no stand-ins for it at the first
// paint, and since no character ever needs one, every glyph is drawn as before.
class FaceCoverage {
  public:
    // 256 characters from `first` on, one bit each, as fontconfig keeps a character set.
    struct Page {
        std::uint32_t first = 0;
        std::array<std::uint32_t, 8> bits{};
        friend bool operator==(const Page&, const Page&) = default;
    };

    FaceCoverage() = default;  // of no face: covers nothing
    // Asks fontconfig, which loads its configuration first.
    [[nodiscard]] static FaceCoverage of(std::string_view face);
    // What an earlier measure found, without fontconfig's configuration; covers nothing
    // where `pages` is empty.
    [[nodiscard]] static FaceCoverage remembered(std::string_view face,
                                                 const std::vector<Page>& pages,
                                                 const std::string& boldFile);

    // Whether `face` is the face measured and it has every character of `text`.
    [[nodiscard]] bool covers(std::string_view face, QStringView text) const;
    [[nodiscard]] const std::string& face() const { return face_; }
    // The file of its upright bold style, where it has one on its own in a file; else empty.
    [[nodiscard]] const std::string& boldFile() const { return boldFile_; }
    // That file's contents, mapped with the measure; else empty. Valid while this coverage or
    // a copy of its mapping lives.
    [[nodiscard]] QByteArray boldFont() const;
    // The mapping that holds them: whatever keeps the contents keeps a copy of it.
    [[nodiscard]] const std::shared_ptr<const MappedFile>& boldMapping() const { return bold_; }
    // The characters covered, page by page in order; none where the face is not installed.
    [[nodiscard]] std::vector<Page> pages() const;

  private:
    struct Release {
        void operator()(_FcCharSet* chars) const;
    };
    std::string face_;
    std::string boldFile_;
    std::shared_ptr<const MappedFile> bold_;
    std::unique_ptr<_FcCharSet, Release> chars_;
};

}  // namespace ui
