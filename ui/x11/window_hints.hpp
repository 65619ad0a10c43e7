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

// Whether the running window manager marks the windows it tiles as maximised, both ways:
// wlroots' (sway's, through XWayland) does. No on other platforms and without a window manager.
[[nodiscard]] bool maximisedMeansTiled();

// Names the launch that started the program (DESKTOP_STARTUP_ID, when a launcher gave one),
// so that the window manager knows the window as the one the user asked for and when.
void tellLaunch(QWidget& window, const QByteArray& startupId);

// A request for the focus that has no effect once anything else took the focus after the
// program last showed the window: it carries the server's time of that showing (read from a
// property note the window writes itself just before Qt maps it), and the X server ignores a
// focus change older than the last one, whether the window manager makes it (xfwm4 passes a
// program's time on and honours its request whatever the time) or the program without one.
// So a request that comes late, as under a slow first frame, does not take the keyboard from
// a program the user went on to meanwhile.
class FocusRequest;
// Nothing on other platforms.
[[nodiscard]] FocusRequest* stampShows(QWidget& window);
// _NET_ACTIVE_WINDOW where the window manager offers it, else the input focus itself.
void ask(FocusRequest& request);

// Asks the window manager not to give the window the focus as it is next mapped, as where it
// comes back from being minimised while the user works in another program; once the window
// manager has mapped it, it may take the focus as before.
void mapWithoutFocus(QWidget& window);

}  // namespace ui::x11
