// Feeds arbitrary bytes through the profile decoder and reader, and checks what holds for
// every input: a value found is a piece of one line of the text, holds no NUL, and reading
// straight from the bytes finds the same value as reading the decoded text.

#include "profilereader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

QByteArrayView input;

void lookUp(const QString &text, QStringView section, QStringView key)
{
    const QString value = nav::readProfileString(text, section, key);
    check(nav::readProfileFile(input, section, key) == value);
    if (value.isEmpty())
        return;
    check(!value.contains(u'\n') && !value.contains(u'\r') && !value.contains(QChar(u'\0')));
    check(text.contains(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = nav::decodeProfileText(bytes);
    input = bytes;

    // The whole-file listing sees no more lines than there are line ends, plus one.
    const nav::ProfileListing listing = nav::listProfile(bytes);
    const qsizetype lines = text.count(u'\n') + text.count(u'\r') + 1;
    for (const auto &entry : listing.entries)
        check(entry.line >= 1 && entry.line <= lines && !entry.value.contains(QChar(u'\0')));

    lookUp(text, u"kc", u"key");
    lookUp(text, u"KC", u"a");
    lookUp(text, u"", u"=");

    // Names taken from the input itself reach far more of the matching code than fixed ones
    // ever would: the first byte says where the section name ends and the key begins.
    if (!text.isEmpty()) {
        const QStringView rest = QStringView(text).sliced(1);
        const qsizetype sectionLength = qMin<qsizetype>(size > 0 ? data[0] % 16 : 0, rest.size());
        const QStringView section = rest.first(sectionLength);
        const QStringView key =
            rest.sliced(sectionLength)
                .first(qMin<qsizetype>(size > 1 ? data[1] % 16 : 0, rest.size() - sectionLength));
        lookUp(text, section, key);
        lookUp(text, section.trimmed(), key.trimmed());
    }
    return 0;
}
