#pragma once

#include <QString>

#include <exception>

namespace app {

// What an error box shows for an exception that reached the event loop. The texts thrown are
// the program's own, and its sources are UTF-8; the system's code page (936 on a Chinese
// Windows, 1252 on a Western one) would garble them.
inline QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace app
