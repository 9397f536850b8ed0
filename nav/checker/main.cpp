// lumora-linkmap: checks the link map a publisher ships against the program's tree, read by
// the program's own reader, or writes a complete map to start from.

#include "appdir.h"
#include "catalogue.h"
#include "linkmap.h"
#include "linkmapcheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>
#include <optional>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>
#else
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

enum Exit { Clean = 0, Problems = 1, CannotRead = 2 };

const auto usage = u"用法：\n"
                   u"  lumora-linkmap check [文件] [--quiet]\n"
                   u"      按程序自己的读取规则检查链接表（默认为本程序旁边的 kc.dll），\n"
                   u"      按目录顺序列出每个条目及点击后的结果；--quiet 只列出问题。\n"
                   u"      退出码：0 没有问题，1 发现问题，2 无法读取文件。\n"
                   u"  lumora-linkmap template [文件] [--from 文件 [--drop]]\n"
                   u"      写出一份完整的链接表（GBK 编码、CRLF 换行），列出所有需要地址的\n"
                   u"      目录条目；值为空，或取自 --from 给出的现有链接表（可以就是要写的\n"
                   u"      文件）。--from 中有值放不进模板时（键不是目录条目、不在 [kc] 节中、\n"
                   u"      按程序的读法解码不了……）什么也不写，列出这些值，退出码为 1；\n"
                   u"      加 --drop 则照样写出，不要这些值。\n"
                   u"      不给文件时写到标准输出（须重定向到文件或管道）。\n"_s;

// Text for a person: at a Windows console in the console's own wide characters, whatever
// its code page; everywhere else, pipes and files included, as UTF-8.
void print(FILE *stream, const QString &text)
{
#ifdef Q_OS_WIN
    const HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        DWORD written = 0;
        WriteConsoleW(handle, reinterpret_cast<const wchar_t *>(text.utf16()), DWORD(text.size()),
                      &written, nullptr);
        return;
    }
#endif
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int fail(const QString &message, int code)
{
    print(stderr, u"lumora-linkmap: "_s + message + u'\n');
    return code;
}

bool outputIsTerminal()
{
#ifdef Q_OS_WIN
    DWORD mode = 0;
    return _isatty(_fileno(stdout)) && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
#else
    return isatty(STDOUT_FILENO);
#endif
}

// Colour only for a person at a terminal, never into a file or a pipe, and not for those
// who have asked for none. A Windows console is switched to reading colour codes for the
// checker's output, and given back the mode it had when the checker ends: the shell that
// started it may not expect them.
bool colourWanted()
{
    if (qEnvironmentVariableIsSet("NO_COLOR"))
        return false;
#ifdef Q_OS_WIN
    if (!_isatty(_fileno(stdout)))
        return false;
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    // Kept only when the checker switched the mode, so a second look cannot overwrite the
    // mode to give back with the switched one.
    static HANDLE switchedConsole;
    static DWORD modeBefore;
    switchedConsole = console;
    modeBefore = mode;
    std::atexit([] { SetConsoleMode(switchedConsole, modeBefore); });
    return true;
#else
    return isatty(STDOUT_FILENO);
#endif
}

QList<nav::CatalogueNode> catalogue()
{
    QFile form(u":/lumora-linkmap/Unit1.ui"_s);
    QString error = u"the form is not compiled in"_s;
    QList<nav::CatalogueNode> nodes;
    if (form.open(QIODevice::ReadOnly))
        nodes = nav::readCatalogue(form, &error);
    if (nodes.isEmpty()) {
        // Only a broken build gets here.
        fail(u"no tree in the form: "_s + error, CannotRead);
        std::exit(CannotRead);
    }
    return nodes;
}

// The map's bytes, by the program's own rules for what it will read; nullopt with a message
// when it cannot be read.
std::optional<QByteArray> readMap(const QString &path)
{
    const nav::LinkMapFile file = nav::readLinkMapFile(path);
    switch (file.status) {
    case nav::LinkMapFile::Read:
        return file.bytes;
    case nav::LinkMapFile::Missing:
        fail(u"找不到链接表 %1"_s.arg(path), CannotRead);
        break;
    case nav::LinkMapFile::NotAFile:
        fail(u"%1 不是普通文件，程序不会读取它"_s.arg(path), CannotRead);
        break;
    case nav::LinkMapFile::TooLarge:
        fail(u"%1 超过 %2 字节，程序不会读取它"_s.arg(path, QString::number(nav::linkMapSizeCap)),
             CannotRead);
        break;
    case nav::LinkMapFile::Unreadable:
        fail(u"无法读取 %1"_s.arg(path), CannotRead);
        break;
    }
    return std::nullopt;
}

