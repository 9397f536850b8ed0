// GBK's standard table on Windows: the system's own code page 936.

#include "gbk.h"

#include <qt_windows.h>

#include <climits>

namespace nav {

struct GbkDecoder::Converter
{
};

GbkDecoder::GbkDecoder() = default;

GbkDecoder::~GbkDecoder() = default;

qsizetype GbkDecoder::convert(QByteArrayView bytes, char16_t *out)
{
    // The converter counts in int, so a text of a gigabyte or more goes in pieces, cut
    // between characters.
    qsizetype done = 0;
    qsizetype written = 0;
    while (done < bytes.size()) {
        qsizetype piece = bytes.size() - done;
        if (piece > INT_MAX / 2) {
            piece = 0;
            while (piece < INT_MAX / 2) {
                const uchar b = uchar(bytes[done + piece]);
                piece += b >= 0x81 && b <= 0xFE ? 2 : 1;
            }
        }
        const int got =
            MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data() + done, int(piece),
                                reinterpret_cast<wchar_t *>(out + written), int(piece));
        if (got <= 0)
            return -1;
        done += piece;
        written += got;
    }
    return written;
}

} // namespace nav
