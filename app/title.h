#pragma once

#include <QString>

namespace app {

// The application's own name: what the task bar and the window list show, and the caption
// of error message boxes. The long window caption is drawn by the skinned title bar.
inline QString applicationTitle()
{
    return QStringLiteral("Norvane考试Lumora");
}

} // namespace app
