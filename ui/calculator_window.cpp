#include "calculator_window.hpp"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <array>

#include "about_window.hpp"
#include "announcement.hpp"
#include "framed_window.hpp"
#include "layout.hpp"
#include "pictures.hpp"
#include "platform/numeric_locale.hpp"
#include "readout_label.hpp"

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

// A key whose caption comes from the quick text where it can, in the style's place for it.
class KeyButton final : public QPushButton {
  public:
    KeyButton(const QString& caption, QWidget* parent, const QuickText* quick)
        : QPushButton(caption, parent), quick_(quick) {}

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (quick_ == nullptr || !quick_->canDraw(*this, font(), text())) {
            QPushButton::paintEvent(event);
            return;
        }
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_PushButton, option);
        painter.setPen(option.palette.color(QPalette::ButtonText));
        quick_->draw(painter, font(),
                     style()->subElementRect(QStyle::SE_PushButtonContents, &option, this),
                     Qt::AlignCenter, caption);
    }

  private:
    const QuickText* quick_;
};

}  // namespace

Calculator::Calculator(const FaceCoverage& firstFace, QWidget* parent, QScreen* screen)
    : QWidget(parent) {
    const QString drawn = drawnCharacters(DecimalSeparator());
    const auto facesFor = [&](const FontSpec& font) {
        return firstFace.covers(font.faces.front(), drawn) ? Faces::FirstOnly : Faces::Listed;
    };
    const Faces keyFaces = facesFor(kCalculatorFont);
    const Faces readoutFaces = facesFor(kReadout.font);
    // Loading the face's file is only worth it where both fonts name the face alone.
    if (keyFaces == Faces::FirstOnly && readoutFaces == Faces::FirstOnly) {
        quick_ = QuickText::load(firstFace);
    }
    setObjectName(QStringLiteral("Calculator"));
    setAccessibleName(toQString(ui::accessibleName("Calculator")));
    QWidget* area = frameWindow(*this, calc::kCalculatorClient, kMainPicture, screen);
    setWindowIcon(QIcon(QPixmap::fromImage(toImage(kIcon))));
    setFont(makeFont(kCalculatorFont, keyFaces));

    Readout = new ReadoutLabel(area, quickText());
    Readout->setObjectName(toQString(kReadout.controlName));
    Readout->setGeometry(toPixels(kReadout.rect));
    Readout->setText(toQString(kReadout.text));
    Readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Readout->setFont(makeFont(kReadout.font, readoutFaces));
    QPalette palette = Readout->palette();
    palette.setColor(QPalette::WindowText, colourFromBgr(kReadout.colour));
    Readout->setPalette(palette);
    Readout->setToolTip(toQString(kReadoutToolTip));
    announcement_ = new AnnouncementBar(area);

    connect(&Number, &QButtonGroup::idClicked, this,
            [this](int id) { Number_Click(static_cast<std::int16_t>(id)); });
    connect(&Operator, &QButtonGroup::idClicked, this,
            [this](int id) { Operator_Click(static_cast<std::int16_t>(id)); });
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

    setEmptyNativeTitle(*this);
    keepOutOfTaskbar(*this);
}

QPushButton* Calculator::addKey(const calc::KeySpec& key, QWidget* area) {
    auto* button = new KeyButton(toQString(key.caption), area, quickText());
    button->setObjectName(toQString(key.controlName));
    button->setGeometry(toPixels(key.rect));
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setAccessibleName(toQString(ui::accessibleName(key.controlName)));
    return button;
}

void Calculator::connectKey(const calc::KeySpec& key, QPushButton* button) {
    switch (key.group) {
        case calc::KeyGroup::Number:
            Number.addButton(button, key.index);
            break;
        case calc::KeyGroup::Operator:
            Operator.addButton(button, key.index);
            break;
        case calc::KeyGroup::Decimal:
            connect(button, &QPushButton::clicked, this, &Calculator::Decimal_Click);
            break;
        case calc::KeyGroup::Percent:
            connect(button, &QPushButton::clicked, this, &Calculator::Percent_Click);
            break;
        case calc::KeyGroup::Cancel:
            connect(button, &QPushButton::clicked, this, &Calculator::Cancel_Click);
            break;
        case calc::KeyGroup::CancelEntry:
            connect(button, &QPushButton::clicked, this, &Calculator::CancelEntry_Click);
            break;
        case calc::KeyGroup::Info:
            connect(button, &QPushButton::clicked, this, &Calculator::Info_Click);
            break;
        case calc::KeyGroup::Quit:
            connect(button, &QPushButton::clicked, this, &Calculator::BeendenButn_Click);
            break;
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
    centreOverParent(box);
    execFromFocus(box);
}

void Calculator::KeyRefused() {
    QApplication::beep();
    announcement_->announce(toQString(kRefusedKeyAnnouncement));
}

// The C library's numeric locale, which Qt leaves as the user set it.
std::string Calculator::DecimalSeparator() const { return platform::decimalSeparator(); }

void Calculator::paintEvent(QPaintEvent* /*event*/) { paintBorder(*this); }

// Every calculator key takes the engine's one road, the same the key player and the tests
// take; the handlers only say which key of the table was pressed.
void Calculator::press(calc::KeyGroup group, std::int16_t index) {
    if (const auto key = calc::keyInGroup(group, index)) calc::pressKey(state_, *this, *key);
}

void Calculator::Number_Click(std::int16_t Index) { press(calc::KeyGroup::Number, Index); }
void Calculator::Operator_Click(std::int16_t Index) { press(calc::KeyGroup::Operator, Index); }
void Calculator::Decimal_Click() { press(calc::KeyGroup::Decimal); }
void Calculator::Percent_Click() { press(calc::KeyGroup::Percent); }
void Calculator::Cancel_Click() { press(calc::KeyGroup::Cancel); }
void Calculator::CancelEntry_Click() { press(calc::KeyGroup::CancelEntry); }

void Calculator::Info_Click() {
    frmInfo about(screen());
    execFromFocus(about);
}

// Closing the last window ends the event loop, so the program ends here as on any close
// request from the platform.
void Calculator::BeendenButn_Click() { close(); }

}  // namespace ui
