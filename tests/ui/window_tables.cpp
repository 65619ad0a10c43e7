#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "layout.hpp"
#include "window_timings.hpp"

// Prints, as one JSON object, what the end-to-end tests check the windows against: the
// accessible name of each control and of the two windows, the About window's texts in their
// order, the readout's tooltip, what a refused key announces, the focus frame's outer band and
// the windows' border width, and how long the windows bear with a window manager that acts
// against their hints.
// Tests outside C++ read these from here, as the windows are built from the same tables.
int main() {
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
        {QStringLiteral("timings"),
         QJsonObject{
             {QStringLiteral("moveSettleMilliseconds"), ui::kWindowTimings.moveSettleMilliseconds},
             {QStringLiteral("moveInsistMilliseconds"), ui::kWindowTimings.moveInsistMilliseconds},
             {QStringLiteral("stateInsistMilliseconds"),
              ui::kWindowTimings.stateInsistMilliseconds}}}};
    const QByteArray json = QJsonDocument(all).toJson(QJsonDocument::Indented);
    return std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout) ==
                   static_cast<std::size_t>(json.size())
               ? 0
               : 1;
}
