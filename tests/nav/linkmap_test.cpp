#include "appdir.h"
#include "linkmap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// The map as we ship it: GBK, CRLF, Chinese captions. 《综合素质（小学）》考试题库 points to
// an address under 题库/; 考试题库 has an empty value; 中文 sits in another section.
const char shippedMap[] = "; link map\r\n"
                          "[kc]\r\n"
                          "\xa1\xb6\xd7\xdb\xba\xcf\xcb\xd8\xd6\xca\xa3\xa8\xd0\xa1\xd1\xa7"
                          "\xa3\xa9\xa1\xb7\xbf\xbc\xca\xd4\xcc\xe2\xbf\xe2"
                          " = http://www.example.com/\xcc\xe2\xbf\xe2/1.htm\r\n"
                          "Home=\"http://www.example.com/\"\r\n"
                          "\xbf\xbc\xca\xd4\xcc\xe2\xbf\xe2=\r\n"
                          "[other]\r\n"
                          "\xd6\xd0\xce\xc4=http://www.example.com/wrong\r\n";

} // namespace

class LinkMapTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void lookup_data();
    void lookup();
    void missingFile();
    void editedBetweenCalls();
    void deletedAndPutBack();
    void directoryInsteadOfFile();
    void unusableMap_data();
    void unusableMap();
    void mapAtTheCap();
    void fileReleased();

private:
    static QString mapPath() { return app::AppDir() + u"kc.dll"_s; }
    static QString fifoPath() { return app::AppDir() + u"kc.fifo"_s; }
    static void writeMap(const QByteArray &bytes)
    {
        QFile file(mapPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
};

void LinkMapTest::cleanup()
{
    QFile::remove(fifoPath());
    QFile::remove(mapPath());
    QDir().rmdir(mapPath());
    QVERIFY(!QFileInfo::exists(mapPath()));
}

void LinkMapTest::lookup_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("address");

    QTest::newRow("Chinese caption")
        << u"《综合素质（小学）》考试题库"_s << u"http://www.example.com/题库/1.htm"_s;
    QTest::newRow("Latin caption in another case") << u"HOME"_s << u"http://www.example.com/"_s;
    QTest::newRow("empty value") << u"考试题库"_s << QString();
    QTest::newRow("caption of another section") << u"中文"_s << QString();
    QTest::newRow("unknown caption") << u"《综合素质（中学）》"_s << QString();
    QTest::newRow("empty caption") << QString() << QString();
}

// Catches the wrong file name or folder, the wrong section, or the map not read as GBK.
void LinkMapTest::lookup()
{
    QFETCH(QString, caption);
    QFETCH(QString, address);

    writeMap(QByteArray(shippedMap));
    QCOMPARE(nav::LookupLink(caption), address);
}

// Catches a lookup that fails loudly, or creates the map, when there is none.
void LinkMapTest::missingFile()
{
    QCOMPARE(nav::LookupLink(u"Home"_s), QString());
    QVERIFY(!QFileInfo::exists(mapPath()));
}

// Catches a map kept from an earlier call instead of read afresh.
void LinkMapTest::editedBetweenCalls()
{
    writeMap("[kc]\r\nHome=http://www.example.com/one\r\n");
    QCOMPARE(nav::LookupLink(u"Home"_s), u"http://www.example.com/one"_s);
    // Same size, so nothing short of reading the contents again sees the change.
    writeMap("[kc]\r\nHome=http://www.example.com/two\r\n");
    QCOMPARE(nav::LookupLink(u"Home"_s), u"http://www.example.com/two"_s);
}

// Catches a map remembered after it is gone, or a missing map remembered after it is back.
void LinkMapTest::deletedAndPutBack()
{
    writeMap(QByteArray(shippedMap));
    QCOMPARE(nav::LookupLink(u"Home"_s), u"http://www.example.com/"_s);
    QVERIFY(QFile::remove(mapPath()));
    QCOMPARE(nav::LookupLink(u"Home"_s), QString());
    writeMap(QByteArray(shippedMap));
    QCOMPARE(nav::LookupLink(u"Home"_s), u"http://www.example.com/"_s);
}

