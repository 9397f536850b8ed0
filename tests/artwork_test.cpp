#include "artwork.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTest>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace {

// The picture as the vector renderer draws it on a device of that pixel ratio: what a
// painted picture must look like there, whichever way it was painted.
QImage reference(const QString &resource, QSize size, qreal ratio)
{
    QImage image(qCeil(size.width() * ratio), qCeil(size.height() * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(), QSizeF(size)));
    painter.end();
    image.setDevicePixelRatio(1);
    return image;
}

struct Difference
{
    double mean = 0; // per channel, 0-255
    int far = 0;     // pixels with a channel off by more than a quarter
};

Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int channels[] = {qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                                    qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))};
            int most = 0;
            for (int c : channels) {
                sum += c;
                most = qMax(most, c);
            }
            if (most > 64)
                ++d.far;
        }
    }
    d.mean = double(sum) / (4.0 * a.width() * a.height());
    return d;
}

} // namespace

class ArtworkTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Q_INIT_RESOURCE(assets); }
    void sharpAtEveryRatio_data();
    void sharpAtEveryRatio();
    void missingPictureDrawsNothing();
    void lettersAreOutlines();
    void quitWhileDrawing();
};

void ArtworkTest::sharpAtEveryRatio_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("preparedAt"); // 0: not prepared
    QTest::addColumn<qreal>("paintedAt");
    QTest::addColumn<qreal>("zoom"); // a painter that scales on its own

    const QString logo = u":/logo.svg"_s, chart = u":/buttons/chart.svg"_s;
    QTest::newRow("logo made ahead at 1.25") << logo << QSize(144, 67) << 1.25 << 1.25 << 1.0;
    QTest::newRow("logo made ahead at 1.5") << logo << QSize(144, 67) << 1.5 << 1.5 << 1.0;
    QTest::newRow("button picture at 1") << chart << QSize(32, 32) << 1.0 << 1.0 << 1.0;
    QTest::newRow("button picture at 1.5") << chart << QSize(32, 32) << 1.5 << 1.5 << 1.0;
    // Made for one screen, shown on another: a stretched copy would blur there.
    QTest::newRow("made at 1, shown at 1.5") << chart << QSize(32, 32) << 1.0 << 1.5 << 1.0;
    QTest::newRow("made at 2, shown at 1.25") << logo << QSize(144, 67) << 2.0 << 1.25 << 1.0;
    QTest::newRow("never made ahead")
        << u":/titlebar/close.svg"_s << QSize(14, 14) << 0.0 << 1.25 << 1.0;
    QTest::newRow("painter zooms a made picture") << chart << QSize(32, 32) << 1.0 << 1.0 << 2.0;
}

// Catches a picture made ahead at one size in device pixels and copied, stretched, to
// another (a blurred or doubled picture), and a copy used where the painter scales.
void ArtworkTest::sharpAtEveryRatio()
{
    QFETCH(QString, resource);
    QFETCH(QSize, size);
    QFETCH(qreal, preparedAt);
    QFETCH(qreal, paintedAt);
    QFETCH(qreal, zoom);

    if (preparedAt > 0)
        artwork::prepare(resource, size, preparedAt);
    const QImage expected = reference(resource, size, paintedAt * zoom);
    QImage painted(expected.size(), QImage::Format_ARGB32_Premultiplied);
    painted.setDevicePixelRatio(paintedAt);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        painter.scale(zoom, zoom);
        artwork::paint(painter, resource, QRectF(QPointF(), QSizeF(size)));
    }
    painted.setDevicePixelRatio(1);

    const Difference d = compare(painted, expected);
    // Drawn from the vector picture through a scaling painter, edges may round a little
    // differently; a stretched copy is off along every edge.
    QVERIFY2(d.mean < 1.0 && d.far <= expected.width() / 8,
             qUtf8Printable(u"mean difference %1, %2 pixels far off"_s.arg(d.mean).arg(d.far)));
}

// Catches a picture that cannot be read bringing the program down or leaving marks.
void ArtworkTest::missingPictureDrawsNothing()
{
    const QString missing = u":/no-such-picture.svg"_s;
    artwork::prepare(missing, QSize(16, 16), 1.5);
    QImage painted(24, 24, QImage::Format_ARGB32_Premultiplied);
    painted.setDevicePixelRatio(1.5);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        artwork::paint(painter, missing, QRectF(0, 0, 16, 16));
    }
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            QCOMPARE(qAlpha(painted.pixel(x, y)), 0);
}

// Catches lettering left as text in a picture: drawn with whatever fonts the machine has (and
// by Qt's SVG renderer, which takes a font-family list for one family name, in none of them),
// it comes out in a different face on every machine, or as boxes. The logo still carries
// its lettering: its name in the blue, 考试 in the red.
void ArtworkTest::lettersAreOutlines()
{
    int pictures = 0;
    for (QDirIterator it(u":/"_s, {u"*.svg"_s}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString name = it.next();
        if (name.startsWith(u":/qt-project.org"_s))
            continue;
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        QVERIFY2(!svg.contains("<text") && !svg.contains("<tspan"), qUtf8Printable(name));
        ++pictures;
    }
    QVERIFY(pictures >= 30);

    const QImage logo = reference(u":/logo.svg"_s, QSize(144, 67), 1);
    const auto count = [&logo](const QRect &area, QRgb colour) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += logo.pixel(x, y) == colour;
        return n;
    };
    QVERIFY(count(QRect(50, 8, 80, 18), qRgb(0x17, 0x4a, 0x8c)) > 100);
    QVERIFY(count(QRect(50, 30, 30, 16), qRgb(0xcc, 0x2a, 0x1e)) > 40);
}

// The test program started again in this mode builds an application, asks for pictures that
// take a while to draw and ends at once, as a program closed right after it started does.
constexpr char QuitWhileDrawing[] = "LUMORA_ARTWORK_QUIT_WHILE_DRAWING";

int quitWhileDrawing(int argc, char **argv)
{
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(assets);
    for (int width = 2000; width < 2016; ++width)
        artwork::prepare(u":/logo.svg"_s, QSize(width, width / 2), 1.0);
    return 0;
}

// Catches pictures still being drawn when the application goes: drawn on with parts of Qt
// already torn down, they bring the program down on its way out.
void ArtworkTest::quitWhileDrawing()
{
    for (int run = 0; run < 2; ++run) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(QuitWhileDrawing), u"1"_s);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(QuitWhileDrawing))
        return quitWhileDrawing(argc, argv);
    QApplication application(argc, argv);
    ArtworkTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "artwork_test.moc"
