#include "about_window.hpp"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "framed_window.hpp"
#include "layout.hpp"
#include "pictures.hpp"
#include "x11/window_hints.hpp"

namespace ui {

// No parent: a window transient for the calculator would be left out of the taskbar, and
// this one is listed there. It runs application-modally all the same.
frmInfo::frmInfo(QScreen* screen) {
    setObjectName(QStringLiteral("frmInfo"));
    setAccessibleName(toQString(kAboutAccessibleName));
    const FramedWindow framed = frameWindow(*this, kAboutClient, kAboutPicture, screen);
    keeper_ = framed.keeper;
    QWidget* area = framed.clientArea;

    QStringList texts;
    for (const LabelSpec& row : kAboutLabels) {
        auto* label = new QLabel(toQString(row.text), area);
        label->setObjectName(toQString(row.controlName));
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(toPixels(row.rect));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setFont(makeFont(row.font));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colourFromBgr(row.colour));
        label->setPalette(palette);
        // The labels are the window's own text, told as its description below: a screen
        // reader reads a window's loose labels only from three words up and drops those
        // its name contains, which would leave out all but the invitation.
        label->setBuddy(this);
        texts.append(label->text());
    }
    setAccessibleDescription(texts.join(QStringLiteral(". ")));

    auto* ok = new QPushButton(toQString(kOkButton.caption), area);
    ok->setObjectName(toQString(kOkButton.controlName));
    ok->setGeometry(toPixels(kOkButton.rect));
    ok->setAutoDefault(false);
    ok->setDefault(false);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &frmInfo::OKButn_Click);

    x11::setEmptyNativeTitle(*this);
}

void frmInfo::paintEvent(QPaintEvent* /*event*/) { paintBorder(*this); }

void frmInfo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmInfo::OKButn_Click() { accept(); }

}  // namespace ui
