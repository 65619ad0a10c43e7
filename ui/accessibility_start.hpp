#pragma once

class QObject;

namespace ui {

// Tells a screen reader where the keyboard focus is when accessibility comes on after the
// focus was given: Qt connects to the accessibility bus on its own time after the start, and
// what it hears of before then (the first key taking the focus as the window is activated)
// goes to no one. Lives as long as `owner`.
void tellFocusWhenAccessibilityStarts(QObject& owner);

}  // namespace ui
