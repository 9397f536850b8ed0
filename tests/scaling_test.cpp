// The real program on a laptop's screen at a fractional scale, under a window manager: after
// the window is restored, resized or maximized, no part of it keeps pixels of what was there
// before. Two screenshots of the same state, reached by different ways, must agree along the
// page area's bottom and right edges, where the page's picture ends inside a device pixel.
//
// Runs under tests/support/with-openbox on a 1366 x 768 screen; needs xdotool, wmctrl and
// import (imagemagick).
#include "processes.h"
#include "session.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

using testsupport::Program;
using testsupport::rendererBelow;
using testsupport::runTool;
using testsupport::Session;

namespace {

// The program's top-level window, once the window manager manages it.
QString windowOf(qint64 pid)
{
    const QStringList ids = runTool(u"xdotool"_s, {u"search"_s, u"--pid"_s, QString::number(pid)})
                                .split(u'\n', Qt::SkipEmptyParts);
    return ids.isEmpty() ? QString() : ids.last();
}

QSize sizeOf(const QString &window)
{
    static const QRegularExpression geometry(u"Geometry: (\\d+)x(\\d+)"_s);
    const auto match = geometry.match(runTool(u"xdotool"_s, {u"getwindowgeometry"_s, window}));
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

QImage screenshot(const QString &window, const QString &folder)
{
    const QString file = folder + u"/shot.png"_s;
    QFile::remove(file);
    runTool(u"import"_s, {u"-window"_s, window, file});
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Waits until the window's size has stayed the same for a moment, and its contents too:
// the page view draws a while after the window has its size.
QImage settled(const QString &window, const QString &folder)
{
    QImage last;
    for (int round = 0; round < 40; ++round) {
        QTest::qWait(400);
        const QImage shot = screenshot(window, folder);
        if (!shot.isNull() && shot == last)
            return shot;
        last = shot;
    }
    return last;
}

void setMaximized(const QString &window, bool maximized)
{
    runTool(u"wmctrl"_s,
            {u"-i"_s, u"-r"_s, window, u"-b"_s,
             (maximized ? u"add"_s : u"remove"_s) + u",maximized_vert,maximized_horz"_s});
}

void resize(const QString &window, QSize size)
{
    runTool(u"xdotool"_s, {u"windowsize"_s, window, QString::number(size.width()),
                           QString::number(size.height())});
}

// Where two pictures of one size differ within the bands along the page area's bottom and
// right edges (five device pixels across, wherever the logical edges fall), or an empty text.
QString edgeDifferences(const QImage &a, const QImage &b, qreal scale)
{
    if (a.size() != b.size() || a.isNull())
        return u"the two screenshots differ in size"_s;
    // The form's page area ends 34 logical pixels above the window's bottom edge (33 of
    // margin and the frame's border) and 16 left of its right edge.
    const int bottom = qRound((qRound(a.height() / scale) - 34) * scale);
    const int right = qRound((qRound(a.width() / scale) - 16) * scale);
    QStringList found;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool inBand = qAbs(y - bottom) <= 2 || qAbs(x - right) <= 2;
            if (inBand && a.pixel(x, y) != b.pixel(x, y) && found.size() < 5)
                found << u"%1,%2: %3 against %4"_s.arg(x)
                             .arg(y)
                             .arg(a.pixel(x, y) & 0xffffff, 6, 16, QChar(u'0'))
                             .arg(b.pixel(x, y) & 0xffffff, 6, 16, QChar(u'0'));
        }
    }
    return found.join(u"; "_s);
}

} // namespace

class ScalingTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noStalePixels_data();
    void noStalePixels();
};

void ScalingTest::initTestCase()
{
    for (const QString &tool : {u"xdotool"_s, u"wmctrl"_s, u"import"_s})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), qUtf8Printable(tool));
    QVERIFY2(runTool(u"wmctrl"_s, {u"-m"_s}).contains(u"Name:"_s),
             "no window manager: run under tests/support/with-openbox");
}

void ScalingTest::noStalePixels_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("125 %") << 1.25;
    QTest::newRow("150 %") << 1.5;
}

// Catches a device row or column at the page area's edge that is never drawn after a
// resize, so that it shows what the memory or the earlier layout held there (the tree's
// green, another page's colours).
void ScalingTest::noStalePixels()
{
    QFETCH(qreal, scale);
    Session session;
    QVERIFY(session.prepare());
    Program program(session.environment({u"QT_SCALE_FACTOR"_s, u"QT_SCREEN_SCALE_FACTORS"_s},
                                        {u"QT_QPA_PLATFORM=xcb"_s, u"BROWSER=/bin/true"_s,
                                         u"QT_SCALE_FACTOR="_s + QString::number(scale)}),
                    QProcess::ForwardedErrorChannel);
    QVERIFY2(program.waitForStarted(), qUtf8Printable(program.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(rendererBelow(program.processId()), 60000);
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = windowOf(program.processId())).isEmpty(), 20000);
    // The pointer off the window: no hover look in either picture.
    runTool(u"xdotool"_s, {u"mousemove"_s, u"0"_s, u"767"_s});
    const QString folder = session.scratch();
    // Wider than the narrowest the window allows at either scale.
    const QSize small(900, 600);
    QVERIFY(!settled(window, folder).isNull());

    // Restored from maximized, and the same size reached by resizing from a smaller one.
    setMaximized(window, false);
    const QImage restored = settled(window, folder);
    const QSize normal = sizeOf(window);
    QVERIFY(normal.isValid() && normal != small);
    resize(window, small);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(window), small, 10000);
    settled(window, folder);
    resize(window, normal);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(window), normal, 10000);
    const QImage resized = settled(window, folder);
    QString differences = edgeDifferences(restored, resized, scale);
    QVERIFY2(differences.isEmpty(), qUtf8Printable(u"restored against resized: "_s + differences));

    // Maximized from that size, and from a smaller one.
    setMaximized(window, true);
    const QImage maximized = settled(window, folder);
    setMaximized(window, false);
    settled(window, folder);
    resize(window, small);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(window), small, 10000);
    settled(window, folder);
    setMaximized(window, true);
    const QImage maximizedAgain = settled(window, folder);
    differences = edgeDifferences(maximized, maximizedAgain, scale);
    QVERIFY2(differences.isEmpty(),
             qUtf8Printable(u"maximized against maximized again: "_s + differences));

    program.terminate();
    QVERIFY(program.waitForFinished(15000));
}

QTEST_GUILESS_MAIN(ScalingTest)
#include "scaling_test.moc"
