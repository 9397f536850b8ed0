#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace startup {

// Milliseconds on the monotonic clock since this process was started. The origin is the
// instant the bench script recorded just before it started the program
// (LUMORA_BENCH_T0_NS, CLOCK_MONOTONIC nanoseconds); without it, the kernel's record of the
// process start is used, which has the granularity of a clock tick (10 ms on most systems).
double msSinceStart();

// Watches one window come up and reports, as one line of JSON on stdout, when its first frame
// was on screen, when its start page had loaded, and how much memory the program and the web
// engine's helper processes then hold; then ends the event loop.
//
// First frame: the end of the first backing-store sync of the top-level window (its expose,
// or an update request) in which any widget of the window was painted. The sync paints the
// whole widget tree and flushes it to the screen before it returns, so artwork and text
// drawn at first paint count, and nothing that comes after it does.
class Probe : public QObject
{
    Q_OBJECT
public:
    explicit Probe(QObject *parent = nullptr);

    // window is the top-level widget; the page counts as loaded on the first pageLoaded(true),
    // which the caller connects to its view's loadFinished. The probe itself links nothing of
    // the web engine, so a program it watches loads the engine when it would without it.
    void watch(QWidget *window);
    void pageLoaded(bool ok);

    // Reports a run that cannot be measured and ends the event loop with a failure.
    void fail(const QString &why);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isWindowSync(QObject *watched, const QEvent *event) const;
    void reportWhenDone();

    QPointer<QWidget> m_window;
    double m_firstFrameMs = -1;
    double m_loadedMs = -1;
    bool m_settled = false;
    bool m_inSync = false;
    bool m_paintedInSync = false;
    bool m_reported = false;
};

} // namespace startup
