#pragma once

class QWidget;

namespace ui {

// Says once, on standard error, when no installed font has the Chinese characters of the
// window's captions (which then show as boxes), and what to install. It changes nothing else.
// It measures the fonts the window's first frame has loaded, so it is asked after that frame.
void reportMissingChineseFont(const QWidget *window);

} // namespace ui
