// Scrolling the longest shipped page with the mouse wheel, through the real program's window
// on a real X server: how many frames the page view draws per second while it moves, and
// how long the gaps between them are.
//
// The wheel turns come from outside (xdotool), so they take the way a mouse's do: X server,
// platform plugin, window, engine. Frames are counted inside: each time the scene graph of
// the engine's view finishes drawing one. Prints one line of JSON; bench/scroll/run starts it
// on each screen size and rendering path.
//
//     scroll_bench [SECONDS]     (4 unless told; needs DISPLAY, a window manager, xdotool)
#include "run.h"
#include "Unit1.h"
#include "webbrowser.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The longest page that ships.
const QString LongestPage = u"报考指南.htm"_s;
// Wheel turns per second: a fast, steady spin. Each turn is one notch, as from a mouse; the
// engine draws at most one frame per turn, so this is also the most frames a second can have.
constexpr int TurnsPerSecond = 60;
// Time for the engine to settle after the page has loaded, before the first turn.
constexpr int SettleMs = 1000;

class ScrollRun : public QObject, public app::StartupObserver
{
public:
    explicit ScrollRun(double seconds) : m_seconds(seconds) {}

    void windowCreated(QWidget *mainWindow) override
    {
        m_form = static_cast<TForm1 *>(mainWindow);
        // The start page first; then the long page, asked for as a click on 报考指南 would.
        connect(m_form->WebBrowser1, &TWebBrowser::loadFinished, this, &ScrollRun::loaded);
        QTimer::singleShot(120'000, this, [] { fail("timed out"); });
    }

private:
    static void fail(const char *why)
    {
        std::printf("{\"error\":\"%s\"}\n", why);
        std::fflush(stdout);
        QCoreApplication::exit(1);
    }

    void loaded(bool ok)
    {
        if (!ok)
            return fail("a page did not load");
        if (!m_form->WebBrowser1->url().path().endsWith(LongestPage)) {
            m_form->ShowContentPage(LongestPage);
            return;
        }
        disconnect(m_form->WebBrowser1, &TWebBrowser::loadFinished, this, &ScrollRun::loaded);
        // The engine's view, which the page view module made inside the window's page view.
        m_view = qobject_cast<QWebEngineView *>(m_form->WebBrowser1->pageWidget());
        QTimer::singleShot(SettleMs, this, &ScrollRun::start);
    }

    // The scene-graph widget the engine draws the page into: the one that fills the view.
    QQuickWindow *pageScene() const
    {
        const auto widgets = m_view->findChildren<QQuickWidget *>();
        for (QQuickWidget *widget : widgets)
            if (widget->isVisible() && widget->size() == m_view->size())
                return widget->quickWindow();
        return nullptr;
    }

    void start()
    {
        QQuickWindow *scene = pageScene();
        if (!scene)
            return fail("no scene-graph widget in the page view");
        connect(
            scene, &QQuickWindow::afterRendering, this,
            [this] {
                if (m_clock.isValid())
                    m_frames.append(m_clock.nsecsElapsed() / 1e6);
            },
            Qt::DirectConnection);

        m_view->page()->runJavaScript(u"[document.documentElement.scrollHeight, innerHeight]"_s,
                                      [this](const QVariant &sizes) {
                                          const QVariantList list = sizes.toList();
                                          m_pageHeight = list.value(0).toInt();
                                          m_viewHeight = list.value(1).toInt();
                                          measureNotch();
                                      });
    }

    // How far one notch moves the page, so that the scroll turns back before either end and
    // the page moves on every turn.
    void measureNotch()
    {
        const QPoint centre = m_view->mapToGlobal(m_view->rect().center());
        xdotool({u"mousemove"_s, u"--sync"_s, QString::number(centre.x()),
                 QString::number(centre.y()), u"click"_s, u"5"_s},
                [this] {
                    QTimer::singleShot(500, this, [this] {
                        m_view->page()->runJavaScript(u"scrollY"_s, [this](const QVariant &y) {
                            m_notchPx = y.toInt();
                            if (m_notchPx <= 0)
                                return fail("a wheel turn did not move the page");
                            turnWheel();
                        });
                    });
                });
    }

    void turnWheel()
    {
        // Up and down again in legs that stay inside the page, until the time is up. The
        // measuring turn left the page one notch down, so the first leg goes on down.
        const int leg = (m_pageHeight - m_viewHeight) / m_notchPx - 2;
        if (leg < 4)
            return fail("the page is too short to scroll in this window");
        const QString delay = QString::number(1000 / TurnsPerSecond);
        QStringList arguments;
        bool down = true;
        for (int turns = int(m_seconds * TurnsPerSecond); turns > 0; turns -= leg, down = !down)
            arguments << u"click"_s << u"--repeat"_s << QString::number(qMin(leg, turns))
                      << u"--delay"_s << delay << (down ? u"5"_s : u"4"_s);
        m_frames.clear();
        m_clock.start();
        xdotool(arguments, [this] {
            m_scrollMs = m_clock.nsecsElapsed() / 1e6;
            // Frames still on their way belong to the scroll.
            QTimer::singleShot(500, this, &ScrollRun::report);
        });
    }

    void xdotool(const QStringList &arguments, std::function<void()> done)
    {
        auto *tool = new QProcess(this);
        tool->setProcessChannelMode(QProcess::ForwardedChannels);
        connect(tool, &QProcess::finished, this,
                [tool, done](int code, QProcess::ExitStatus status) {
                    tool->deleteLater();
                    if (status != QProcess::NormalExit || code != 0)
                        return fail("xdotool failed");
                    done();
                });
        tool->start(u"xdotool"_s, arguments);
    }

    void report()
    {
        m_view->page()->runJavaScript(u"scrollY"_s, [this](const QVariant &scrolled) {
            QList<double> gaps;
            for (qsizetype i = 1; i < m_frames.size(); ++i)
                gaps.append(m_frames[i] - m_frames[i - 1]);
            std::sort(gaps.begin(), gaps.end());
            auto percentile = [&gaps](double p) {
                return gaps.isEmpty() ? 0.0
                                      : gaps.at(qMin(gaps.size() - 1, qsizetype(p * gaps.size())));
            };
            // Frames while the page moved: from the first turn to the last frame drawn.
            const double spanMs = m_frames.isEmpty() ? 0 : m_frames.last();
            const QScreen *screen = m_form->screen();
            QJsonObject out{
                {u"screen"_s, u"%1x%2"_s.arg(screen->size().width()).arg(screen->size().height())},
                {u"view"_s, u"%1x%2"_s.arg(m_view->width()).arg(m_view->height())},
                {u"gpu"_s, TWebBrowser::drawsThroughGpu()},
                {u"frames"_s, int(m_frames.size())},
                {u"fps"_s, spanMs > 0 ? m_frames.size() * 1000.0 / spanMs : 0.0},
                {u"frame_ms_p50"_s, percentile(0.50)},
                {u"frame_ms_p95"_s, percentile(0.95)},
                {u"frame_ms_max"_s, gaps.isEmpty() ? 0.0 : gaps.last()},
                {u"scroll_ms"_s, m_scrollMs},
                {u"scrolled_px"_s, scrolled.toDouble()},
                {u"page_px"_s, m_pageHeight},
                {u"view_px"_s, m_viewHeight},
                {u"notch_px"_s, m_notchPx},
            };
            std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }

    double m_seconds;
    TForm1 *m_form = nullptr;
    QWebEngineView *m_view = nullptr;
    QElapsedTimer m_clock;
    QList<double> m_frames;
    double m_scrollMs = 0;
    int m_pageHeight = 0;
    int m_viewHeight = 0;
    int m_notchPx = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 4.0;
    ScrollRun run(seconds);
    return app::run(argc, argv, &run);
}
