#pragma once

#include <QByteArray>

class QWidget;

// What the windows tell the window manager beyond what Qt writes, on X11; nothing on other
// platforms. Each is written on the native window before it is first mapped.
namespace ui::x11 {

// Asks for the atoms the program uses, so that their replies come in while Qt makes the
// native windows.
void prepareAtoms();

// The functions (and, for a message box, decorations) the window manager may offer.
enum class Offer {
    Closing,           // no moving, resizing, minimising or maximising, and no decorations
    MovingAndClosing,  // a message box's frame: a title and its window menu, no buttons to
                       // minimise or maximise, no edges to resize it by
};
void offer(QWidget& window, Offer what);

// Qt falls back to the program's name for an empty title; the windows want none at all.
void setEmptyNativeTitle(QWidget& window);

void keepOutOfTaskbar(QWidget& window);

// Names the launch that started the program (DESKTOP_STARTUP_ID, when a launcher gave one),
// so that the window manager knows the window as the one the user asked for and when.
void tellLaunch(QWidget& window, const QByteArray& startupId);

}  // namespace ui::x11
