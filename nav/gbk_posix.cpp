// GBK's standard table on Linux and macOS: the C library's iconv (glibc's own; macOS's
// libiconv).

#include "gbk.h"

#include <QSysInfo>

#include <iconv.h>

namespace nav {

struct GbkDecoder::Converter
{
    // To UTF-16 in this machine's byte order. The standard table is all in the BMP, where
    // UCS-2 is UTF-16, and glibc converts to UCS-2 in one step of its own (to UTF-16
    // through a module, which takes as long again). glibc and macOS both name the code
    // page CP936; GBK, its older name, has the same standard table.
    iconv_t cd = [] {
        const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        for (const char *utf16 :
             {little ? "UCS-2LE" : "UCS-2BE", little ? "UTF-16LE" : "UTF-16BE"}) {
            for (const char *gbk : {"CP936", "GBK"}) {
                if (const iconv_t cd = iconv_open(utf16, gbk); cd != iconv_t(-1))
                    return cd;
            }
        }
        return iconv_t(-1);
    }();

    ~Converter()
    {
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }
};

GbkDecoder::GbkDecoder() : m_converter(std::make_unique<Converter>()) {}

GbkDecoder::~GbkDecoder() = default;

qsizetype GbkDecoder::convert(QByteArrayView bytes, char16_t *out)
{
    if (m_converter->cd == iconv_t(-1))
        return -1;
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *to = reinterpret_cast<char *>(out);
    size_t toLeft = size_t(bytes.size()) * 2;
    if (iconv(m_converter->cd, &in, &inLeft, &to, &toLeft) == size_t(-1) || inLeft) {
        iconv(m_converter->cd, nullptr, nullptr, nullptr, nullptr);
        return -1;
    }
    return (to - reinterpret_cast<char *>(out)) / 2;
}

} // namespace nav
