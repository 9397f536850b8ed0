#pragma once

#include <QString>

namespace nav {

// The address the link map beside the program file gives for a tree caption, or empty when
// there is none. The map is looked for and read afresh on every call, so an edited map
// takes effect at the next click; it is only ever opened for reading and is closed again
// before this returns.
QString LookupLink(const QString &caption);

} // namespace nav