int check(const QString &path, bool quiet)
{
    const std::optional<QByteArray> bytes = readMap(path);
    if (!bytes)
        return CannotRead;
    // Relative targets are taken from the folder the map sits in, as the program takes them.
    const QString mapDir = QFileInfo(path).absolutePath() + u'/';
    const nav::MapCheck result = nav::checkLinkMap(*bytes, catalogue(), mapDir);
    print(stdout, nav::formatCheck(result, path, quiet, colourWanted()));
    return result.clean() ? Clean : Problems;
}

int writeTemplate(const QString &path, const QString &fromPath, bool drop)
{
    // GBK bytes shown on a terminal are garbage, and were meant for a file.
    if (path.isEmpty() && outputIsTerminal())
        return fail(u"模板是 GBK 编码的文件，不在终端上显示：请给出要写入的文件，"
                    u"如 lumora-linkmap template kc.dll，或把输出重定向到文件"_s,
                    CannotRead);
    QByteArray from;
    if (!fromPath.isEmpty()) {
        const std::optional<QByteArray> bytes = readMap(fromPath);
        if (!bytes)
            return CannotRead;
        from = *bytes;
    }
    const nav::LinkMapTemplate made = nav::linkMapTemplate(catalogue(), from);

    // A publisher's only copy of the addresses may be the map the template replaces: every
    // value it would lose is named, and without --drop nothing is written.
    if (made.unmarkedUtf8)
        fail(
            u"%1：%2"_s.arg(fromPath, nav::describe({nav::MapProblem::UnmarkedUtf8, 0, {}, {}, 0})),
            Problems);
    for (const nav::DroppedValue &dropped : made.dropped)
        fail(fromPath + u' ' + nav::describe(dropped, !made.unmarkedUtf8), Problems);
    if (!made.dropped.isEmpty() && !drop) {
        const QString target = path.isEmpty() ? u"标准输出"_s : path;
        QString last = u"没有写入 %1：%2 中有 %3 个值放不进模板（见上）。"_s.arg(
            target, fromPath, QString::number(made.dropped.size()));
        last += made.unmarkedUtf8 ? nav::unmarkedUtf8Remedy(fromPath)
                                  : u"确实不要这些值时，加上 --drop 再写"_s;
        return fail(last, Problems);
    }

    if (path.isEmpty()) {
#ifdef Q_OS_WIN
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        if (std::fwrite(made.bytes.constData(), 1, size_t(made.bytes.size()), stdout) !=
                size_t(made.bytes.size()) ||
            std::fflush(stdout) != 0)
            return fail(u"无法写到标准输出"_s, CannotRead);
        return Clean;
    }
    // Written beside the old file and put in its place only once all of it is written. The
    // flush comes before the commit because QSaveFile overlooks a write that fails only
    // when its buffer is flushed on commit (a full disk, a size limit), and would put the
    // short file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(made.bytes) != made.bytes.size() ||
        !file.flush() || !file.commit())
        return fail(u"无法写入 %1：%2"_s.arg(path, file.errorString()), CannotRead);
    return Clean;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
        print(stdout, usage);
        return Clean;
    }
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    QString file;
    QString from;
    bool quiet = false;
    bool drop = false;
    QString wrong;
    if (command != u"check" && command != u"template")
        wrong = command.isEmpty() ? u"没有给出命令"_s : u"不认识的命令“%1”"_s.arg(command);
    for (qsizetype i = 0; wrong.isEmpty() && i < args.size(); ++i) {
        const QString &arg = args[i];
        if (command == u"check" && arg == u"--quiet")
            quiet = true;
        else if (command == u"template" && arg == u"--drop")
            drop = true;
        else if (command == u"template" && arg == u"--from" && from.isEmpty() &&
                 i + 1 < args.size())
            from = args[++i];
        else if (command == u"template" && arg == u"--from" && from.isEmpty())
            wrong = u"--from 后面缺少文件名"_s;
        else if (!arg.startsWith(u"--") && file.isEmpty())
            file = arg;
        else
            wrong = u"不认识的参数“%1”"_s.arg(arg);
    }
    if (wrong.isEmpty() && drop && from.isEmpty())
        wrong = u"--drop 只和 --from 一起用"_s;
    if (!wrong.isEmpty()) {
        fail(wrong, CannotRead);
        print(stderr, usage);
        return CannotRead;
    }
    if (command == u"check") {
        // By default the map of the program beside the checker, where the program reads it.
        const QString map = app::programDataFolderBeside(app::AppDir()) + u"kc.dll"_s;
        return check(file.isEmpty() ? map : file, quiet);
    }
    return writeTemplate(file, from, drop);
}
