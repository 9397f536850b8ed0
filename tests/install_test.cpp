#include "buildinfo.h"
#include "elf.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString AppId = QStringLiteral(LUMORA_APP_ID);

// Where a symbolic link points, as written in the link.
QString linkText(const QString &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
}

// Every file and link below a folder, as paths relative to it, sorted.
QStringList entriesBelow(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run
{
    int exitCode = -1;
    QString output;
};

// Runs a tool to its end, with its output kept for the failure message.
Run runTool(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {-1, program + u": "_s + process.errorString()};
    process.waitForFinished(240000);
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromUtf8(process.readAll())};
}

// A TCP port nobody listens on right now.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The pages the web engine has open, as its debugging interface lists them.
QJsonArray enginePages(quint16 port)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(u"http://127.0.0.1:%1/json/list"_s.arg(port)));
    request.setTransferTimeout(5000);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).array();
}

} // namespace

// Installs the built tree as a distribution package would (prefix /usr, into a scratch
// DESTDIR) and checks what lands where, that the desktop's validators accept the
// integration files, and that the program started through its link on PATH works.
class InstallTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layout();
    void linksResolveIntoPrivateFolder_data();
    void linksResolveIntoPrivateFolder();
    void desktopFilesAreValid();
    void engineOnlyInPageViewModule();
    void programStartsThroughLink();
#ifdef LUMORA_HAS_LINKMAP_TOOL
    void linkMapToolChecksInstalledMap();
#endif

private:
    QTemporaryDir m_root;
    QString m_dest; // the DESTDIR
    QString m_usr;
    QString m_appDir;
};

void InstallTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_dest = m_root.filePath(u"dest"_s);
    m_usr = m_dest + u"/usr"_s;
    m_appDir = m_usr + u"/lib/lumora"_s;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DESTDIR"_s, m_dest);
    const Run install = runTool(u"cmake"_s,
                                {u"--install"_s, QStringLiteral(LUMORA_BUILD_DIR), u"--prefix"_s,
                                 u"/usr"_s, u"--config"_s, QStringLiteral(LUMORA_BUILD_CONFIG)},
                                env);
    QVERIFY2(install.exitCode == 0, qUtf8Printable(install.output));
}

// Catches files loose at the prefix root or elsewhere, a page or the link map left out of
// the install (or changed on the way), and stray files nobody asked for.
void InstallTest::layout()
{
    QStringList expected = {
        u"usr/bin/lumora"_s,
        u"usr/lib/lumora/lumora"_s,
        u"usr/lib/lumora/lumora-pageview.so"_s,
        u"usr/lib/lumora/kc.dll"_s,
        u"usr/share/applications/"_s + AppId + u".desktop"_s,
        u"usr/share/metainfo/"_s + AppId + u".metainfo.xml"_s,
        u"usr/share/icons/hicolor/scalable/apps/"_s + AppId + u".svg"_s,
        u"usr/share/man/man1/lumora.1.gz"_s,
        u"usr/share/doc/lumora/copyright"_s,
        u"usr/share/doc/lumora/changelog.gz"_s,
        u"usr/share/lintian/overrides/lumora"_s,
    };
#ifdef LUMORA_HAS_LINKMAP_TOOL
    expected << u"usr/bin/lumora-linkmap"_s << u"usr/lib/lumora/lumora-linkmap"_s
             << u"usr/share/man/man1/lumora-linkmap.1.gz"_s;
#endif
    // Everything in the source's data/ folder but the link map is a page or its material.
    const QString sourceData = QStringLiteral(LUMORA_SOURCE_DIR "/data");
    const QStringList shippedData = QDir(sourceData).entryList(QDir::Files);
    QVERIFY(shippedData.contains(u"课程资料.htm"_s));
    for (const QString &name : shippedData)
        if (name != u"kc.dll")
            expected << u"usr/lib/lumora/data/"_s + name;
    expected.sort();
    QCOMPARE(entriesBelow(m_dest), expected);

    for (const QString &name : shippedData) {
        const QString installed = m_appDir + (name == u"kc.dll" ? u"/"_s : u"/data/"_s) + name;
        QVERIFY2(contentsOf(installed) == contentsOf(sourceData + u'/' + name),
                 qUtf8Printable(name));
    }
    QVERIFY(QFileInfo(m_appDir + u"/lumora"_s).isExecutable());
}

void InstallTest::linksResolveIntoPrivateFolder_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("lumora") << u"lumora"_s;
#ifdef LUMORA_HAS_LINKMAP_TOOL
    QTest::newRow("lumora-linkmap") << u"lumora-linkmap"_s;
#endif
}

