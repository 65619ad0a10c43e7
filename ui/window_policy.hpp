#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <functional>
#include <optional>

#include "policy_timings.hpp"
#include "x11/window_hints.hpp"

class QDialog;
class QMoveEvent;
class QScreen;
class QWidget;

namespace ui {

// Keeps a window of fixed size where the program put it (its home), in its normal state, and
// with the focus where the user left it:
// - the window manager is told what the window offers (its Motif hints) as it is shown;
// - a window that stays at home asks to be active once its first frame is drawn, unless
//   another program took the focus after it was shown (on X11), and where
//   the window system moves it all the same, it goes back home once the moves have settled,
//   unless a tiling window manager has made it a tile;
// - where the window manager minimises, maximises or fills the screen with it all the same
//   (a pager's request, its window menu), it takes its normal state and size back at once
//   (but for a tile that the window manager calls maximised),
//   and is activated again (or its open modal window) if it had the focus when sent away.
//
// Whatever else changes the window's place (the screens it stands on, say) moves it through
// centreOn() or accepts a new place with setHome(); the program's own moves set the home.
class KeepsWindowInPlace final : public QObject {
  public:
    enum class Home {
        Stays,    // goes back home after a move it did not make itself
        Movable,  // a message box the user may move: only its state is kept
    };
    // `maximisedMeansTiled` tells whether the window manager's maximised state is its tile.
    KeepsWindowInPlace(QWidget& window, Home home, x11::Offer offer,
                       std::function<bool()> maximisedMeansTiled = x11::maximisedMeansTiled);

    // Centres the window on `screen`'s available area, which becomes its home. Before the
    // native window exists: made on one screen and moved to another before it is shown, the
    // window is reported at its frame's origin for a moment under openbox, and the move back
    // would go through the wrong screen's scale.
    void centreOn(QScreen& screen);
    // Takes the window's place, frame included, as its home from now on.
    void setHome(QPoint framePosition);
    [[nodiscard]] QPoint home() const { return home_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void resizeBackOnce();
    [[nodiscard]] bool away() const;
    [[nodiscard]] bool fixedSize() const;
    [[nodiscard]] bool tiled() const;
    [[nodiscard]] bool leftATile(const QEvent* event) const;
    [[nodiscard]] bool hasTheFocus() const;
    void noteMove(const QMoveEvent& event);
    void goBackHome();
    void comeBack();

    QWidget& window_;
    Home homeKind_;
    x11::Offer offer_;
    std::function<bool()> maximisedMeansTiled_;
    QPoint home_;
    QTimer movesSettled_;
    QElapsedTimer lastReturnHome_;
    QElapsedTimer lastComeBack_;
    x11::FocusRequest* focusRequest_ = nullptr;  // the window's child, on X11
    bool activateOnFirstPaint_ = false;
    bool resizeBack_ = false;
    bool focusedWhenSentAway_ = false;
};

// The monitor the user works on: the one under the pointer, at `pointer` in the window
// system's own pixels where that is known, else the primary one.
[[nodiscard]] QScreen& workScreen(std::optional<QPoint> pointer);

// Tells the window manager that `dialog` can be moved and closed, not resized, minimised or
// maximised; where a window manager minimises or maximises it all the same, it comes back at
// once, as the framed windows do.
void keepOnScreen(QDialog& dialog);

// Runs `dialog` modally; once it is closed, the window it was opened from is active again
// with the focus on the button that opened it. Some window managers (openbox) give the focus
// back to no window that stays out of the taskbar.
void execFromFocus(QDialog& dialog);

}  // namespace ui
