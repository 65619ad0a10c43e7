#pragma once

#include <QButtonGroup>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/calculator.hpp"
#include "engine/keypad.hpp"
#include "face_coverage.hpp"
#include "font_rendering.hpp"
#include "quick_text.hpp"

class QPushButton;

namespace ui {

class AnnouncementBar;
class KeepsWindowInPlace;
class ReadoutLabel;

// The main window: the readout over the keypad. It owns the calculator's state and turns
// each click into exactly one engine operation; the engine reads and writes the readout
// through it, as its CalculatorView.
class Calculator final : public QWidget, public calc::CalculatorView {
    Q_OBJECT
  public:
    // Builds the window hidden and runs Form_Load, so the first frame already shows the
    // start readout. With the coverage of the font table's first face, the window names that
    // face alone if it has every character the window draws, and draws the keys' and the
    // readout's texts straight from its file. It opens centred on `screen`, else on the
    // primary one.
    // With `rendering`, the keys' font is made with those settings (as an earlier start found
    // Qt's for it) instead of asking fontconfig.
    explicit Calculator(const FaceCoverage& firstFace = {}, QWidget* parent = nullptr,
                        QScreen* screen = nullptr,
                        const std::optional<FontRendering>& rendering = std::nullopt);

    // Draws with the fonts that `firstFace` decides, made as Qt makes them: where the start
    // went by an earlier start's facts and they no longer held.
    void takeFonts(const FaceCoverage& firstFace);
    // Qt's rendering of the keys' font where the window draws the keys' captions from the
    // face's file; else none.
    [[nodiscard]] std::optional<FontRendering> keysRendering() const;

    [[nodiscard]] std::string ReadoutText() const override;
    void SetReadoutText(const std::string& text) override;
    [[nodiscard]] std::string NumberCaption(std::int16_t index) const override;
    [[nodiscard]] std::string OperatorCaption(std::int16_t index) const override;
    void ShowWarning(std::string_view text, std::string_view title) override;
    void KeyRefused() override;
    [[nodiscard]] std::string DecimalSeparator() const override;

    // The window's policy: what moves the window for a reason of its own (the screens it
    // stands on changed) does it through this.
    [[nodiscard]] KeepsWindowInPlace& keeper() const { return *keeper_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    [[nodiscard]] const QuickText* quickText() const { return quick_ ? &*quick_ : nullptr; }
    void useFonts(const FaceCoverage& firstFace, const std::optional<FontRendering>& rendering);
    QPushButton* addKey(const calc::KeySpec& key, QWidget* area);
    void connectKey(const calc::KeySpec& key, QPushButton* button);

    void Info_Click();
    void BeendenButn_Click();

    calc::CalculatorState state_;
    KeepsWindowInPlace* keeper_;
    // The keys' and the readout's texts, drawn without Qt's font list where that gives the same
    // pixels (see QuickText).
    std::optional<QuickText> quick_;
    ReadoutLabel* Readout;
    AnnouncementBar* announcement_;
    QButtonGroup Number;
    QButtonGroup Operator;
};

}  // namespace ui
