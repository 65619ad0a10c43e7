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
    // dialog was shown anew insists, and is not fought.
    static constexpr int kInsistMilliseconds = 1000;

    void focusMoved(QWindow& window) {
        blockedFocused_ = dialog_.isVisible() && &window != dialog_.windowHandle();
        if (!blockedFocused_) {
            showAnew_.stop();
            return;
        }
        dialog_.raise();
        dialog_.activateWindow();
        showAnew_.start();
    }

    void showAnew() {
        if (!blockedFocused_ || !dialog_.isVisible()) return;
        if (shownAnew_.isValid() && !shownAnew_.hasExpired(kInsistMilliseconds)) return;
        shownAnew_.start();
        dialog_.hide();
        dialog_.show();
    }

    QDialog& dialog_;
    QTimer showAnew_;
    QElapsedTimer shownAnew_;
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
