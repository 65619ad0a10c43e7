#pragma once

class QDialog;

namespace ui {

// Runs `dialog` application-modally until it is done, as QDialog::exec() does, and keeps it
// above the window it blocks with the keyboard focus: where the window system gives the focus
// to a blocked window (a click on it under sway raises it over the box and focuses it), the
// dialog asks to be raised and activated, and where that is refused (sway only marks it
// urgent), it is shown anew, which every window manager puts on top and focuses. Hidden
// meanwhile, the dialog goes on running, unlike under exec().
void runModal(QDialog& dialog);

}  // namespace ui
