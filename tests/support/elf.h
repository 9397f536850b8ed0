#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace testsupport {

// The libraries an ELF file names in its dynamic section (its DT_NEEDED entries), in order:
// what the dynamic loader loads for it before its code runs. Empty for a file that is not a
// 64-bit little-endian ELF object or has no dynamic section.
inline QStringList neededLibraries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray elf = file.readAll();
    // Any read past the end gives 0, which ends every walk below.
    const auto read = [&elf](quint64 at, int size) -> quint64 {
        if (at + size > quint64(elf.size()))
            return 0;
        quint64 value = 0;
        std::memcpy(&value, elf.constData() + at, size);
        return qFromLittleEndian(value);
    };
    constexpr char Magic[] = "\x7f"
                             "ELF";
    constexpr int Class64 = 2, LittleEndian = 1;
    if (!elf.startsWith(Magic) || elf.size() < 64 || elf.at(4) != Class64 ||
        elf.at(5) != LittleEndian)
        return {};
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
            if (tag == Needed && name < quint64(elf.size()))
                needed << QString::fromLatin1(elf.constData() + name);
        }
    }
    return needed;
}

} // namespace testsupport
