#pragma once

namespace ui {

// Gives Qt's own texts (the print dialog, the buttons of message boxes, a text field's
// standard texts) in Simplified Chinese, as everything else in the window is, whatever the
// desktop's language. Looked for in the "translations" folder beside the program's shipped
// files (where the macOS bundle keeps them), then where Qt keeps its translations (Debian's
// qt6-translations-l10n; beside the program on Windows, through the deployed qt.conf). Does
// nothing where none are found, and only once.
void loadQtTranslations();

} // namespace ui
