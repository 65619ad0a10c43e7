#include "calculator_window.hpp"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <array>

#include "about_window.hpp"
#include "announcement.hpp"
#include "dialog_placement.hpp"
#include "framed_window.hpp"
#include "layout.hpp"
#include "look.hpp"
#include "pictures.hpp"
#include "platform/numeric_locale.hpp"
#include "readout_label.hpp"
#include "window_policy.hpp"
#include "x11/window_hints.hpp"

namespace ui {

namespace {

// Every character the window draws in its fonts: the captions, and what the readout can show,
// which is plain ASCII (digits, sign, exponent, "inf") and the locale's separator.
[[nodiscard]] QString drawnCharacters(std::string_view separator) {
    QString drawn;
    for (char c = ' '; c <= '~'; ++c) drawn += QLatin1Char(c);
    for (const calc::KeySpec& key : calc::kKeypad) drawn += toQString(key.caption);
    return drawn + toQString(separator);
}

// A key whose caption comes from the quick text where it can. The look asks for it where
// the style would draw the caption, as Fusion does: centred, not shifted when pressed.
class KeyButton final : public QPushButton, public OwnCaption {
  public:
    // `quick` is the window's, which it may settle again once shown.
    KeyButton(const QString& caption, QWidget* parent, const std::optional<QuickText>& quick)
        : QPushButton(caption, parent), quick_(quick) {}

    [[nodiscard]] bool drawCaption(QPainter& painter,
                                   const QStyleOptionButton& label) const override {
        if (!quick_ || !label.icon.isNull() || !quick_->canDraw(*this, font(), label.text)) {
            return false;
        }
        const QPen pen = painter.pen();
        painter.setPen(label.palette.color(QPalette::ButtonText));
        quick_->draw(painter, font(), label.rect, Qt::AlignCenter, label.text);
        painter.setPen(pen);
        return true;
    }

  private:
    const std::optional<QuickText>& quick_;
};

}  // namespace

Calculator::Calculator(const FaceCoverage& firstFace, QWidget* parent, QScreen* screen,
                       const std::optional<FontRendering>& rendering)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Calculator"));
    setAccessibleName(toQString(kCalculatorAccessibleName));
    const FramedWindow framed = frameWindow(*this, calc::kCalculatorClient, kMainPicture, screen);
    keeper_ = framed.keeper;
    QWidget* area = framed.clientArea;
    setWindowIcon(QIcon(QPixmap::fromImage(toImage(kIcon))));

    Readout = new ReadoutLabel(area);
    useFonts(firstFace, rendering);
    Readout->setObjectName(toQString(kReadout.controlName));
    Readout->setGeometry(toPixels(kReadout.rect));
    Readout->setText(toQString(kReadout.text));
    Readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = Readout->palette();
    palette.setColor(QPalette::WindowText, colourFromBgr(kReadout.colour));
    Readout->setPalette(palette);
    Readout->setToolTip(toQString(kReadoutToolTip));
    announcement_ = new AnnouncementBar(area);

    std::array<QPushButton*, calc::kKeypad.size()> byFocus{};
    for (const calc::KeySpec& key : calc::kKeypad) {
        QPushButton* button = addKey(key, area);
        connectKey(key, button);
        byFocus.at(static_cast<std::size_t>(key.focus)) = button;
    }
    for (std::size_t place = 1; place < byFocus.size(); ++place) {
        setTabOrder(byFocus[place - 1], byFocus[place]);
    }
    byFocus.front()->setFocus();

    calc::Form_Load(state_, *this);

    x11::setEmptyNativeTitle(*this);
    x11::keepOutOfTaskbar(*this);
}

