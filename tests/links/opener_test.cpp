#include "Unit1.h"
#include "appdir.h"
#include "application.h"
#include "openrecorder.h"
#include "openexternal.h"
#include "urls.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {


QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString openerLog()
{
    return scratch().filePath(u"opened.log"_s);
}

QStringList loggedOpens()
{
    QFile log(openerLog());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Runs under a real X server: the desktop's opener is the stand-in first on PATH.
class OpenerTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void openThroughTheDesktop_data();
    void openThroughTheDesktop();
    void closeOpensForumOnce();
    void programOpensForumOnceOnSigterm();
};

void OpenerTest::init()
{
    QFile::remove(openerLog());
}

void OpenerTest::openThroughTheDesktop_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("opened");

    QTest::newRow("web address") << u"http://www.example.com/forum.php?mod=viewthread&tid=2390"_s
                                 << u"http://www.example.com/forum.php?mod=viewthread&tid=2390"_s;
    QTest::newRow("absolute path") << u"/srv/讲义.pdf"_s << QUrl::fromLocalFile(u"/srv/讲义.pdf"_s).toString(QUrl::FullyEncoded);
    QTest::newRow("relative path") << u"docs/a.pdf"_s
                                   << QUrl::fromLocalFile(app::AppDir() + u"docs/a.pdf"_s).toString(QUrl::FullyEncoded);
}

// Catches targets that never reach the desktop's opener, or reach it changed.
void OpenerTest::openThroughTheDesktop()
{
    QFETCH(QString, target);
    QFETCH(QString, opened);
    links::OpenExternal(target);
    QTRY_COMPARE(loggedOpens().size(), 1);
    const QString got = loggedOpens().first();
    // The opener may be handed the address or, for files, the decoded path.
    QVERIFY2(got == opened || QUrl::fromUserInput(got).toString(QUrl::FullyEncoded) == opened, qPrintable(got));
}

// Catches a close that opens the forum twice, not at all, or refuses to close.
void OpenerTest::closeOpensForumOnce()
{
    OpenRecorder recorder;
    QDesktopServices::setUrlHandler(u"http"_s, &recorder, "open");
    {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.suiForm1->titleButton(TsuiForm::TitleButton::Close), Qt::LeftButton);
        QTRY_VERIFY(!form.isVisible());
        // A second request for a window already closed (a signal after the button) is no new close.
        form.close();
    }
    QDesktopServices::unsetUrlHandler(u"http"_s);
    QCOMPARE(recorder.opened, QList<QUrl>{links::ForumBoardUrl()});
}

// Catches a SIGTERM that skips the close path (no forum page) or opens it twice.
void OpenerTest::programOpensForumOnceOnSigterm()
{
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(LUMORA_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QVERIFY(!program.waitForFinished(2500));
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE(loggedOpens(), QStringList{links::ForumBoardUrl().toString(QUrl::FullyEncoded)});
}

int main(int argc, char *argv[])
{
    // The stand-in opener must be found before the desktop services look for one.
    qputenv("PATH", QByteArray(LUMORA_FAKE_OPENER_DIR ":") + qgetenv("PATH"));
    qputenv("LUMORA_OPENER_LOG", QFile::encodeName(openerLog()));
    qputenv("BROWSER", "xdg-open");
    app::TApplication application(argc, argv);
    OpenerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "opener_test.moc"
