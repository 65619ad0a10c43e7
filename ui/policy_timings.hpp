#pragma once

#include <chrono>

namespace ui {

// How long the window policy waits before it acts, and how soon after one of its own acts
// the window manager's doing the same again counts as insisting, which it is let do. The
// desktop tests read these through the window-tables tool, to know how long to watch for
// something that must not happen.
struct PolicyTimings {
    // A window manager that moves a window all the same, against its hints (an Alt+drag it
    // does not refuse), sends many moves; the window goes back once they have settled.
    std::chrono::milliseconds movesSettle;
    // Moved away again this soon after it went back: the window stays where it was put.
    std::chrono::milliseconds moveInsisted;
    // Minimised, maximised or made full screen again this soon after it came back, far sooner
    // than a person could ask twice: the window manager keeps its way.
    std::chrono::milliseconds stateInsisted;
    // After the last change of the monitors: xrandr and a docking station change them in
    // several steps, and a window manager that moves its windows onto the remaining monitors
    // does it as it hears of each.
    std::chrono::milliseconds screensSettle;
    // How long a window manager may take to act on a modal window's request to be activated
    // again, before the window is shown anew.
    std::chrono::milliseconds activationRefused;
    // The focus given to the blocked window again this soon after the modal window, shown
    // anew, had it back: the window manager insists, faster than a person clicks.
    std::chrono::milliseconds focusInsisted;
};
inline constexpr PolicyTimings kPolicyTimings{
    .movesSettle = std::chrono::milliseconds(250),
    .moveInsisted = std::chrono::milliseconds(1000),
    .stateInsisted = std::chrono::milliseconds(250),
    .screensSettle = std::chrono::milliseconds(400),
    .activationRefused = std::chrono::milliseconds(300),
    .focusInsisted = std::chrono::milliseconds(250),
};

}  // namespace ui
