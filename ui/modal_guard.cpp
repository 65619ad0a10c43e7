#include "modal_guard.hpp"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "x11/focus_watch.hpp"

namespace ui {

namespace {

class ModalGuard final : public QObject {
  public:
    explicit ModalGuard(QDialog& dialog) : QObject(&dialog), dialog_(dialog) {
        showAnew_.setSingleShot(true);
        showAnew_.setInterval(kRefusedAfterMilliseconds);
        connect(&showAnew_, &QTimer::timeout, this, &ModalGuard::showAnew);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (window != nullptr) focusMoved(*window);
        });
        x11::watchFocus(*this, [this](QWindow& window) { focusMoved(window); });
    }

  private:
    // How long a window manager may take to act on the request to activate the dialog.
    static constexpr int kRefusedAfterMilliseconds = 300;
    // A window manager that gives the focus to a blocked window again this soon after the
    // dialog, shown anew, had it back insists, and is not fought: faster than a person clicks.
    static constexpr int kInsistMilliseconds = 250;

    void focusMoved(QWindow& window) {
        blockedFocused_ = dialog_.isVisible() && &window != dialog_.windowHandle();
        if (!blockedFocused_) {
            showAnew_.stop();
            if (shownAnew_) focusBack_.start();
            shownAnew_ = false;
            return;
        }
        if (focusBack_.isValid() && !focusBack_.hasExpired(kInsistMilliseconds)) return;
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
    delete guard;
}

}  // namespace ui
