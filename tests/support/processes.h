#pragma once

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>

namespace testsupport {

// What a tool of the machine (xdotool, xprop, import ...) writes to its standard output, empty
// where it does not finish in time or crashes.
inline QString runTool(const QString &program, const QStringList &arguments, int timeoutMs = 20000)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// One line of the system's process table, as /proc gives it (Linux).
struct Process
{
    qint64 id = 0;
    qint64 parent = 0;
    QByteArray name; // the command name, as the kernel keeps it, also for an ended process
};

inline QList<Process> processTable()
{
    QList<Process> table;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 id = entry.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name is in parentheses and may hold blanks; after it come the state
        // and the parent's id.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        table.append({id, line.mid(close + 2).split(' ').value(1).toLongLong(),
                      line.mid(open + 1, close - open - 1)});
    }
    return table;
}

// Whether a web-engine renderer process runs below the given process. The engine forks its
// renderers from a zygote, a child of the program, so they are its grandchildren. Other
// tests' programs may run renderers on the same machine at the same time; only descendants
// count.
inline bool rendererBelow(qint64 pid)
{
    const QList<Process> table = processTable();
    QHash<qint64, qint64> parentOf;
    for (const Process &process : table)
        parentOf.insert(process.id, process.parent);
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
        if (parentOf.value(it.value()) == pid)
            return true;
    return false;
}

} // namespace testsupport
