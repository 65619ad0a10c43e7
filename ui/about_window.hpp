#pragma once

#include <QDialog>

class QScreen;

namespace ui {

class KeepsWindowInPlace;

// The About window: the program's name, a credit line, an invitation and a web address over
// a picture, and OK. Built afresh for each showing; it holds nothing.
class frmInfo final : public QDialog {
    Q_OBJECT
  public:
    // Centred on `screen`, the main window's, else on the primary one.
    explicit frmInfo(QScreen* screen = nullptr);

    // The window's policy, as the main window's.
    [[nodiscard]] KeepsWindowInPlace& keeper() const { return *keeper_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Escape would close a dialog; this window has no cancel button.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OKButn_Click();

    KeepsWindowInPlace* keeper_;
};

}  // namespace ui
