#pragma once

class QWidget;

namespace ui {

// Fonts in the form are given by their height in pixels (the "fontHeight" property), which
// a form's point sizes cannot say. Applies them to a widget and everything inside it.
void applyFontHeights(QWidget *root);

} // namespace ui