// Catches a link that points at the build tree or at an absolute path, which breaks as
// soon as the tree is packaged or moved.
void InstallTest::linksResolveIntoPrivateFolder()
{
    QFETCH(QString, program);
    const QFileInfo link(m_usr + u"/bin/"_s + program);
    QVERIFY(link.isSymLink());
    QCOMPARE(linkText(link.filePath()), u"../lib/lumora/"_s + program);
    QCOMPARE(link.canonicalFilePath(), QFileInfo(m_appDir + u'/' + program).canonicalFilePath());
    QVERIFY(link.isExecutable());
}

// Catches a desktop entry or AppStream file the desktop would reject or not connect: wrong
// keys, an id that does not match the file names, an icon or program that is not there.
void InstallTest::desktopFilesAreValid()
{
    const QString desktop = m_usr + u"/share/applications/"_s + AppId + u".desktop"_s;
    const QString metainfo = m_usr + u"/share/metainfo/"_s + AppId + u".metainfo.xml"_s;

    const Run entry = runTool(u"desktop-file-validate"_s, {desktop});
    QVERIFY2(entry.exitCode == 0 && entry.output.trimmed().isEmpty(), qUtf8Printable(entry.output));
    const Run appstream =
        runTool(u"appstreamcli"_s, {u"validate"_s, u"--pedantic"_s, u"--no-net"_s, metainfo});
    QVERIFY2(appstream.exitCode == 0, qUtf8Printable(appstream.output));

    const QString entryText = QString::fromUtf8(contentsOf(desktop));
    const auto key = [&entryText](const QString &name) {
        const QRegularExpression line(u"^"_s + name + u"=(.*)$"_s,
                                      QRegularExpression::MultilineOption);
        return line.match(entryText).captured(1);
    };
    QCOMPARE(key(u"Name"_s), u"Norvane考试Lumora"_s);
    QCOMPARE(key(u"Icon"_s), AppId);
    QCOMPARE(key(u"Exec"_s), u"lumora"_s);
    QVERIFY(QFileInfo::exists(m_usr + u"/bin/"_s + key(u"Exec"_s)));

    const QString metainfoText = QString::fromUtf8(contentsOf(metainfo));
    QVERIFY(metainfoText.contains(u"<id>"_s + AppId + u"</id>"_s));
    QVERIFY(metainfoText.contains(u"<launchable type=\"desktop-id\">"_s + AppId + u".desktop<"_s));
    QVERIFY(metainfoText.contains(u"<release version=\"" LUMORA_VERSION "\""_s));
}

// Catches a program that links the web engine, or the Qt Quick its view draws with, so that
// their libraries are loaded and relocated before main and hold up the window's first frame,
// and a page view module that does not bring the engine, so that the page could not come. The
// files' own dynamic sections are read here, and what the loader makes of them in all (ldd).
void InstallTest::engineOnlyInPageViewModule()
{
    const QRegularExpression engine(u"Qt6(WebEngine|Quick|Qml)"_s);
    const QString program = m_appDir + u"/lumora"_s;
    const QStringList needed = testsupport::neededLibraries(program);
    QVERIFY2(needed.contains(u"libQt6Widgets.so.6"_s), qUtf8Printable(needed.join(u' ')));
    for (const QString &library : needed)
        QVERIFY2(!engine.match(library).hasMatch(), qUtf8Printable(library));
    const Run ldd = runTool(u"ldd"_s, {program});
    QVERIFY2(ldd.exitCode == 0 && ldd.output.contains(u"libQt6Gui.so.6 => /"_s),
             qUtf8Printable(ldd.output));
    QVERIFY2(!engine.match(ldd.output).hasMatch(), qUtf8Printable(ldd.output));

    const QStringList module = testsupport::neededLibraries(m_appDir + u"/lumora-pageview.so"_s);
    QVERIFY2(module.contains(u"libQt6WebEngineWidgets.so.6"_s), qUtf8Printable(module.join(u' ')));
}

