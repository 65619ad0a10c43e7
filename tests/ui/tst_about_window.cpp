/*
 * Tests the About window both as it stands and as it behaves when opened from the calculator.
 * Layout tests build ui::frmInfo directly and compare it with the tables, without showing it.
 * Behaviour tests register a callback with whenModalOpens() before clicking the key, because the
 * callback has to do its work, and close the window, before clickKey() returns. What it sees is
 * kept in locals or in AboutSeen and checked afterwards.
 */
#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>

#include "about_window.hpp"
#include "window_test_support.hpp"

using namespace ui_test;

namespace {

// Holds plain copies, so the checks do not need the window to be still there. The defaults are the
// failing values: `transient` starts as true because the test wants false, so a callback that
// never ran cannot pass.
struct AboutSeen {
    bool opened = false;
    QString name;
    bool applicationModal = false;
    bool frameless = false;
    QSize size;
    QPoint centre;
    QPoint screenCentre;
    QString focus;
    QStringList texts;
    bool transient = true;
    QString accessibleName;
    QString accessibleDescription;
    QStringList labelsOfTheWindow;  // the labels that tell assistive technology they label it
};

// Opens the About window with a click on "Über", notes what it shows, tries a click on the
// main window, then closes it with a click on OK.
AboutSeen openAboutAndPressOk(ui::Calculator& window, const std::function<void()>& meanwhile) {
    AboutSeen seen;
    // Registered before the click that opens the window. The callback writes to the local `seen`,
    // so it has to be finished when this function returns.
    whenModalOpens(&window, [&](QWidget* about) {
        seen.opened = true;
        seen.name = about->objectName();
        seen.applicationModal = about->windowModality() == Qt::ApplicationModal;
        seen.frameless = about->windowFlags() & Qt::FramelessWindowHint;
        seen.size = about->size();
        seen.centre = about->frameGeometry().center();
        seen.screenCentre = about->screen()->availableGeometry().center();
        // With no focus at all the name is empty, which fails the comparison instead of crashing.
        seen.focus =
            QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        // Name and text together, so that two openings can be compared label by label.
        for (const auto* label : about->findChildren<QLabel*>()) {
            seen.texts.append(label->objectName() + QLatin1Char('=') + label->text());
        }
        // The platform window is there because the dialog is being shown at this point.
        seen.transient = about->windowHandle()->transientParent() != nullptr;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(about);
        seen.accessibleName = accessible->text(QAccessible::Name);
        seen.accessibleDescription = accessible->text(QAccessible::Description);
        // Asks from the label's side and keeps only relations that lead to the window itself; a
        // label tied to some other object does not count.
        for (auto* label : about->findChildren<QLabel*>()) {
            const auto relations =
                QAccessible::queryAccessibleInterface(label)->relations(QAccessible::Labelled);
            for (const auto& [target, relation] : relations) {
                if (target->object() == about) seen.labelsOfTheWindow.append(label->objectName());
            }
        }
        // Must come before the click on OK, as afterwards the window no longer blocks the
        // calculator.
        meanwhile();
        // Clicks at the position from the table, so OK has to be found where the table puts it.
        clickAt(*about, aimAt(ui::kOkButton.rect));
    });
    clickKey(window, "Info");
    return seen;
}

}  // namespace

// Qt Test runs each private slot as a test. Each one builds its own windows, so none depends on
// another having run.
class AboutWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void aboutOpensModallyAndOkClosesIt();
    void labelsAndButtonAreAsTheTableSays();
    void halvoriaStandsOnTwoLinesAndTheOthersOnOne();
    void closeRequestFromThePlatformClosesItAsOkDoes();
    void screenReadersHearItsNameAndAllFourTextsInOrder();
};

