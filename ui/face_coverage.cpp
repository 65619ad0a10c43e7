#include "face_coverage.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QList>
#include <algorithm>
#include <string>

namespace ui {

// With plain system calls: the measure may run on a thread that Qt does not know, before
// QApplication exists, where it must make no Qt object.
std::shared_ptr<const MappedFile> MappedFile::of(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return nullptr;
    struct stat status {};
    void* data = MAP_FAILED;
    if (fstat(file, &status) == 0 && status.st_size > 0) {
        // Its pages entered into the mapping here, from the page cache: on the thread that
        // measures, not where the font engine first reads them on the main thread.
        data = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ,
                    MAP_PRIVATE | MAP_POPULATE, file, 0);
    }
    close(file);
    if (data == MAP_FAILED) return nullptr;
    return std::shared_ptr<const MappedFile>(
        new MappedFile(data, static_cast<std::size_t>(status.st_size)));
}

MappedFile::~MappedFile() { munmap(data_, size_); }

QByteArray MappedFile::contents() const {
    return QByteArray::fromRawData(static_cast<const char*>(data_), static_cast<qsizetype>(size_));
}

void FaceCoverage::Release::operator()(FcCharSet* chars) const { FcCharSetDestroy(chars); }

// Every font whose first family name is `face`, as Qt's font list names families; a font that
// only gives it as a second name is not what Qt picks for it.
FaceCoverage FaceCoverage::of(std::string_view face) {
    FaceCoverage coverage;
    const std::string name(face);
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, FC_FILE, FC_INDEX, FC_WEIGHT,
                                           FC_SLANT, FC_WIDTH, nullptr);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcFontSet* fonts = FcFontList(nullptr, pattern, wanted);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
    if (fonts == nullptr) return coverage;
    int boldFiles = 0;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        FcCharSet* chars = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch ||
            FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name.c_str())) != 0 ||
            FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch) {
            continue;
        }
        // Qt may draw any of the face's styles, so only what all of them have counts.
        coverage.chars_.reset(coverage.chars_ ? FcCharSetIntersect(coverage.chars_.get(), chars)
                                              : FcCharSetCopy(chars));
        const auto is = [&](const char* object, int wanted) {
            int value = 0;
            return FcPatternGetInteger(fonts->fonts[i], object, 0, &value) == FcResultMatch &&
                   value == wanted;
        };
        FcChar8* file = nullptr;
        if (is(FC_WEIGHT, FC_WEIGHT_BOLD) && is(FC_SLANT, FC_SLANT_ROMAN) &&
            is(FC_WIDTH, FC_WIDTH_NORMAL) && is(FC_INDEX, 0) &&
            FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            ++boldFiles;
            coverage.boldFile_ = reinterpret_cast<const char*>(file);
        }
    }
    // Two files of the same style leave Qt's choice open.
    if (boldFiles != 1) coverage.boldFile_.clear();
    FcFontSetDestroy(fonts);
    if (!coverage.boldFile_.empty()) coverage.bold_ = MappedFile::of(coverage.boldFile_);
    if (coverage.chars_) coverage.face_ = name;
    return coverage;
}

FaceCoverage FaceCoverage::remembered(std::string_view face, const std::vector<Page>& pages,
                                      const std::string& boldFile) {
    FaceCoverage coverage;
    if (pages.empty()) return coverage;
    coverage.chars_.reset(FcCharSetCreate());
    constexpr std::uint32_t kBitsPerWord = 32;
    for (const Page& page : pages) {
        for (std::uint32_t word = 0; word < page.bits.size(); ++word) {
            for (std::uint32_t bit = 0; bit < kBitsPerWord; ++bit) {
                if ((page.bits.at(word) >> bit & 1U) != 0) {
                    FcCharSetAddChar(coverage.chars_.get(), page.first + word * kBitsPerWord + bit);
                }
            }
        }
    }
    coverage.face_ = face;
    coverage.boldFile_ = boldFile;
    if (!boldFile.empty()) coverage.bold_ = MappedFile::of(boldFile);
    return coverage;
}

std::vector<FaceCoverage::Page> FaceCoverage::pages() const {
    std::vector<Page> pages;
    if (!chars_) return pages;
    Page page;
    FcChar32 next = 0;
    for (FcChar32 first = FcCharSetFirstPage(chars_.get(), page.bits.data(), &next);
         first != FC_CHARSET_DONE;
         first = FcCharSetNextPage(chars_.get(), page.bits.data(), &next)) {
        page.first = first;
        pages.push_back(page);
    }
    return pages;
}

QByteArray FaceCoverage::boldFont() const { return bold_ ? bold_->contents() : QByteArray(); }

bool FaceCoverage::covers(std::string_view face, QStringView text) const {
    if (!chars_ || face != face_) return false;
    const QList<uint> characters = text.toUcs4();
    return std::all_of(characters.begin(), characters.end(),
                       [this](uint c) { return FcCharSetHasChar(chars_.get(), c) == FcTrue; });
}

}  // namespace ui