// Catches a program that, started through bin/lumora, looks for its files beside the link
// instead of beside itself: the start page would not load and a tree click would find no
// link map. The page is seen through the web engine's own debugging interface; the click
// goes through the X server, and what it opens reaches the stand-in desktop opener.
void InstallTest::programStartsThroughLink()
{
    const QString home = m_root.filePath(u"home"_s);
    const QString runtime = m_root.filePath(u"runtime"_s);
    const QString elsewhere = m_root.filePath(u"elsewhere"_s);
    for (const QString &dir : {home, runtime, elsewhere})
        QVERIFY(QDir().mkpath(dir));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString openerLog = m_root.filePath(u"opened.log"_s);
    const quint16 port = freePort();
    QVERIFY(port != 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    env.insert(u"PATH"_s, QStringLiteral(LUMORA_FAKE_OPENER_DIR) + u':' + env.value(u"PATH"_s));
    env.insert(u"LUMORA_OPENER_LOG"_s, openerLog);
    env.insert(u"BROWSER"_s, u"xdg-open"_s);
    env.insert(u"QTWEBENGINE_REMOTE_DEBUGGING"_s, u"127.0.0.1:%1"_s.arg(port));

    QProcess lumora;
    lumora.setProcessEnvironment(env);
    lumora.setWorkingDirectory(elsewhere);
    lumora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lumora.start(m_usr + u"/bin/lumora"_s, {});
    QVERIFY2(lumora.waitForStarted(), qUtf8Printable(lumora.errorString()));
    const auto stop = qScopeGuard([&lumora] {
        if (lumora.state() != QProcess::NotRunning) {
            lumora.kill();
            lumora.waitForFinished();
        }
    });

    // The start page, from the data/ folder of the installed program, loaded to its title.
    const QString startPage =
        QUrl::fromLocalFile(m_appDir + u"/data/课程资料.htm"_s).toString(QUrl::FullyEncoded);
    const auto startPageShown = [&] {
        for (const QJsonValue &page : enginePages(port)) {
            const QJsonObject target = page.toObject();
            if (QUrl(target[u"url"_s].toString()).toString(QUrl::FullyEncoded) == startPage &&
                target[u"title"_s].toString() == u"课程资料 - Norvane考试Lumora"_s)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(startPageShown() || lumora.state() == QProcess::NotRunning, 60000);
    QVERIFY2(startPageShown(),
             qUtf8Printable(u"the start page never loaded; the engine shows: "_s +
                            QString::fromUtf8(QJsonDocument(enginePages(port)).toJson())));
    // The engine came with the installed page view module, the program's own.
    const QString maps = QString::fromUtf8(contentsOf(u"/proc/%1/maps"_s.arg(lumora.processId())));
    QVERIFY(maps.contains(m_appDir + u"/lumora-pageview.so\n"_s));
    QVERIFY(maps.contains(u"/libQt6WebEngineCore.so.6"_s));

    // Every address the installed link map holds; the click must open one of them.
    const QByteArray map = contentsOf(m_appDir + u"/kc.dll"_s);
    QStringList mapped;
    const QRegularExpression value(u"=\\s*\"?(https?://[^\"\\s]+)"_s);
    for (auto it = value.globalMatch(QString::fromLatin1(map)); it.hasNext();)
        mapped << it.next().captured(1);
    QVERIFY(!mapped.isEmpty());

    const Run window = runTool(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--onlyvisible"_s,
                                              u"--pid"_s, QString::number(lumora.processId())});
    QVERIFY2(window.exitCode == 0, qUtf8Printable(window.output));
    const QString windowId = window.output.split(u'\n', Qt::SkipEmptyParts).value(0);
    // Inside the tree, level with the first course group: 保过班辅导课程 and its six
    // courses fill that band at any row height the tree's fonts give, and all of them are
    // link map entries.
    const auto loggedOpens = [&] {
        return QString::fromUtf8(contentsOf(openerLog)).split(u'\n', Qt::SkipEmptyParts);
    };
    const Run click = runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, windowId, u"120"_s,
                                             u"235"_s, u"click"_s, u"1"_s});
    QVERIFY2(click.exitCode == 0, qUtf8Printable(click.output));
    QTRY_VERIFY_WITH_TIMEOUT(!loggedOpens().isEmpty(), 30000);
    QVERIFY2(mapped.contains(loggedOpens().first()), qUtf8Printable(loggedOpens().first()));

    ::kill(pid_t(lumora.processId()), SIGTERM);
    QVERIFY(lumora.waitForFinished(30000));
    QCOMPARE(lumora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lumora.exitCode(), 0);
}

#ifdef LUMORA_HAS_LINKMAP_TOOL
// Catches a link map tool that, started through bin/lumora-linkmap, checks some other map
// than the one installed beside the program, or finds none.
void InstallTest::linkMapToolChecksInstalledMap()
{
    const Run check = runTool(m_usr + u"/bin/lumora-linkmap"_s, {u"check"_s});
    QVERIFY2(check.exitCode == 0, qUtf8Printable(check.output));
    QVERIFY2(check.output.contains(m_appDir + u"/kc.dll"_s), qUtf8Printable(check.output));
}
#endif

QTEST_GUILESS_MAIN(InstallTest)
#include "install_test.moc"
