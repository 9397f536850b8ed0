// GBK's standard table on Linux and macOS: the C library's iconv (glibc's own; macOS's
// libiconv).

#include "gbk.h"

#include <QSysInfo>

#include <iconv.h>

namespace nav {

struct GbkDecoder::Converter
{
    // To UTF-16 in this machine's byte order. glibc and macOS both name it CP936; GBK, its
    // older name, has the same standard table.
    iconv_t cd = [] {
        const char *utf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
        for (const char *gbk : {"CP936", "GBK"}) {
            if (const iconv_t cd = iconv_open(utf16, gbk); cd != iconv_t(-1))
                return cd;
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

bool GbkDecoder::convert(QByteArrayView bytes, QString &text)
{
    if (bytes.isEmpty()) {
        text.resize(0);
        return true;
    }
    if (m_converter->cd == iconv_t(-1))
        return false;
    // Never more characters than bytes.
    text.resize(bytes.size());
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *out = reinterpret_cast<char *>(text.data());
    size_t outLeft = size_t(bytes.size()) * 2;
    const bool done = iconv(m_converter->cd, &in, &inLeft, &out, &outLeft) != size_t(-1);
    iconv(m_converter->cd, nullptr, nullptr, nullptr, nullptr);
    text.resize(bytes.size() - qsizetype(outLeft / 2));
    return done && inLeft == 0;
}

} // namespace nav