void Calculator::useFonts(const FaceCoverage& firstFace,
                          const std::optional<FontRendering>& rendering) {
    // The keys' and the readout's fonts start with the same face, so one measure decides both.
    static_assert(kCalculatorFont.faces.front() == kReadout.font.faces.front());
    const Faces faces =
        firstFace.covers(kCalculatorFont.faces.front(), drawnCharacters(DecimalSeparator()))
            ? Faces::FirstOnly
            : Faces::Listed;
    quick_.reset();
    if (faces == Faces::FirstOnly) quick_ = QuickText::load(firstFace, rendering);
    setFont(makeFont(kCalculatorFont, faces));
    Readout->setFont(makeFont(kReadout.font, faces));
    Readout->setQuickText(quickText());
}

void Calculator::takeFonts(const FaceCoverage& firstFace) {
    useFonts(firstFace, std::nullopt);
    update();
}

std::optional<FontRendering> Calculator::keysRendering() const {
    return quick_ ? renderingOf(quick_->font()) : std::nullopt;
}

QPushButton* Calculator::addKey(const calc::KeySpec& key, QWidget* area) {
    auto* button = new KeyButton(toQString(key.caption), area, quick_);
    button->setObjectName(toQString(key.controlName));
    button->setGeometry(toPixels(key.rect));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setAccessibleName(toQString(key.accessibleName));
    return button;
}

// A calculator key takes the engine's one road, the same the key player and the tests take:
// calc::pressKey runs Number_Click, Operator_Click, Decimal_Click, Percent_Click, Cancel_Click
// or CancelEntry_Click as the key's row says. "Über" and "Beenden" are the window's own. The
// digits and the operators also form the two button arrays whose captions the engine reads.
void Calculator::connectKey(const calc::KeySpec& key, QPushButton* button) {
    if (key.group == calc::KeyGroup::Number) Number.addButton(button, key.index);
    if (key.group == calc::KeyGroup::Operator) Operator.addButton(button, key.index);
    if (key.group == calc::KeyGroup::Info) {
        connect(button, &QPushButton::clicked, this, &Calculator::Info_Click);
    } else if (key.group == calc::KeyGroup::Quit) {
        connect(button, &QPushButton::clicked, this, &Calculator::BeendenButn_Click);
    } else {
        connect(button, &QPushButton::clicked, this,
                [this, key] { calc::pressKey(state_, *this, key); });
    }
}

std::string Calculator::ReadoutText() const { return Readout->text().toStdString(); }

// The label's text is its accessible name, as long as it has no name of its own. A screen
// reader speaks only the focused object's name changes, so each new text is announced too,
// once the window is shown (the start text comes with the window). The engine writes only a
// text that changed, so a key that leaves the readout alone stays silent.
void Calculator::SetReadoutText(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    Readout->setText(shown);
    if (isVisible()) announcement_->announce(shown);
}

std::string Calculator::NumberCaption(std::int16_t index) const {
    const QAbstractButton* button = Number.button(index);
    return button != nullptr ? button->text().toStdString() : std::string();
}

std::string Calculator::OperatorCaption(std::int16_t index) const {
    const QAbstractButton* button = Operator.button(index);
    return button != nullptr ? button->text().toStdString() : std::string();
}

void Calculator::ShowWarning(std::string_view text, std::string_view title) {
    QMessageBox box(QMessageBox::Warning, toQString(title), toQString(text), QMessageBox::Ok, this);
    // In this order: the policy's filter, installed last, runs first as the box is shown, so
    // that the hints which decide the box's frame are written before the frame is asked for.
    centreOverParent(box);
    keepOnScreen(box);
    execFromFocus(box);
}

void Calculator::KeyRefused() {
    QApplication::beep();
    announcement_->announce(toQString(kRefusedKeyAnnouncement));
}

// The C library's numeric locale, which Qt leaves as the user set it.
std::string Calculator::DecimalSeparator() const { return platform::decimalSeparator(); }

void Calculator::paintEvent(QPaintEvent* /*event*/) { paintBorder(*this); }

void Calculator::Info_Click() {
    frmInfo about(screen());
    execFromFocus(about);
}

// Closing the last window ends the event loop, so the program ends here as on any close
// request from the platform.
void Calculator::BeendenButn_Click() { close(); }

}  // namespace ui
