// The real program on a machine without a font for Chinese (a package installed without its
// recommendations, a minimal system): it says so once on standard error, and nothing else
// changes.
#include "processes.h"
#include "session.h"

#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

using testsupport::Program;
using testsupport::rendererBelow;
using testsupport::Session;

namespace {

// The line, as the user reads it: what is wrong and what to install.
const QString MissingFontLine =
    u"No installed font has the Chinese characters of the window: they show as boxes. "
    u"Install a font for Chinese, such as Noto Sans CJK (on Debian and Ubuntu the package "
    u"fonts-noto-cjk) or WenQuanYi Zen Hei (fonts-wqy-zenhei)."_s;

// A font configuration that knows one Latin font and nothing else, with its cache beside it.
QString latinOnlyConfiguration(const QString &folder)
{
    const QString font = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                u"fonts/truetype/dejavu/DejaVuSans.ttf"_s);
    if (font.isEmpty() || !QDir().mkpath(folder + u"/fonts"_s) ||
        !QFile::copy(font, folder + u"/fonts/DejaVuSans.ttf"_s))
        return {};
    QFile config(folder + u"/fonts.conf"_s);
    if (!config.open(QIODevice::WriteOnly))
        return {};
    config.write(u"<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>%1/fonts</dir>\n"
                 u"  <cachedir>%1/cache</cachedir>\n</fontconfig>\n"_s.arg(folder)
                     .toUtf8());
    return config.fileName();
}

// Standard error of one start, up to a while after the page view's renderer came, as lines.
QStringList standardErrorOfStart(const QStringList &settings)
{
    Session session;
    if (!session.prepare())
        return {u"no session"_s};
    Program program(session.environment({u"QT_LOGGING_RULES"_s, u"FONTCONFIG_FILE"_s}, settings),
                    QProcess::SeparateChannels);
    if (!program.waitForStarted())
        return {program.errorString()};
    if (!QTest::qWaitFor([&] { return rendererBelow(program.processId()); }, 60000))
        return {u"no renderer came"_s};
    QTest::qWait(2000);
    program.terminate();
    if (!program.waitForFinished(15000) || program.exitCode() != 0)
        return {u"did not end well"_s};
    QStringList lines =
        QString::fromUtf8(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

} // namespace

class FontsTest : public QObject
{
    Q_OBJECT
private slots:
    void missingChineseFontSaidOnce();
};

// Catches a machine without a Chinese font left to boxes without a word, the line said more
// than once or without what to install, a line where fonts are there, and anything else the
// missing font would change.
void FontsTest::missingChineseFontSaidOnce()
{
    QTemporaryDir fonts;
    QVERIFY(fonts.isValid());
    const QString latinOnly = latinOnlyConfiguration(fonts.path());
    if (latinOnly.isEmpty())
        QSKIP("DejaVu Sans (fonts-dejavu-core) is missing: no Latin font to configure");

    const QStringList withFonts = standardErrorOfStart({});
    const QStringList without = standardErrorOfStart({u"FONTCONFIG_FILE="_s + latinOnly});
    QVERIFY2(!withFonts.contains(MissingFontLine), qUtf8Printable(withFonts.join(u'\n')));
    QCOMPARE(without.count(MissingFontLine), 1);
    QStringList rest = without;
    rest.removeAll(MissingFontLine);
    QCOMPARE(rest, withFonts);
}

QTEST_GUILESS_MAIN(FontsTest)
#include "fonts_test.moc"
