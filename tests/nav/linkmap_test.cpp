#include "appdir.h"
#include "linkmap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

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
    void fileReleased();

private:
    static QString mapPath() { return app::AppDir() + u"kc.dll"_s; }
    static void writeMap(const QByteArray &bytes)
    {
        QFile file(mapPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
};

void LinkMapTest::cleanup()
{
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
    QCOMPARE(nav::LookupLink(u"Home"_s), QString());
    QVERIFY(QFileInfo(mapPath()).isDir());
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
        QVERIFY2(fd.symLinkTarget() != target, qPrintable(fd.fileName()));
}

QTEST_GUILESS_MAIN(LinkMapTest)
#include "linkmap_test.moc"
