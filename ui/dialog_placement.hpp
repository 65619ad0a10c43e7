#pragma once

class QDialog;

namespace ui {

// Keeps `dialog` centred over its parent window, frames included.
void centreOverParent(QDialog& dialog);

}  // namespace ui
