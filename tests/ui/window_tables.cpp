#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <cstdio>

#include "layout.hpp"
#include "look.hpp"
#include "window_policy.hpp"

// Prints, as one JSON object, what the end-to-end tests check the windows against: the
// accessible name of each control and of the two windows, the About window's texts in their
// order, the readout's tooltip, what a refused key announces, the focus frame's outer band, the
// windows' border width, the look's button face, which shows where a window is larger than
// its picture, and how long the windows bear with a window manager that acts against their
// hints.
// Tests outside C++ read these from here, as the windows are built from the same tables.
int main(int argc, char* argv[]) {
    // The look as the program installs it, with no desktop's settings, on no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setDesktopSettingsAware(false);
    QApplication app(argc, argv);
    ui::installLook();
    const QColor face = QApplication::palette().color(QPalette::Button);
    QJsonObject names{{QStringLiteral("Calculator"), ui::toQString(ui::kCalculatorAccessibleName)},
                      {QStringLiteral("frmInfo"), ui::toQString(ui::kAboutAccessibleName)}};
    for (const calc::KeySpec& key : calc::kKeypad) {
        names.insert(ui::toQString(key.controlName), ui::toQString(key.accessibleName));
    }
    QJsonArray about;
    for (const ui::LabelSpec& label : ui::kAboutLabels) about.append(ui::toQString(label.text));
    const QColor outer = ui::colourFromBgr(ui::kFocusFrame.outer);
    const QJsonObject focusFrame{
        {QStringLiteral("outer"), QJsonArray{outer.red(), outer.green(), outer.blue()}},
        {QStringLiteral("outerPixels"), ui::kFocusFrame.outerPixels}};
    const QJsonObject all{
        {QStringLiteral("accessibleNames"), names},
        {QStringLiteral("aboutTexts"), about},
        {QStringLiteral("readoutToolTip"), ui::toQString(ui::kReadoutToolTip)},
        {QStringLiteral("refusedKeyAnnouncement"), ui::toQString(ui::kRefusedKeyAnnouncement)},
        {QStringLiteral("focusFrame"), focusFrame},
        {QStringLiteral("borderPixels"), ui::kBorderPixels},
        {QStringLiteral("buttonFace"), QJsonArray{face.red(), face.green(), face.blue()}},
        {QStringLiteral("timings"),
         QJsonObject{{QStringLiteral("moveSettleMilliseconds"),
                      qint64{ui::kPolicyTimings.movesSettle.count()}},
                     {QStringLiteral("moveInsistMilliseconds"),
                      qint64{ui::kPolicyTimings.moveInsisted.count()}},
                     {QStringLiteral("stateInsistMilliseconds"),
                      qint64{ui::kPolicyTimings.stateInsisted.count()}},
                     {QStringLiteral("screensSettleMilliseconds"),
                      qint64{ui::kPolicyTimings.screensSettle.count()}},
                     {QStringLiteral("activationRefusedMilliseconds"),
                      qint64{ui::kPolicyTimings.activationRefused.count()}},
                     {QStringLiteral("focusInsistMilliseconds"),
                      qint64{ui::kPolicyTimings.focusInsisted.count()}}}}};
    const QByteArray json = QJsonDocument(all).toJson(QJsonDocument::Indented);
    return std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout) ==
                   static_cast<std::size_t>(json.size())
               ? 0
               : 1;
}
