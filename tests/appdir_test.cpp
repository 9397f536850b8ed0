#include "appdir.h"
#include "errortext.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using app::DataLayout;
using app::PathStyle;
using namespace Qt::StringLiterals;

class AppDirTest : public QObject
{
    Q_OBJECT
private slots:
    void folderOfProgram_data();
    void folderOfProgram();
    void appDirIsProgramFolderWhateverTheWorkingDirectory();
    void dataFolderOf_data();
    void dataFolderOf();
    void programDataFolderBeside_data();
    void programDataFolderBeside();
    void dataDirOfProgramOutsideBundleIsItsFolder();
    void insideFolder_data();
    void insideFolder();
    void errorTextIsWhatWasThrown_data();
    void errorTextIsWhatWasThrown();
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

void AppDirTest::dataFolderOf_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<DataLayout>("layout");
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<QString>("moduleFolder");

    QTest::newRow("beside the program")
        << u"/opt/lumora/"_s << DataLayout::BesideProgram << u"/opt/lumora/"_s << u"/opt/lumora/"_s;
    QTest::newRow("windows") << u"C:\\Study\\"_s << DataLayout::BesideProgram << u"C:\\Study\\"_s
                             << u"C:\\Study\\"_s;
    // Only macOS reads a bundle's Resources; elsewhere a folder of that name is just a folder.
    QTest::newRow("bundle-like folder, beside")
        << u"/opt/lumora.app/Contents/MacOS/"_s << DataLayout::BesideProgram
        << u"/opt/lumora.app/Contents/MacOS/"_s << u"/opt/lumora.app/Contents/MacOS/"_s;
    QTest::newRow("bundle") << u"/Applications/lumora.app/Contents/MacOS/"_s
                            << DataLayout::AppBundle
                            << u"/Applications/lumora.app/Contents/Resources/"_s
                            << u"/Applications/lumora.app/Contents/PlugIns/"_s;
    QTest::newRow("bundle in a Chinese folder")
        << u"/Users/用户/教师资格 课程/lumora.app/Contents/MacOS/"_s << DataLayout::AppBundle
        << u"/Users/用户/教师资格 课程/lumora.app/Contents/Resources/"_s
        << u"/Users/用户/教师资格 课程/lumora.app/Contents/PlugIns/"_s;
    // A test program or the link map tool on macOS: a plain program, its files beside it.
    QTest::newRow("macOS, no bundle") << u"/Users/me/build/bin/"_s << DataLayout::AppBundle
                                      << u"/Users/me/build/bin/"_s << u"/Users/me/build/bin/"_s;
    QTest::newRow("macOS, Contents/MacOS of no bundle")
        << u"/Users/me/Contents/MacOS/"_s << DataLayout::AppBundle << u"/Users/me/Contents/MacOS/"_s
        << u"/Users/me/Contents/MacOS/"_s;
}

// Catches a macOS bundle whose pages and map are looked for beside its code, its page view
// module anywhere but where a bundle keeps loadable code, or a program outside a bundle sent
// to a Resources or PlugIns folder that is not there.
void AppDirTest::dataFolderOf()
{
    QFETCH(QString, programFolder);
    QFETCH(DataLayout, layout);
    QFETCH(QString, dataFolder);
    QFETCH(QString, moduleFolder);
    QCOMPARE(app::dataFolderOf(programFolder, layout), dataFolder);
    QCOMPARE(app::moduleFolderOf(programFolder, layout), moduleFolder);
}

void AppDirTest::programDataFolderBeside_data()
{
    QTest::addColumn<QString>("toolFolder");
    QTest::addColumn<DataLayout>("layout");
    QTest::addColumn<QString>("dataFolder");

    QTest::newRow("beside the program")
        << u"/usr/lib/lumora/"_s << DataLayout::BesideProgram << u"/usr/lib/lumora/"_s;
    QTest::newRow("beside the bundle") << u"/Users/me/build/bin/"_s << DataLayout::AppBundle
                                       << u"/Users/me/build/bin/lumora.app/Contents/Resources/"_s;
    QTest::newRow("inside the bundle")
        << u"/Applications/lumora.app/Contents/MacOS/"_s << DataLayout::AppBundle
        << u"/Applications/lumora.app/Contents/Resources/"_s;
}

// Catches a link map tool whose default map is not the one its program reads.
void AppDirTest::programDataFolderBeside()
{
    QFETCH(QString, toolFolder);
    QFETCH(DataLayout, layout);
    QFETCH(QString, dataFolder);
    QCOMPARE(app::programDataFolderBeside(toolFolder, layout), dataFolder);
}

// Catches the running program's files looked for anywhere but beside it when it is not in a
// bundle (a test program is a plain program on every system).
void AppDirTest::dataDirOfProgramOutsideBundleIsItsFolder()
{
    QCOMPARE(app::dataDir(), app::AppDir());
}

void AppDirTest::insideFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Qt::CaseSensitivity>("cs");
    QTest::addColumn<bool>("inside");

    const auto sensitive = Qt::CaseSensitive;
    const auto insensitive = Qt::CaseInsensitive;
    QTest::newRow("page") << u"/opt/课程/data/报考指南.htm"_s << sensitive << true;
    QTest::newRow("page in a subfolder") << u"/opt/课程/data/a/b.htm"_s << sensitive << true;
    QTest::newRow("folder in other case, case-sensitive")
        << u"/opt/课程/DATA/报考指南.htm"_s << sensitive << false;
    QTest::newRow("folder in other case, case-insensitive")
        << u"/opt/课程/DATA/报考指南.htm"_s << insensitive << true;
    QTest::newRow("program folder in other case, case-insensitive")
        << u"/OPT/课程/Data/x.htm"_s << insensitive << true;
    QTest::newRow("folder whose name starts the same")
        << u"/opt/课程/data2/x.htm"_s << insensitive << false;
    QTest::newRow("out again by ..") << u"/opt/课程/data/../x.htm"_s << insensitive << false;
    QTest::newRow("in by ..") << u"/opt/课程/other/../Data/./x.htm"_s << insensitive << true;
    QTest::newRow("the folder itself") << u"/opt/课程/data/"_s << sensitive << false;
    QTest::newRow("beside the program") << u"/opt/课程/kc.dll"_s << insensitive << false;
}

// Catches pages of the data folder refused where the file system ignores case (a link to
// "Data/联系我们.htm" opens the same file there), and pages outside it let in.
void AppDirTest::insideFolder()
{
    QFETCH(QString, path);
    QFETCH(Qt::CaseSensitivity, cs);
    QFETCH(bool, inside);
    QCOMPARE(app::isInsideFolder(path, u"/opt/课程/data/"_s, cs), inside);
}

void AppDirTest::errorTextIsWhatWasThrown_data()
{
    QTest::addColumn<QByteArray>("thrown");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Chinese") << QByteArray("页面无法打开") << u"页面无法打开"_s;
    QTest::newRow("a Chinese path in a Latin text")
        << QByteArray("cannot read D:\\学习资料\\kc.dll") << u"cannot read D:\\学习资料\\kc.dll"_s;
}

// Catches an exception's text decoded through the system's code page instead of as the UTF-8
// it is: garbled on Windows at code page 936 and at 1252 (both run under Wine).
void AppDirTest::errorTextIsWhatWasThrown()
{
    QFETCH(QByteArray, thrown);
    QFETCH(QString, shown);
    try {
        throw std::runtime_error(thrown.toStdString());
    } catch (const std::exception &e) {
        QCOMPARE(app::errorText(e), shown);
    }
}

QTEST_GUILESS_MAIN(AppDirTest)
#include "appdir_test.moc"
