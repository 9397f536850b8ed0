#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "files.h"

namespace testsupport {

// A runtime folder as a login gives one: only its owner may enter it.
inline bool makeRuntimeFolder(const QString &path)
{
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Points the user's folders into a home of the test's own, the runtime folder into one of its
// own, and the temporary files' into a third (the runtime folder where none is given), so that
// whatever a program writes is seen there.
inline void usePrivateFolders(QProcessEnvironment &env, const QString &home, const QString &runtime,
                              const QString &temporary = {})
{
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), temporary.isEmpty() ? runtime : temporary);
}

// A fresh home and runtime folder, and a stand-in xdg-open first on the PATH that opens
// nothing, but asks the session bus what desktop runs, as the real one does. It notes the
// environment it was given, written whole and then renamed into place so that a reader never sees
// half of it, and after that appends the addresses it is asked to open, one a line: once an address
// is logged, the environment is there.
class Session
{
public:
    bool prepare()
    {
        if (!m_root.isValid() || !QDir().mkpath(home()) || !QDir().mkpath(stubs()) ||
            !QDir().mkpath(temporary()) || !makeRuntimeFolder(runtime()))
            return false;
        QFile stub(opener());
        if (!stub.open(QIODevice::WriteOnly) ||
            stub.write("#!/bin/sh\nenv > \"$0.part\" && mv \"$0.part\" \"$0.env\"\n"
                       // As the desktop's own xdg-open does to learn the desktop, it asks the
                       // session bus; without one, the D-Bus library would start one to ask.
                       "command -v dbus-send >/dev/null && dbus-send --session --print-reply "
                       "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
                       "org.freedesktop.DBus.GetNameOwner string:org.gnome.SessionManager "
                       ">/dev/null 2>&1\n"
                       "printf '%s\\n' \"$*\" >> \"$0.log\"\n") < 0)
            return false;
        stub.close();
        return stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The user's environment without the names in unset, with the folders above and the
    // opener first on the PATH; then each NAME=value in settings over all of it.
    QProcessEnvironment environment(const QStringList &unset, const QStringList &settings) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : unset)
            env.remove(name);
        usePrivateFolders(env, home(), runtime(), temporary());
        env.insert(QStringLiteral("PATH"), stubs() + u':' + env.value(QStringLiteral("PATH")));
        for (const QString &setting : settings)
            env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        return env;
    }

    QString home() const { return m_root.filePath(QStringLiteral("home")); }
    QString runtime() const { return m_root.filePath(QStringLiteral("runtime")); }
    // A folder for the test's own files, outside home, runtime and temporary folder.
    QString scratch() const { return m_root.path(); }

    // The files below home, but those below any of the given folders (relative to home).
    QStringList writtenInHome(const QStringList &allowedFolders) const
    {
        QStringList written = filesBelow(home());
        written.removeIf([&allowedFolders](const QString &file) {
            for (const QString &folder : allowedFolders)
                if (file.startsWith(folder))
                    return true;
            return false;
        });
        return written;
    }

    // A command that runs the given one with a /dev/shm of its own: a folder below the
    // session's, bind-mounted in a mount namespace of the command's own, so that what a program
    // leaves there is seen apart from other programs' files (see leftInSharedMemory). The
    // command keeps its process: each step replaces itself with the next. The command
    // unchanged where the test cannot mount (it is not root, or the system refuses).
    QStringList withOwnSharedMemory(const QStringList &command) const
    {
        if (!QDir().mkpath(sharedMemory()))
            return command;
        // Mounting takes root, or a user namespace in which the user is root; the program
        // would then run as root there, which changes what the page engine does. So only root
        // gets a /dev/shm of its own.
        const QStringList mountHere = {
            QStringLiteral("unshare"),
            QStringLiteral("--mount"),
            QStringLiteral("sh"),
            QStringLiteral("-c"),
            QStringLiteral("mount --bind \"$1\" /dev/shm && shift && exec \"$@\""),
            QStringLiteral("sh"),
            sharedMemory()};
        if (::geteuid() != 0 ||
            QProcess::execute(mountHere.first(), mountHere.mid(1) << QStringLiteral("true")) != 0)
            return command;
        m_ownSharedMemory = true;
        return mountHere + command;
    }

    // What a command run through withOwnSharedMemory left in /dev/shm, as paths below it; empty
    // where it ran with the system's own.
    QStringList leftInSharedMemory() const
    {
        return m_ownSharedMemory ? filesBelow(sharedMemory()) : QStringList();
    }

    // The temporary folder the environment names (TMPDIR), one of the session's own.
    QString temporary() const { return m_root.filePath(QStringLiteral("tmp")); }

    // The processes that run with this session's home: whatever the program started and left
    // running (a bus daemon of its own, a helper) carries the home it was given.
    QStringList processesLeft() const
    {
        const QByteArray entry = "HOME=" + QFile::encodeName(home());
        QStringList left;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile environ(QStringLiteral("/proc/") + pid + QStringLiteral("/environ"));
            if (pid.toLongLong() <= 0 || pid.toLongLong() == QCoreApplication::applicationPid() ||
                !environ.open(QIODevice::ReadOnly))
                continue;
            if (environ.readAll().split('\0').contains(entry)) {
                QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
                comm.open(QIODevice::ReadOnly);
                left << pid + u' ' + QString::fromLocal8Bit(comm.readAll().trimmed());
            }
        }
        return left;
    }

    // The addresses the opener was asked to open, in order.
    QStringList opened() const { return lines(opener() + QStringLiteral(".log")); }
    // The opener's environment, NAME=value lines; none before it has run.
    QStringList openerEnvironment() const { return lines(opener() + QStringLiteral(".env")); }

private:
    QString stubs() const { return m_root.filePath(QStringLiteral("stubs")); }
    QString sharedMemory() const { return m_root.filePath(QStringLiteral("shm")); }
    QString opener() const { return stubs() + QStringLiteral("/xdg-open"); }

    static QStringList lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_root;
    mutable bool m_ownSharedMemory = false;
};

// The columns of a test that runs the program on each rendering path (settings: NAME=value
// pairs for it; allowedFolders: what it may write below home; loadsGl: whether it maps the
// GL integration), and the two paths every platform has.
inline void addRenderingPaths()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("allowedFolders");
    QTest::addColumn<bool>("loadsGl");
    QTest::newRow("software, the default") << QStringList() << QStringList() << false;
    // Qt's own switches choose the GPU path (Mesa's llvmpipe here). The driver's own shader
    // cache is the driver's business and stays; nothing else may appear.
    QTest::newRow("GPU path") << QStringList{QStringLiteral("QSG_RHI_BACKEND=opengl"),
                                             QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=")}
                              << QStringList{QStringLiteral(".cache/mesa_shader_cache/")} << true;
}

// The built program (LUMORA_PROGRAM, which the test's target defines), or a command that runs it,
// started with the given environment and its standard error kept apart or forwarded, as
// channels says. It is ended
// with the test that started it, whatever way that test leaves.
class Program : public QProcess
{
public:
    Program(const QProcessEnvironment &environment, QProcess::ProcessChannelMode channels,
            const QStringList &command = {QStringLiteral(LUMORA_PROGRAM)})
    {
        setProcessEnvironment(environment);
        setProcessChannelMode(channels);
        start(command.first(), command.mid(1));
    }
    ~Program() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished();
        }
    }
};

} // namespace testsupport
