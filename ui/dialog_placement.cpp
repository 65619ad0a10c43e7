#include "dialog_placement.hpp"

#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QWindow>

#include "x11/frame_reports.hpp"

namespace ui {

namespace {

// Qt places a dialog over its parent before the message box has its final size, and guesses
// the window manager's frame from the size of the window the dialog was put in, which kwin
// sets only after the dialog is first shown. The frame is taken from what the window manager
// reports instead: the frame's centre goes on the parent's frame's centre with the final size
// when the dialog is first shown, and each time the frame is known anew.
class CentresOverParent final : public QObject {
  public:
    explicit CentresOverParent(QWidget& dialog) : QObject(&dialog), dialog_(dialog) {
        dialog.installEventFilter(this);
        // The parent moves only when the program moves it (off a monitor that went) or a
        // window manager does; the dialog goes with it.
        if (QWidget* parent = dialog.parentWidget()) parent->window()->installEventFilter(this);
        x11::reportFrames(dialog, [this](const x11::Frame& frame) {
            frame_ = frame;
            centre();
        });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWindow* window = dialog_.windowHandle();
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            window->installEventFilter(this);
        } else if (watched == &dialog_ && event->type() == QEvent::Resize) {
            // Not while a window manager has resized it (maximised it all the same): again once
            // it is back at its own size.
            if (!event->spontaneous() || dialog_.size() == dialog_.minimumSize()) centre();
        } else if (watched != &dialog_ && watched != window && event->type() == QEvent::Move &&
                   dialog_.isVisible()) {
            centre();
        } else if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
            centre();
            window->removeEventFilter(this);
        }
        return false;
    }

  private:
    void centre() {
        const QWidget* parent = dialog_.parentWidget();
        QWindow* window = dialog_.windowHandle();
        if (parent == nullptr || window == nullptr) return;
        // Placed through its parent's monitor: a dialog that Qt still takes to be on another
        // one (the primary, where it made it) would have its place mapped through that
        // monitor's origin and scale.
        QScreen* screen = parent->window()->windowHandle()->screen();
        if (window->screen() != screen) window->setScreen(screen);
        const QRect frame(QPoint(), dialog_.size().grownBy(frame_.sides));
        QPoint place = parent->window()->windowHandle()->frameGeometry().center() - frame.center();
        if (frame_.placed == x11::Frame::Placed::Window) {
            place += QPoint(frame_.sides.left(), frame_.sides.top());
        }
        // A move of the frame asks for the size Qt last heard of from the window system, which
        // may be one a window manager gave the dialog meanwhile (the full screen it is coming
        // back from, as icewm tells of it late): the dialog's own size first.
        if (window->size() != dialog_.size()) window->resize(dialog_.size());
        window->setFramePosition(place);
    }

    QWidget& dialog_;
    x11::Frame frame_;
};

}  // namespace

void centreOverParent(QDialog& dialog) { new CentresOverParent(dialog); }

}  // namespace ui
