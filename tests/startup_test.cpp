#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Every file below a folder, as paths relative to it.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target))
            return false;
    }
    return true;
}

} // namespace

// The real program, started as a user would start it: from a copy in a folder of its own.
class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void runsFromChineseFolderAndWritesNothing();
};

// Catches a program that needs its working directory, fails in a folder with Chinese in
// its name, does not end cleanly on SIGTERM, or leaves files behind (settings, web cache,
// cookies) in the user's home or beside itself.
void StartupTest::runsFromChineseFolderAndWritesNothing()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QFileInfo built(QStringLiteral(LUMORA_PROGRAM));
    const QString programDir = root.filePath(u"教师资格 课程"_s);
    QVERIFY(copyTree(built.absolutePath(), programDir));
    const QString program = programDir + u'/' + built.fileName();
    QVERIFY(QFileInfo::exists(programDir + u"/data/课程资料.htm"_s));

    const QString home = root.filePath(u"home"_s);
    const QString runtime = root.filePath(u"runtime"_s);
    const QString elsewhere = root.filePath(u"elsewhere"_s);
    for (const QString &dir : {home, runtime, elsewhere})
        QVERIFY(QDir().mkpath(dir));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList shipped = filesBelow(programDir);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    env.insert(u"XDG_STATE_HOME"_s, home + u"/.local/state"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    env.insert(u"TMPDIR"_s, runtime);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(elsewhere);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QVERIFY2(!process.waitForFinished(2000), "the program ended on its own");
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    QCOMPARE(filesBelow(home), QStringList());
    QCOMPARE(filesBelow(elsewhere), QStringList());
    QCOMPARE(filesBelow(programDir), shipped);
    // The engine keeps sockets and locks in the runtime folder while it runs; none may stay.
    QCOMPARE(filesBelow(runtime), QStringList());
}

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
