#pragma once

namespace ui {

// How long the windows bear with a window manager that acts against their hints. The
// desktop tests read these through the window-tables tool, to know how long to watch for
// something that must not happen.
struct WindowTimings {
    // A move the window manager makes all the same (an Alt+drag it does not refuse) comes
    // as many moves; the window goes back once they have stopped for this long.
    int moveSettleMilliseconds;
    // A window manager that moves the window away again this soon after it went back insists,
    // and keeps its place.
    int moveInsistMilliseconds;
    // A window manager that minimises, maximises or fills the screen with the window again
    // this soon after it came back insists, and keeps its way.
    int stateInsistMilliseconds;
};

inline constexpr WindowTimings kWindowTimings{
    .moveSettleMilliseconds = 250, .moveInsistMilliseconds = 1000, .stateInsistMilliseconds = 250};

}  // namespace ui
