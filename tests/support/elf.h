#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <cstring>
#include <utility>

namespace testsupport {

// Reads little-endian fields of a 64-bit ELF file; a read past the end gives 0, which ends
// every walk over the file's tables.
class ElfFields
{
public:
    explicit ElfFields(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    bool valid() const
    {
        constexpr char Magic[] = "\x7f"
                                 "ELF";
        constexpr int Class64 = 2, LittleEndian = 1;
        return m_bytes.startsWith(Magic) && m_bytes.size() >= 64 && m_bytes.at(4) == Class64 &&
               m_bytes.at(5) == LittleEndian;
    }

    quint64 read(quint64 at, int size) const
    {
        if (at + size > quint64(m_bytes.size()))
            return 0;
        quint64 value = 0;
        std::memcpy(&value, m_bytes.constData() + at, size);
        return qFromLittleEndian(value);
    }

    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How much of an ELF file the dynamic loader maps: up to the end of its last loadable
// segment. What lies beyond (section headers, debugging information) is never loaded, so a
// file cut short past this point still loads. 0 for a file that is not a 64-bit ELF object.
inline quint64 loadedSize(const QByteArray &bytes)
{
    const ElfFields elf(bytes);
    if (!elf.valid())
        return 0;
    const quint64 headers = elf.read(0x20, 8);
    const quint64 headerSize = elf.read(0x36, 2), headerCount = elf.read(0x38, 2);
    constexpr quint64 Load = 1;
    quint64 end = 0;
    for (quint64 i = 0; i < headerCount; ++i) {
        const quint64 header = headers + i * headerSize;
        if (elf.read(header, 4) == Load)
            end = qMax(end, elf.read(header + 0x08, 8) + elf.read(header + 0x20, 8));
    }
    return end;
}

// The libraries an ELF file names in its dynamic section (its DT_NEEDED entries), in order:
// what the dynamic loader loads for it before its code runs. Empty for a file that is not a
// 64-bit little-endian ELF object or has no dynamic section.
inline QStringList neededLibraries(const QString &path)
{
    const ElfFields elf(fileBytes(path));
    if (!elf.valid())
        return {};
    const auto read = [&elf](quint64 at, int size) { return elf.read(at, size); };
    const quint64 sections = read(0x28, 8);
    const quint64 sectionSize = read(0x3a, 2);
    const quint64 sectionCount = read(0x3c, 2);
    constexpr quint64 Dynamic = 6, Needed = 1;
    QStringList needed;
    for (quint64 i = 0; i < sectionCount; ++i) {
        const quint64 header = sections + i * sectionSize;
        if (read(header + 4, 4) != Dynamic)
            continue;
        const quint64 strings = read(sections + read(header + 0x28, 4) * sectionSize + 0x18, 8);
        const quint64 begin = read(header + 0x18, 8), end = begin + read(header + 0x20, 8);
        for (quint64 entry = begin; entry + 16 <= end; entry += 16) {
            const quint64 tag = read(entry, 8);
            if (tag == 0)
                break;
            const quint64 name = strings + read(entry + 8, 8);
            if (tag == Needed && name < quint64(elf.bytes().size()))
                needed << QString::fromLatin1(elf.bytes().constData() + name);
        }
    }
    return needed;
}

} // namespace testsupport
