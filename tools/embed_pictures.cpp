// Decodes pictures with Qt's own image plugins and writes their pixels as C++ source, so that
// the program draws exactly what decoding the files would give without loading a plugin.
//
//     quorvane-embed-pictures OUTPUT.cpp NAME=FILE...

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTextStream>
#include <cstdio>

namespace {

// One NAME=FILE argument and the image decoded from it. The name goes into the generated source as
// it stands, so it has to be a C++ identifier that differs from the other names.
struct Entry {
    QString name;
    QString file;
    QImage image;
};

// Fills in the entry's image, or reports the reason on stderr and returns false. The caller stops
// on the first failure, before the output file is opened, so an unreadable picture leaves an
// earlier output file as it was.
bool decode(Entry& entry) {
    QImageReader reader(entry.file);
    entry.image = reader.read();
    if (entry.image.isNull()) {
        std::fprintf(stderr, "embed-pictures: %s: %s\n", qPrintable(entry.file),
                     qPrintable(reader.errorString()));
        return false;
    }
    // Pixels are written as 32-bit words, which keeps the source independent of byte order;
    // a format with a colour table would need the table too.
    if (entry.image.depth() != 32 || entry.image.colorCount() != 0 ||
        entry.image.bytesPerLine() != entry.image.width() * 4) {
        std::fprintf(stderr, "embed-pictures: %s decodes to format %d, not 32 bits a pixel\n",
                     qPrintable(entry.file), int(entry.image.format()));
        return false;
    }
    return true;
}

void writePixels(QTextStream& out, const Entry& entry) {
    out << "alignas(16) constexpr std::uint32_t " << entry.name << "Pixels[] = {";
    const QImage& image = entry.image;
    // Counts across rows, so lines break after eight words whatever the picture's width: 3 by 4
    // pixels give one line of eight words and one of four.
    int column = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Reading the row as 32-bit words relies on the depth and stride that decode() has
        // checked.
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            out << (column++ % 8 == 0 ? "\n    " : " ") << "0x"
                << QString::number(row[x], 16).rightJustified(8, u'0') << ',';
        }
    }
    out << "\n};\n\n";
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: quorvane-embed-pictures OUTPUT.cpp NAME=FILE...\n");
        return 2;
    }
    QList<Entry> entries;
    for (const QString& arg : args.mid(1)) {
        const qsizetype equals = arg.indexOf(u'=');
        // Refuses both a missing sign (-1) and an empty name (0). The first sign splits the
        // argument, so the file's path may contain others.
        if (equals <= 0) {
            std::fprintf(stderr, "embed-pictures: %s is not NAME=FILE\n", qPrintable(arg));
            return 2;
        }
        Entry entry{arg.left(equals), arg.mid(equals + 1), {}};
        if (!decode(entry)) return 1;
        entries.append(entry);
    }

    QFile file(args.first());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "embed-pictures: cannot write %s\n", qPrintable(args.first()));
        return 1;
    }
    QTextStream out(&file);
    out << "// Written by quorvane-embed-pictures when the program is built.\n\n"
        << "#include <array>\n#include <cstdint>\n\n#include \"pictures.hpp\"\n\n"
        << "namespace ui {\n\nnamespace {\n\n";
    for (const Entry& entry : entries) writePixels(out, entry);
    out << "}  // namespace\n\n";
    for (const Entry& entry : entries) {
        // The base name alone is stored, which keeps the build machine's directories out of the
        // program.
        out << "const DecodedPicture " << entry.name << "{\"" << QFileInfo(entry.file).fileName()
            << "\", " << entry.image.width() << ", " << entry.image.height()
            << ", static_cast<QImage::Format>(" << int(entry.image.format()) << "), " << entry.name
            << "Pixels};\n";
    }
    // The count is at least one, as the usage check asks for a picture; the trailing comma after
    // the last pointer is valid C++.
    out << "\nnamespace {\nconstexpr std::array<const DecodedPicture*, " << entries.size()
        << "> kEveryPictureTable{";
    for (const Entry& entry : entries) out << '&' << entry.name << ", ";
    out << "};\n}  // namespace\n\n"
        << "const std::span<const DecodedPicture* const> kEveryPicture{kEveryPictureTable};\n\n"
        << "}  // namespace ui\n";
    // The stream buffers its text, so a failed write may show only after this flush; checking the
    // status earlier could miss it.
    out.flush();
    return out.status() == QTextStream::Ok && file.error() == QFile::NoError ? 0 : 1;
}
