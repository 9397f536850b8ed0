#pragma once

#include <QByteArray>
#include <QStringView>

namespace nav {

// Encodes into code page 936, as `GbkDecoder` reads it: every character the decoder gives
// for a byte or a pair of bytes is written as those bytes, so what is written reads back
// as the text. A character it cannot hold (a character beyond the BMP, a lone surrogate
// among them) becomes one '?' and clears `ok`.
QByteArray encodeGbk(QStringView text, bool *ok);

} // namespace nav
