#include "appdir.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using app::PathStyle;
using namespace Qt::StringLiterals;

class AppDirTest : public QObject
{
    Q_OBJECT
private slots:
    void folderOfProgram_data();
    void folderOfProgram();
    void appDirIsProgramFolderWhateverTheWorkingDirectory();
};

void AppDirTest::folderOfProgram_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("folder");

    QTest::newRow("windows") << u"C:\\Study\\program.exe"_s << PathStyle::Windows
                             << u"C:\\Study\\"_s;
    QTest::newRow("windows, forward slashes")
        << u"C:/Study/program.exe"_s << PathStyle::Windows << u"C:/Study/"_s;
    QTest::newRow("drive-relative") << u"C:prog.exe"_s << PathStyle::Windows << u"C:"_s;
    QTest::newRow("windows root") << u"C:\\program.exe"_s << PathStyle::Windows << u"C:\\"_s;
    QTest::newRow("network share")
        << u"\\\\server\\share\\p.exe"_s << PathStyle::Windows << u"\\\\server\\share\\"_s;
    QTest::newRow("windows, Chinese folder") << u"D:\\学习资料\\教师资格\\program.exe"_s
                                             << PathStyle::Windows << u"D:\\学习资料\\教师资格\\"_s;
    QTest::newRow("posix") << u"/opt/lumora/lumora"_s << PathStyle::Posix << u"/opt/lumora/"_s;
    QTest::newRow("posix, Chinese folder") << u"/home/用户/教师资格 课程/lumora"_s
                                           << PathStyle::Posix << u"/home/用户/教师资格 课程/"_s;
    QTest::newRow("posix root") << u"/lumora"_s << PathStyle::Posix << u"/"_s;
    // On POSIX a backslash or a colon is an ordinary character of a folder name.
    QTest::newRow("posix, backslash in a name")
        << u"/opt/a\\b/lumora"_s << PathStyle::Posix << u"/opt/a\\b/"_s;
    QTest::newRow("posix, colon in a name")
        << u"/opt/c:d/lumora"_s << PathStyle::Posix << u"/opt/c:d/"_s;
    QTest::newRow("no folder") << u"lumora"_s << PathStyle::Posix << QString();
}

// Catches a cut at the wrong separator, a lost or doubled trailing separator, and Windows
// rules applied to POSIX names.
void AppDirTest::folderOfProgram()
{
    QFETCH(QString, path);
    QFETCH(PathStyle, style);
    QFETCH(QString, folder);
    QCOMPARE(app::folderOfProgram(path, style), folder);
}

// Catches a directory taken from the working directory instead of the program file.
void AppDirTest::appDirIsProgramFolderWhateverTheWorkingDirectory()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const QString dir = app::AppDir();
    QDir::setCurrent(before);

    const QString expected =
        QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + u'/';
    QCOMPARE(dir, expected);
    QVERIFY(!dir.endsWith(u"//"));
    QVERIFY(QFileInfo::exists(dir + QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
}

QTEST_GUILESS_MAIN(AppDirTest)
#include "appdir_test.moc"
