#pragma once

namespace ui {

// Makes the window's own drawn controls, the title-bar buttons and the logo, known to
// screen readers as what they are: buttons and a link with a name and a press action that
// does what a click does. Safe to call more than once.
void installAccessibleInterfaces();

} // namespace ui
