/*
 * Shows a dialog and blocks in a nested event loop until it finishes, while a guard object listens
 * for focus changes. When another window takes the focus from the visible dialog, the guard raises
 * and activates the dialog and starts a timer; if the focus is still elsewhere when that fires,
 * the dialog is hidden and shown again.
 */
#include "modal_guard.hpp"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "policy_timings.hpp"
#include "x11/focus_watch.hpp"

namespace ui {

namespace {

class ModalGuard final : public QObject {
  public:
    explicit ModalGuard(QDialog& dialog) : QObject(&dialog), dialog_(dialog) {
        showAnew_.setSingleShot(true);
        showAnew_.setInterval(kPolicyTimings.activationRefused);
        connect(&showAnew_, &QTimer::timeout, this, &ModalGuard::showAnew);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (window != nullptr) focusMoved(*window);
        });
        x11::watchFocus(*this, [this](QWindow& window) { focusMoved(window); });
    }

  private:
    void focusMoved(QWindow& window) {
        blockedFocused_ = dialog_.isVisible() && &window != dialog_.windowHandle();
        if (!blockedFocused_) {
            showAnew_.stop();
            if (shownAnew_) focusBack_.start();
            shownAnew_ = false;
            return;
        }
        // Not valid until the focus has first come back after a re-show. From then on, a loss 100
        // ms later is let stand, while one 300 ms later is answered again.
        if (focusBack_.isValid() && !focusBack_.hasExpired(kPolicyTimings.focusInsisted.count())) {
            return;
        }
        dialog_.raise();
        dialog_.activateWindow();
        showAnew_.start();
    }

    void showAnew() {
        if (!blockedFocused_ || !dialog_.isVisible()) return;
        shownAnew_ = true;
        dialog_.hide();
        dialog_.show();
    }

    QDialog& dialog_;
    QTimer showAnew_;
    bool shownAnew_ = false;
    QElapsedTimer focusBack_;
    bool blockedFocused_ = false;
};

}  // namespace

void runModal(QDialog& dialog) {
    auto* guard = new ModalGuard(dialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.show();
    loop.exec(QEventLoop::DialogExec);
    // The dialog outlives this call; its child guard left alive would answer focus changes
    // alongside a second run's guard.
    delete guard;
}

}  // namespace ui
