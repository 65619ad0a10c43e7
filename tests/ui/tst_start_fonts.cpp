/*
 * Checks that font facts kept in a cache file by one start can stand in for a fresh measurement in
 * the next. The first case measures a face once, and the later ones copy, encode, damage or
 * falsify that measurement and compare what is read back with it. Windows drawn from kept facts
 * are compared pixel by pixel with windows drawn from a new measurement, before and after the
 * facts are settled. Cases that write files do so in temporary folders, and those that change
 * environment variables put them back.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>

#include "face_coverage.hpp"
#include "font_cache.hpp"
#include "font_rendering.hpp"
#include "start_fonts.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// The same face is measured, drawn with and, unless a row says otherwise, asked for when a cache
// is read, so the results can be compared with each other.
const std::string_view kFirstFace = ui::kCalculatorFont.faces.front();

// Grabs the window without needing it on screen. Both sides of a comparison go through one pixel
// format, because QImage counts pictures of different formats as unequal.
QImage shown(ui::Calculator& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The facts as a start that measured the face keeps them.
ui::FontFacts measuredFacts() {
    // The rendering stays empty when the face has no bold font data, since there is then nothing
    // to make a raw font from. initTestCase() turns that result into a skip.
    const ui::FaceCoverage face = ui::FaceCoverage::of(kFirstFace);
    std::optional<ui::FontRendering> rendering;
    if (!face.boldFont().isEmpty()) rendering = ui::renderingOf(QRawFont(face.boldFont(), 16));
    return ui::learnFontFacts(face, rendering);
}

// What a start that went by `facts` draws from.
ui::StartFonts rememberedStart(const ui::FontFacts& facts) {
    // Nothing is measured here: the coverage is rebuilt from the facts' own pages and bold file
    // path, and the facts go along as the remembered ones. Wrong facts therefore give a wrong
    // start, which the settling cases rely on.
    return {ui::FaceCoverage::remembered(facts.face, facts.pages, facts.boldFile.path), facts};
}

// A failed check returns from this function only, not from the case that called it. Callers that
// must not go on have to ask QTest::currentTestFailed().
void writeFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A variable set for one case and put back as it was.
class Variable {
  public:
    // Keeps the name as a pointer, so it must outlive the object; the cases pass string literals.
    Variable(const char* name, const char* value) : name_(name) {
        // Copied into a string of its own, because the setenv() that follows may change or free
        // what getenv() pointed to. A null result leaves was_ empty, which records that the
        // variable was not set.
        if (const char* was = std::getenv(name)) was_ = was;
        setenv(name, value, 1);
    }
    // Neither copied nor moved: a second object would put the old value back a second time,
    // possibly over a value set since.
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
    Variable(Variable&&) = delete;
    Variable& operator=(Variable&&) = delete;
    ~Variable() {
        if (was_) {
            setenv(name_, was_->c_str(), 1);
        } else {
            // A variable that was not there is removed again, as one set to an empty text is not
            // the same as a missing one.
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> was_;
};

// Facts kept in a folder of their own, one of the files they hold for, one place where
// none is yet, and a bold file, all in that folder.
struct Kept {
    // Must stay the first member: the paths below are made from it in order of declaration, and
    // the folder is deleted with everything in it when the case ends.
    QTemporaryDir dir;
    // The "cache" folder does not exist yet, so a successful write also shows that the writer
    // makes the folders it needs.
    std::string path = dir.filePath(QStringLiteral("cache/fonts")).toStdString();
    std::string watched = dir.filePath(QStringLiteral("watched.conf")).toStdString();
    std::string absent = dir.filePath(QStringLiteral("conf.d/51-later.conf")).toStdString();
    std::string bold = dir.filePath(QStringLiteral("bold.ttf")).toStdString();
    ui::FontFacts facts;
};

// One row of the table below. beforeWrite alters the facts, so that what is written is already out
// of date; afterWrite alters the disk once the facts are written. An empty function is skipped,
// and holds says whether the reader should still accept the file.
struct Change {
    const char* name;
    std::function<void(Kept&)> beforeWrite;
    std::function<void(Kept&)> afterWrite;
    std::string_view asked = kFirstFace;
    bool holds = false;
};

// The first row changes nothing and is the only one that holds. It shows that the refusals in the
// other rows come from their change and not from the setup.
const std::array kChanges = {
    Change{.name = "nothing changed", .beforeWrite = {}, .afterWrite = {}, .holds = true},
    Change{.name = "a configuration file rewritten",
           .beforeWrite = {},
           .afterWrite = [](Kept& kept) { writeFile(kept.watched, "<fontconfig>x</fontconfig>"); }},
    Change{.name = "a configuration file touched",
           .beforeWrite = {},
           .afterWrite =
               [](Kept& kept) {
                   // The first entry is the access time, left alone by UTIME_OMIT, and the second
                   // the modification time. The contents and size stay the same, so only the
                   // file's times can give the change away.
                   const std::array<timespec, 2> times = {timespec{0, UTIME_OMIT}, {1234567890, 0}};
                   QCOMPARE(utimensat(AT_FDCWD, kept.watched.c_str(), times.data(), 0), 0);
               }},
    Change{.name = "a configuration file where there was none",
           .beforeWrite = {},
           .afterWrite =
               [](Kept& kept) {
                   // Kept names this path inside a folder that is not there either, so the folder
                   // has to be made before the file can be written.
                   QVERIFY(QDir().mkpath(QFileInfo(QString::fromStdString(kept.absent)).path()));
                   writeFile(kept.absent, "<fontconfig/>");
               }},
    Change{.name = "the bold file replaced",
           .beforeWrite = {},
           .afterWrite =
               [](Kept& kept) {
                   // Written beside the old file and renamed over it, so the path stays the same
                   // while a different file stands behind it. The size differs too: 12 bytes in
                   // place of 6.
                   const std::string other = kept.bold + ".new";
                   writeFile(other, "another font");
                   QCOMPARE(std::rename(other.c_str(), kept.bold.c_str()), 0);
               }},
    Change{.name = "another configuration path",
           .beforeWrite = [](Kept& kept) { kept.facts.environment.front().second = kept.watched; },
           .afterWrite = {}},
    Change{.name = "another desktop",
           .beforeWrite =
               [](Kept& kept) {
                   // Flips the recorded value whatever the session has: a desktop that was set
                   // becomes unset, and one that was unset becomes GNOME. Either way the facts no
                   // longer match the environment the test runs in.
                   for (auto& [name, value] : kept.facts.environment) {
                       if (name == "XDG_CURRENT_DESKTOP")
                           value = value ? std::nullopt : std::optional<std::string>("GNOME");
                   }
               },
           .afterWrite = {}},
    Change{.name = "another version of the libraries",
           .beforeWrite = [](Kept& kept) { kept.facts.versions += " and more"; },
           .afterWrite = {}},
    Change{.name = "another face asked for",
           .beforeWrite = {},
           .afterWrite = {},
           .asked = "DejaVu Sans"},
};

}  // namespace

// The order of the slots matters in one place: initTestCase() runs first and fills measured_,
// which the other cases copy or compare with but do not change.
class StartFontsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void keptFactsAreReadBackOnlyWhileTheyHold_data();
    void keptFactsAreReadBackOnlyWhileTheyHold();
    void bytesThatAreNotKeptFactsAreRejected_data();
    void bytesThatAreNotKeptFactsAreRejected();
    void everyCutShortFileIsRejected();
    void theCacheIsTheUsersOwn_data();
    void theCacheIsTheUsersOwn();
    void aRememberedStartDrawsAsAMeasuredOne_data();
    void aRememberedStartDrawsAsAMeasuredOne();
    void factsThatNoLongerHoldAreSettledOnceShown_data();
    void factsThatNoLongerHoldAreSettledOnceShown();
    void aStartWithoutFactsKeepsThemForTheNext();
    void theFactsAreSettledAfterTheFirstFrame();

  private:
    ui::FontFacts measured_;
};

// A skip here skips the whole class. The cases below count on it, as they use the rendering
// without checking that there is one.
void StartFontsTest::initTestCase() {
    measured_ = measuredFacts();
    if (measured_.face.empty() || !measured_.rendering) {
        QSKIP("the font table's first face has no bold file here");
    }
}

void StartFontsTest::keptFactsAreReadBackOnlyWhileTheyHold_data() {
    QTest::addColumn<int>("change");
    // The row number is the test data, as a Change holds functions; the case looks the row up
    // again in the table.
    for (int i = 0; i < int(kChanges.size()); ++i) QTest::newRow(kChanges[i].name) << i;
}

void StartFontsTest::keptFactsAreReadBackOnlyWhileTheyHold() {
    QFETCH(int, change);
    const Change& row = kChanges.at(std::size_t(change));
    Kept kept;
    writeFile(kept.watched, "<fontconfig/>");
    writeFile(kept.bold, "a font");
    // Starts from real facts, then adds two files to watch and swaps the bold file for one in the
    // temporary folder, so that the changes never touch an installed font. The watched file exists
    // when its state is taken and the absent one does not; both states are part of what must hold.
    kept.facts = measured_;
    kept.facts.files.push_back(ui::stateOf(kept.watched));
    kept.facts.files.push_back(ui::stateOf(kept.absent));
    kept.facts.boldFile = ui::stateOf(kept.bold);
    if (row.beforeWrite) row.beforeWrite(kept);
    QVERIFY(ui::writeFontCache(kept.path, kept.facts));
    if (row.afterWrite) row.afterWrite(kept);
    // The checks inside writeFile() and the rows' functions leave only those functions. Without
    // this line a change that failed to happen would be judged as if it had.
    if (QTest::currentTestFailed()) return;

    const auto read = ui::readFontCache(kept.path, row.asked);
    QCOMPARE(read.has_value(), row.holds);
    if (read) QVERIFY(*read == kept.facts);
}

void StartFontsTest::bytesThatAreNotKeptFactsAreRejected_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = QByteArray::fromStdString(ui::encodeFontFacts(measured_));
    // The undamaged bytes must decode, or every rejection below would prove nothing.
    QVERIFY(ui::decodeFontFacts(good.toStdString()).has_value());
    // Replaces the first place where `from` occurs. A missing text ends the program, because
    // otherwise the row would test undamaged bytes, or a changed format would go unnoticed.
    const auto replaced = [&](const char* from, const char* to) {
        QByteArray bytes = good;
        const qsizetype at = bytes.indexOf(from);
        if (at < 0) qFatal("no %s in the kept facts", from);
        return bytes.replace(at, qsizetype(qstrlen(from)), to);
    };
    // The 1 added steps over the line break, so each position is the start of a "page" line and
    // the next search finds the following one. The measured face must have at least three page
    // lines for the swap.
    const qsizetype firstPage = good.indexOf("\npage ") + 1;
    const qsizetype secondPage = good.indexOf("\npage ", firstPage) + 1;
    const qsizetype thirdPage = good.indexOf("\npage ", secondPage) + 1;
    QByteArray swapped = good;
    // Lines one and two trade places: the stretch up to the third page is replaced by the second
    // line followed by the first. Each line stays valid in itself and only the order is wrong.
    swapped.replace(
        firstPage, thirdPage - firstPage,
        good.mid(secondPage, thirdPage - secondPage) + good.mid(firstPage, secondPage - firstPage));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another format") << replaced("quorvane-font-facts 1", "quorvane-font-facts 2");
    QTest::newRow("a line after the end") << good + "end\n";
    QTest::newRow("no line break at the end") << good.chopped(1);
    QTest::newRow("a letter in a number") << replaced("\npage 0 ", "\npage 0x ");
    QTest::newRow("a negative page") << replaced("\npage 0 ", "\npage -256 ");
    QTest::newRow("a page off its boundary") << replaced("\npage 0 ", "\npage 1 ");
    QTest::newRow("pages out of order") << swapped;
    QTest::newRow("a space at the end of a line") << replaced("\nbold", " \nbold");
    QTest::newRow("a broken escape") << replaced("%20", "%G0");
    QTest::newRow("an escape cut short") << replaced(" =Qt%206", " =Qt%2");
    QTest::newRow("a text without its mark") << replaced("versions =", "versions ");
    QTest::newRow("a line out of place") << replaced("\npage ", "\nfile =/x absent\npage ");
    QTest::newRow("no face") << replaced("\nface ", "\nfaces ");
    QTest::newRow("a bold file that was not there")
        << replaced("\nrendering", " absent\nrendering");
    // Cuts from the last space before the closing "end" line up to that line, which removes the
    // last value of the line above it.
    QByteArray settingMissing = good;
    const qsizetype end = good.lastIndexOf("\nend\n");
    settingMissing.remove(good.lastIndexOf(' ', end), end - good.lastIndexOf(' ', end));
    QTest::newRow("a setting missing") << settingMissing;
    QTest::newRow("settings and none") << replaced("\nrendering ", "\nrendering - ");
    QTest::newRow("a double space") << replaced("\nversions =", "\nversions  =");
    // The settings line, written anew: hint style, autohint, LCD filter, antialiasing,
    // subpixel order, glyph format.
    const auto withSettings = [&](const char* settings) {
        // Swaps everything between "rendering " and the next line break for the given text and
        // leaves the rest of the bytes as they were.
        QByteArray bytes = good;
        const qsizetype from = bytes.indexOf("\nrendering ") + qstrlen("\nrendering ");
        return bytes.replace(from, bytes.indexOf('\n', from) - from, settings);
    };
    // The highest accepted values decode together, so the rows below mark the limits: hint style 3
    // passes and 4 does not, subpixel order 4 passes and 5 does not. The LCD filter is not a plain
    // range, as 16 passes and 4 does not.
    QVERIFY(ui::decodeFontFacts(withSettings("3 1 16 1 4 4").toStdString()).has_value());
    QTest::newRow("a hint style beyond full") << withSettings("4 0 1 1 0 2");
    QTest::newRow("a negative hint style") << withSettings("-1 0 1 1 0 2");
    QTest::newRow("autohinting neither on nor off") << withSettings("1 2 1 1 0 2");
    QTest::newRow("antialiasing neither on nor off") << withSettings("1 0 1 7 0 2");
    QTest::newRow("an LCD filter FreeType has no name for") << withSettings("1 0 4 1 0 2");
    QTest::newRow("a subpixel order beyond the last") << withSettings("1 0 1 1 5 2");
    QTest::newRow("a glyph format beyond the last") << withSettings("1 0 1 1 0 5");
    QTest::newRow("a NUL byte") << replaced("\nface =", QByteArray("\nface\0=", 7).constData());
}

// Tried twice, on the bytes alone and through a file, so that the reader is shown to refuse what
// the decoder refuses.
void StartFontsTest::bytesThatAreNotKeptFactsAreRejected() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!ui::decodeFontFacts(bytes.toStdString()).has_value());
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("fonts")).toStdString();
    writeFile(path, bytes);
    QVERIFY(!ui::readFontCache(path, kFirstFace).has_value());
}

// A file cut anywhere, as by a full disc or a reader that came early, is never taken.
void StartFontsTest::everyCutShortFileIsRejected() {
    const std::string whole = ui::encodeFontFacts(measured_);
    const auto decoded = ui::decodeFontFacts(whole);
    QVERIFY(decoded && *decoded == measured_);
    // Runs from nothing to one byte short of the whole. The last round lacks only the final line
    // break, so even that much must be refused.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        if (ui::decodeFontFacts(std::string_view(whole).substr(0, length))) {
            QFAIL(qPrintable(
                QStringLiteral("taken at %1 of %2 bytes").arg(length).arg(whole.size())));
        }
    }
}

void StartFontsTest::theCacheIsTheUsersOwn_data() {
    QTest::addColumn<QByteArray>("cacheHome");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("path");
    QTest::newRow("the cache folder named")
        << QByteArray("/c") << QByteArray("/h") << QStringLiteral("/c/quorvane-calculator/fonts");
    QTest::newRow("under home") << QByteArray() << QByteArray("/h")
                                << QStringLiteral("/h/.cache/quorvane-calculator/fonts");
    QTest::newRow("a relative cache folder is not one")
        << QByteArray("c") << QByteArray("/h")
        << QStringLiteral("/h/.cache/quorvane-calculator/fonts");
    QTest::newRow("nowhere") << QByteArray() << QByteArray() << QString();
}

void StartFontsTest::theCacheIsTheUsersOwn() {
    QFETCH(QByteArray, cacheHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, path);
    // Both objects are made even when the variable is to be missing, because they remember the old
    // value. The unsetenv() calls below then take the variable away, and the destructors still
    // restore it.
    const Variable cache("XDG_CACHE_HOME", cacheHome.constData());
    const Variable user("HOME", home.constData());
    if (cacheHome.isEmpty()) unsetenv("XDG_CACHE_HOME");
    if (home.isEmpty()) unsetenv("HOME");
    QCOMPARE(QString::fromStdString(ui::fontCachePath()), path);
    // Where the folder cannot be made, nothing is kept, and nothing breaks.
    QVERIFY(!ui::writeFontCache("/dev/null/quorvane-calculator/fonts", measured_));
}

void StartFontsTest::aRememberedStartDrawsAsAMeasuredOne_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << QString();
    QTest::newRow("long number") << QStringLiteral("-1,23456789012345E+308");
}

void StartFontsTest::aRememberedStartDrawsAsAMeasuredOne() {
    QFETCH(QString, text);
    // Encoded and decoded first, so that the window is drawn from what a cache file can carry and
    // not from the facts in memory.
    const auto kept = ui::decodeFontFacts(ui::encodeFontFacts(measured_));
    QVERIFY(kept);
    const ui::StartFonts remembered = rememberedStart(*kept);
    ui::Calculator fromFacts(remembered.face, nullptr, nullptr, remembered.rendering());
    ui::Calculator measured(ui::FaceCoverage::of(kFirstFace));
    if (!text.isEmpty()) {
        fromFacts.SetReadoutText(text.toStdString());
        measured.SetReadoutText(text.toStdString());
    }
    const QImage drawn = shown(fromFacts);
    // Two null pictures would compare equal, so the first is checked before the comparison.
    QVERIFY(!drawn.isNull());
    QCOMPARE(drawn, shown(measured));
}

void StartFontsTest::factsThatNoLongerHoldAreSettledOnceShown_data() {
    QTest::addColumn<int>("change");
    // looksOther says whether the stale window differs in pixels before settling; drawnAgain is
    // what settleStartFonts() should return. They part in the row without digits, where the font
    // changes but the picture does not.
    QTest::addColumn<bool>("looksOther");
    QTest::addColumn<bool>("drawnAgain");
    QTest::newRow("as they are") << 0 << false << false;
    QTest::newRow("a file they hold for changed") << 1 << false << false;
    // The font table's list then, which draws the same pixels.
    QTest::newRow("no digits in the face") << 2 << false << true;
    QTest::newRow("drawn without antialiasing") << 3 << true << true;
    QTest::newRow("hinted otherwise") << 4 << true << true;
}

// A start that went by facts that were wrong (the face's fonts or the desktop's settings
// changed in a way no file showed) draws what a measured start draws, once settled, and
// keeps the facts as they are now.
void StartFontsTest::factsThatNoLongerHoldAreSettledOnceShown() {
    QFETCH(int, change);
    QFETCH(bool, looksOther);
    QFETCH(bool, drawnAgain);
    ui::FontFacts stale = measured_;
    auto& rendering = *stale.rendering;
    switch (change) {
        case 1:
            // The state of a missing file is recorded and then marked as existing, so the facts
            // disagree with the disk while everything about the font stays right.
            stale.files.push_back(ui::stateOf("/nonexistent/fonts.conf"));
            stale.files.back().exists = true;
            break;
        case 2:
            for (ui::FaceCoverage::Page& page : stale.pages) {
                // The digits are code points 48 to 57, within the cleared word when a word holds
                // 32 of them, 32 to 63 for word 1.
                if (page.first == 0) page.bits[1] = 0;  // '0' to '9' among them
            }
            break;
        case 3:
            rendering.antialias = false;
            rendering.glyphFormat = 1;  // monochrome
            break;
        case 4:
            // Picks a style that differs from the measured one whatever that is: 0 becomes 3, and
            // 1, 2 or 3 becomes 0.
            rendering.hintStyle = rendering.hintStyle == 0 ? 3 : 0;  // full, or none
            break;
        default:
            break;
    }
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("fonts")).toStdString();
    const ui::StartFonts used = rememberedStart(stale);
    ui::Calculator window(used.face, nullptr, nullptr, used.rendering());
    ui::Calculator measured(ui::FaceCoverage::of(kFirstFace));
    // The reference picture comes from a window with freshly measured fonts, which settling the
    // other window does not touch.
    const QImage right = shown(measured);
    QCOMPARE(shown(window) != right, looksOther);
    QCOMPARE(window.font().families() != measured.font().families(), change == 2);

    QCOMPARE(ui::settleStartFonts(window, used, path, ui::learnFontsNow(used)), drawnAgain);
    QCOMPARE(shown(window), right);
    QCOMPARE(window.font().families(), measured.font().families());
    // The folder is new, so a file can be there only if settling wrote it. What it holds must be
    // the fresh facts and not the stale ones the window started from.
    const auto kept = ui::readFontCache(path, kFirstFace);
    // Kept again only where they were not right; as they are, nothing is written.
    QCOMPARE(kept.has_value(), change != 0);
    if (kept) QVERIFY(*kept == measured_);
}

void StartFontsTest::aStartWithoutFactsKeepsThemForTheNext() {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("cache/fonts")).toStdString();
    const ui::StartFonts first = ui::startFonts(kFirstFace, path);
    QVERIFY(!first.remembered);
    ui::Calculator window(first.face);
    // False, as the window was already drawn from a measurement and needs no second drawing. The
    // facts are written all the same, which the second start shows.
    QVERIFY(!ui::settleStartFonts(window, first, path, ui::learnFontsNow(first)));

    const ui::StartFonts next = ui::startFonts(kFirstFace, path);
    QVERIFY(next.remembered);
    QVERIFY(*next.remembered == measured_);
    QVERIFY(next.face.pages() == first.face.pages());
    QCOMPARE(next.face.boldFile(), first.face.boldFile());
    QCOMPARE(next.face.boldFont(), first.face.boldFont());
}

// The window's first paint is not held up by fontconfig: the facts are learnt and kept once
// it is done.
void StartFontsTest::theFactsAreSettledAfterTheFirstFrame() {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("fonts")).toStdString();
    const QFileInfo kept(QString::fromStdString(path));
    ui::Calculator window(ui::FaceCoverage::of(kFirstFace));
    // Called before the window is shown. The events handled next must not write the file, since no
    // frame has been painted yet.
    ui::settleStartFontsAfterFirstFrame(window, ui::startFonts(kFirstFace, path), path);
    QCoreApplication::processEvents();
    QVERIFY(!kept.exists());
    QVERIFY(showAndActivate(window));
    // Waits with the event loop running and asks the disk anew each time. The object above may
    // keep the answer it gave before the file was there, so only its path is used.
    QTRY_VERIFY(QFileInfo::exists(kept.filePath()));
}

QUORVANE_WINDOW_TEST_MAIN(StartFontsTest)
#include "tst_start_fonts.moc"
