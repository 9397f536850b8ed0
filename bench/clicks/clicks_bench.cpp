// Click-to-outcome latency through the real window: a button that shows a page (click until
// the page has loaded) and a tree node served by the link map (click until the desktop's
// open operation is called). Prints median, minimum and maximum over the repetitions.
#include "appdir.h"
#include "application.h"
#include "Unit1.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class Recorder : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
public slots:
    void open(const QUrl &) { ++calls; }
};

void report(const char *what, QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %8.3f ms   min %8.3f   max %8.3f   (n=%lld)\n", what,
                ms.at(ms.size() / 2), ms.first(), ms.last(), static_cast<long long>(ms.size()));
}

// With no display to draw on (a shell over ssh, a build machine), Qt's default platform would
// end the benchmark before it starts; the offscreen platform takes the same clicks.
void useOffscreenWithoutDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

int failed(const char *what)
{
    std::fprintf(stderr, "clicks_bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenWithoutDisplay();
    app::TApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(3, atoi(argv[1])) : 30;

    {
        QFile map(app::AppDir() + u"kc.dll"_s);
        map.open(QIODevice::WriteOnly | QIODevice::Truncate);
        map.write(
            QStringEncoder("GBK").encode(u"[kc]\r\n考试题库=http://www.example.com/tiku/\r\n"_s));
    }
    Recorder recorder;
    QDesktopServices::setUrlHandler(u"http"_s, &recorder, "open");
    // However the run ends: the handler goes before the recorder, and the map it wrote.
    const auto cleanUp = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QFile::remove(app::AppDir() + u"kc.dll"_s);
    });

    TForm1 form;
    QSignalSpy start(form.WebBrowser1, &TWebBrowser::loadFinished);
    form.showNormal();
    if (!QTest::qWaitForWindowExposed(&form))
        return failed("the window was never shown");
    if (!start.wait(20000))
        return failed("the start page never loaded (see above why the page view cannot start)");

    QList<double> page, lookup;
    QElapsedTimer timer;
    for (int i = 0; i < repetitions; ++i) {
        // Alternate two buttons so every click loads a page that is not the one shown.
        TsuiButton *button = i % 2 ? form.suiButton1 : form.suiButton7;
        QSignalSpy loaded(form.WebBrowser1, &TWebBrowser::loadFinished);
        timer.start();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        if (!loaded.wait(20000))
            return failed("a button's page never loaded");
        page.append(timer.nsecsElapsed() / 1e6);
    }

    QTreeWidgetItem *node = form.TreeView1->findItems(u"考试题库"_s, Qt::MatchExactly).value(0);
    const QPoint at = form.TreeView1->visualItemRect(node).center();
    for (int i = 0; i < repetitions; ++i) {
        const int before = recorder.calls;
        timer.start();
        QTest::mouseClick(form.TreeView1->viewport(), Qt::LeftButton, {}, at);
        if (recorder.calls != before + 1)
            return failed("a click on the tree node opened nothing");
        lookup.append(timer.nsecsElapsed() / 1e6);
    }

    report("button click until its page has loaded", page);
    report("link-map node click until the open is called", lookup);
    return 0;
}

#include "clicks_bench.moc"