void AboutWindowTest::aboutOpensModallyAndOkClosesIt() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    // Leaves a calculation half done, so that the "=" at the end can show that nothing was lost.
    pressKeys(window, {QStringLiteral("1"), QStringLiteral("+"), QStringLiteral("2")});

    // Tries a digit and an operator on the blocked main window. A 9 that got through would be
    // added to the 2 being typed.
    const AboutSeen first = openAboutAndPressOk(window, [&] {
        clickKey(window, "Number9");
        clickKey(window, "Operator4");
    });
    QVERIFY(first.opened);
    QCOMPARE(first.name, QStringLiteral("frmInfo"));
    QVERIFY(first.applicationModal);
    QVERIFY(first.frameless);
    QVERIFY(!first.transient);
    // The border lies on both sides in each direction: with a border of 1 pixel the window would
    // be 394 by 267.
    QCOMPARE(first.size, QSize(392, 265) + QSize(2, 2) * ui::kBorderPixels);
    // Centres are whole pixels, so halving odd sizes can shift them; one pixel off in both
    // directions gives 2 and still passes.
    QVERIFY((first.centre - first.screenCentre).manhattanLength() <= 2);
    QCOMPARE(first.focus, QStringLiteral("OKButn"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // The clicks on the main window while it was open did nothing.
    QCOMPARE(readout(window), QStringLiteral("2,"));

    // A second opening has to look like the first, which shows that closing with OK leaves nothing
    // behind.
    const AboutSeen second = openAboutAndPressOk(window, [] {});
    QVERIFY(second.opened);
    QCOMPARE(second.texts, first.texts);
    QCOMPARE(second.focus, QStringLiteral("OKButn"));
    QCOMPARE(second.centre, first.centre);

    // The calculation goes on where it was.
    pressKeys(window, {QStringLiteral("=")});
    // 1 + 2 gives "3" without a trailing separator, unlike the "2," of a number still being typed.
    QCOMPARE(readout(window), QStringLiteral("3"));
}

// Texts, colours, fonts and label positions are compared with the tables the window is described
// by, while the OK button's place is written out in numbers, so a change to it in the table is
// noticed here.
void AboutWindowTest::labelsAndButtonAreAsTheTableSays() {
    ui::frmInfo about;
    QVERIFY(about.windowTitle().isEmpty());
    QVERIFY(about.windowIcon().isNull());
    const auto* client = about.findChild<QWidget*>(QStringLiteral("ClientArea"));
    // The client area starts inside the border, hence the shift by its width in both directions.
    QCOMPARE(client->geometry(),
             ui::toPixels(ui::kAboutClient).translated(ui::kBorderPixels, ui::kBorderPixels));
    // The loop looks up only the labels in the table; the count catches an extra one. The cast is
    // there because QCOMPARE wants both sides to have the same type.
    QCOMPARE(about.findChildren<QLabel*>().size(), qsizetype(ui::kAboutLabels.size()));
    for (const ui::LabelSpec& row : ui::kAboutLabels) {
        const auto* label = about.findChild<QLabel*>(ui::toQString(row.controlName));
        QVERIFY2(label, row.controlName.data());
        QCOMPARE(label->text(), ui::toQString(row.text));
        QCOMPARE(label->geometry(), ui::toPixels(row.rect));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->palette().color(QPalette::WindowText), ui::colourFromBgr(row.colour));
        QCOMPARE(label->font().pointSizeF(), row.font.points);
        QCOMPARE(label->font().weight(), row.font.weight);
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->frameWidth(), 0);
        // The labels are for display only: they take no focus, their text cannot be selected, and
        // links do not open.
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
        QCOMPARE(label->openExternalLinks(), false);
    }
    const auto buttons = about.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    const QPushButton* ok = buttons.front();
    QCOMPARE(ok->objectName(), ui::toQString(ui::kOkButton.controlName));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(144, 224, 89, 25));
    // A QPushButton inside a QDialog is autoDefault unless that is turned off, so this fails if
    // the setting gets lost.
    QVERIFY(!ok->isDefault());
    QVERIFY(!ok->autoDefault());
    // The dialog's own font, not the calculator's.
    QCOMPARE(ok->font(), QApplication::font(ok));
}

// Measures with the font the label really gets, so the result depends on the fonts of the machine
// as well as on the table.
void AboutWindowTest::halvoriaStandsOnTwoLinesAndTheOthersOnOne() {
    ui::frmInfo about;
    for (const ui::LabelSpec& row : ui::kAboutLabels) {
        const auto* label = about.findChild<QLabel*>(ui::toQString(row.controlName));
        const QFontMetrics metrics(label->font());
        // Wraps within the label's own contents rectangle, as the label has to.
        const QRect wrapped = metrics.boundingRect(
            label->contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, label->text());
        // The height of n lines is not exactly n times the line spacing, so the quotient is
        // rounded: 38 over a spacing of 20 gives 1.9, which counts as 2.
        const int lines = qRound(double(wrapped.height()) / metrics.lineSpacing());
        QCOMPARE(lines, row.controlName == "Halvoria" ? 2 : 1);
        // Text larger than its label would be cut off, even with the right number of lines.
        QVERIFY2(wrapped.height() <= label->height(), row.controlName.data());
        QVERIFY2(wrapped.width() <= label->width(), row.controlName.data());
    }
}

void AboutWindowTest::closeRequestFromThePlatformClosesItAsOkDoes() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    bool opened = false;
    // Starts as true so that the test fails if the callback never runs.
    bool escapeClosedIt = true;
    whenModalOpens(&window, [&](QWidget* about) {
        opened = true;
        // It has no cancel button, so Escape does nothing.
        QTest::keyClick(about->windowHandle(), Qt::Key_Escape);
        // Noted before the close request below, which would hide the window in any case.
        escapeClosedIt = !about->isVisible();
        // Goes through the platform window instead of the OK button, and also ends the modal state
        // so that clickKey() can return.
        about->windowHandle()->close();
    });
    clickKey(window, "Info");
    QVERIFY(opened);
    QVERIFY(!escapeClosedIt);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(window.isVisible());
    // Neither Escape nor the close request may reach the calculator, which still shows its start
    // readout.
    QCOMPARE(readout(window), QStringLiteral("0,"));
}

// A screen reader reads a dialog's loose labels only from three words up and leaves out
// those its name contains; the window's description carries all four texts instead, and
// its labels are marked as its own so they are not read a second time.
void AboutWindowTest::screenReadersHearItsNameAndAllFourTextsInOrder() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    const AboutSeen seen = openAboutAndPressOk(window, [] {});
    QVERIFY(seen.opened);
    QCOMPARE(seen.accessibleName, ui::toQString(ui::kAboutAccessibleName));
    // This is the case in which a screen reader would leave a label out, so the description has to
    // carry its text too.
    QVERIFY(seen.accessibleName.contains(ui::toQString(ui::kAboutLabels[0].text)));
    QStringList texts;
    QStringList labels;
    for (const ui::LabelSpec& row : ui::kAboutLabels) {
        texts.append(ui::toQString(row.text));
        labels.append(ui::toQString(row.controlName));
    }
    // The order is that of the table: texts "A" and "B" would give "A. B".
    QCOMPARE(seen.accessibleDescription, texts.join(QStringLiteral(". ")));
    // Only the set of labels matters here, not the order in which they were found, so both lists
    // are sorted. A label marked twice would still make them differ.
    QStringList marked = seen.labelsOfTheWindow;
    marked.sort();
    labels.sort();
    QCOMPARE(marked, labels);
}

// The moc include after this is needed because the Q_OBJECT class is declared in a source file,
// not in a header.
QUORVANE_WINDOW_TEST_MAIN(AboutWindowTest)
#include "tst_about_window.moc"
