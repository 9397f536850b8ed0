#include "rendering.h"

#include <QTest>

using namespace Qt::StringLiterals;

// How the user's rendering switches are read: whether the program keeps its own software path
// and whether the page view draws through the GPU, which decides whether the page view module
// is opened before the window's first frame.
class RenderingTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void switches_data();
    void switches();
};

namespace {

constexpr const char *Switches[] = {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QT_XCB_GL_INTEGRATION",
                                    "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "QT_QPA_PLATFORM"};

} // namespace

void RenderingTest::init()
{
    for (const char *name : Switches)
        qunsetenv(name);
}

void RenderingTest::switches_data()
{
    QTest::addColumn<QByteArray>("name"); // empty: none set
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("gpu");

    QTest::newRow("none") << QByteArray() << QByteArray() << false << false;
    QTest::newRow("Qt Quick's software backend")
        << QByteArray("QT_QUICK_BACKEND") << QByteArray("software") << true << false;
    // The same backend by its other name: taken for the GPU path, it would open the page view
    // before the first frame and make a GL widget that is never drawn through.
    QTest::newRow("Qt Quick's software backend by its context's name")
        << QByteArray("QT_QUICK_BACKEND") << QByteArray("softwarecontext") << true << false;
    QTest::newRow("Qt Quick's RHI backend")
        << QByteArray("QT_QUICK_BACKEND") << QByteArray("rhi") << true << true;
    QTest::newRow("an RHI backend")
        << QByteArray("QSG_RHI_BACKEND") << QByteArray("opengl") << true << true;
    QTest::newRow("set but empty")
        << QByteArray("QSG_RHI_BACKEND") << QByteArray("") << false << false;
    QTest::newRow("a platform without an integration in its name")
        << QByteArray("QT_QPA_PLATFORM") << QByteArray("offscreen") << false << false;
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    QTest::newRow("X11's GL integration")
        << QByteArray("QT_XCB_GL_INTEGRATION") << QByteArray("xcb_egl") << true << true;
    QTest::newRow("Wayland's client buffer integration")
        << QByteArray("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION") << QByteArray("wayland-egl") << true
        << true;
    QTest::newRow("Wayland named after its integration")
        << QByteArray("QT_QPA_PLATFORM") << QByteArray("xcb;wayland-egl") << true << true;
#endif
}

// Catches a switch of the user's that the program overrides, or one read the wrong way round.
void RenderingTest::switches()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(bool, chosen);
    QFETCH(bool, gpu);
    if (!name.isEmpty())
        qputenv(name.constData(), value);
    QCOMPARE(app::userChoseRendering(), chosen);
    QCOMPARE(app::pageDrawsThroughGpu(), gpu);
}

QTEST_GUILESS_MAIN(RenderingTest)
#include "rendering_test.moc"