// Catches a map that cannot be read being taken for one with entries, or replaced by a file.
void LinkMapTest::directoryInsteadOfFile()
{
    QVERIFY(QDir().mkdir(mapPath()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^link map .* not a plain file"_s));
    QCOMPARE(nav::LookupLink(u"Home"_s), QString());
    QVERIFY(QFileInfo(mapPath()).isDir());
}

void LinkMapTest::unusableMap_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");

    QTest::newRow("FIFO") << u"fifo"_s << u"is not a plain file"_s;
    QTest::newRow("link to a FIFO") << u"link to fifo"_s << u"is not a plain file"_s;
    QTest::newRow("link to /dev/zero") << u"link to /dev/zero"_s << u"is not a plain file"_s;
    QTest::newRow("link to a terminal") << u"link to /dev/tty"_s << u"is not a plain file"_s;
    QTest::newRow("one byte over the cap") << u"sparse"_s << u"is over 4194304 bytes"_s;
}

// Catches a lookup that blocks on a FIFO (the window would never paint again), reads a
// device or a huge file without end, or fails without a word.
void LinkMapTest::unusableMap()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);

#ifdef Q_OS_UNIX
    if (kind.contains(u"fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(fifoPath()).constData(), 0600), 0);
    if (kind == u"fifo")
        QVERIFY(QFile::rename(fifoPath(), mapPath()));
    else if (kind == u"link to fifo")
        QVERIFY(QFile::link(fifoPath(), mapPath()));
    else if (kind.startsWith(u"link to /dev/"))
        QVERIFY(QFile::link(kind.sliced(8), mapPath()));
#else
    if (kind != u"sparse")
        QSKIP("no FIFOs or devices in the file system here");
#endif
    if (kind == u"sparse") {
        writeMap("[kc]\r\nHome=http://www.example.com/\r\n");
        QFile file(mapPath());
        QVERIFY(file.resize(nav::linkMapSizeCap + 1));
    }

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^link map .*kc\\.dll "_s + warning +
                                                          u"; no link read$"_s));
    // On a thread, so that a lookup that blocks fails the test instead of hanging it.
    QString found = u"not returned"_s;
    std::unique_ptr<QThread> thread(QThread::create([&] { found = nav::LookupLink(u"Home"_s); }));
    thread->start();
    const bool returned = thread->wait(QDeadlineTimer(20000));
#ifdef Q_OS_UNIX
    if (!returned) {
        // Give the blocked open a writer, so the thread can end and the test report.
        const int fd = ::open(QFile::encodeName(fifoPath()).constData(), O_WRONLY | O_NONBLOCK);
        thread->wait();
        if (fd >= 0)
            ::close(fd);
    }
#endif
    QVERIFY2(returned, "the lookup did not return");
    QCOMPARE(found, QString());
}

// Catches a cap that refuses a map of exactly the largest size it allows.
void LinkMapTest::mapAtTheCap()
{
    QByteArray bytes = "[kc]\r\n; padding ";
    const QByteArray tail = "\r\nHome=http://www.example.com/\r\n";
    bytes += QByteArray(nav::linkMapSizeCap - bytes.size() - tail.size(), 'x') + tail;
    QCOMPARE(qint64(bytes.size()), nav::linkMapSizeCap);
    writeMap(bytes);
    QCOMPARE(nav::LookupLink(u"Home"_s), u"http://www.example.com/"_s);
}

// Catches the map left open after the lookup, which would keep it locked on Windows.
void LinkMapTest::fileReleased()
{
    const QDir fds(u"/proc/self/fd"_s);
    if (!fds.exists())
        QSKIP("no list of open files on this system");
    writeMap(QByteArray(shippedMap));
    QCOMPARE(nav::LookupLink(u"Home"_s), u"http://www.example.com/"_s);
    const QString target = QFileInfo(mapPath()).canonicalFilePath();
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System))
        QVERIFY2(fd.symLinkTarget() != target, qUtf8Printable(fd.fileName()));
}

QTEST_GUILESS_MAIN(LinkMapTest)
#include "linkmap_test.moc"
