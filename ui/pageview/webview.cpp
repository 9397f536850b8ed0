#include "webview.h"

#include "webpage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPrinter>
#include <QQuickWidget>
#include <QTimer>
#include <QWebEngineFindTextResult>
#include <QWebEngineProfile>
#include <QWheelEvent>

#include <array>
#include <utility>

namespace {

// The zoom steps of the browser built on the same engine, which readers know from there:
// 25 % to 500 %, closer together near 100 %, where a reader fine-tunes.
constexpr std::array<qreal, 17> ZoomSteps{0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                          1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};

qreal nextZoomStep(qreal from, bool up)
{
    constexpr qreal tolerance = 0.001;
    if (up) {
        for (qreal step : ZoomSteps)
            if (step > from + tolerance)
                return step;
        return ZoomSteps.back();
    }
    for (auto it = ZoomSteps.crbegin(); it != ZoomSteps.crend(); ++it)
        if (*it < from - tolerance)
            return *it;
    return ZoomSteps.front();
}

// One notch of an ordinary mouse wheel.
constexpr int WheelNotch = 120;

} // namespace

TWebView::TWebView(QWidget *parent, pageview::Host *host, bool throughGpu)
    : QWebEngineView(parent), m_host(host)
{
    // Shown without a page, the view would make the engine's default page there and then.
    hide();
    // Drawn through the GPU, the engine's view is a scene-graph widget that needs its window
    // to have a GL surface. Arriving after the window is shown, it would make Qt replace the
    // native window, and the window manager would forget it was maximized. A hidden widget of
    // the same kind, there from the start, has the window made with that surface at once.
    // Hidden in its own right, it stays hidden when the view is shown.
    if (throughGpu)
        (new QQuickWidget(this))->hide();
    else
        makeEdges();
    connect(this, &QWebEngineView::loadStarted, this, [this] { m_host->onLoadStarted(); });
    connect(this, &QWebEngineView::loadFinished, this,
            [this](bool ok) { m_host->onLoadFinished(ok); });
    // print() tells the end of a print this way, and so does print() on its PDF path. The
    // printer is let go once the window has heard of it.
    connect(this, &QWebEngineView::printFinished, this, [this](bool ok) {
        m_host->onPrintFinished(ok);
        QTimer::singleShot(0, this, [this] { m_printer.reset(); });
    });
}

TWebView::~TWebView()
{
    // The engine paints a print onto its printer on a thread of its own, which may still be
    // at it when the window goes; the printer then stays until the process ends.
    if (m_printer && m_printer->outputFormat() != QPrinter::PdfFormat)
        (void)m_printer.release();
}

void TWebView::start(const QUrl &url)
{
    if (m_page)
        return;
    // A profile without a storage name is off the record. It belongs to the page, so the
    // page is gone before its profile is released.
    auto *profile = new QWebEngineProfile();
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    m_page = new TWebPage(profile, this);
    profile->setParent(m_page);
    connect(m_page, &TWebPage::openOutside, this,
            [this](const QUrl &address) { m_host->onNewWindow(address); });
    connect(m_page, &QWebEnginePage::loadFinished, this, &TWebView::findAgainAfterLoad);
    setPage(m_page);
    m_page->setZoomFactor(m_zoom);
    show();
    if (!url.isEmpty())
        load(url);
}

void TWebView::navigate(const QUrl &url)
{
    if (!m_page)
        return;
    m_page->programNavigates();
    load(url);
}

void TWebView::goBack()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Back);
}

void TWebView::goForward()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Forward);
}

void TWebView::refresh()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void TWebView::zoomIn()
{
    setZoom(nextZoomStep(m_zoom, true));
}

void TWebView::zoomOut()
{
    setZoom(nextZoomStep(m_zoom, false));
}

void TWebView::zoomReset()
{
    setZoom(1.0);
}

void TWebView::setZoom(qreal factor)
{
    m_zoom = factor;
    // The page keeps its zoom factor for every page it loads after.
    if (m_page)
        m_page->setZoomFactor(factor);
}

void TWebView::stepZoomByWheel(int angleDelta)
{
    // A turn the other way starts counting anew.
    if ((angleDelta > 0) != (m_wheelZoomRest > 0))
        m_wheelZoomRest = 0;
    m_wheelZoomRest += angleDelta;
    for (; m_wheelZoomRest >= WheelNotch; m_wheelZoomRest -= WheelNotch)
        zoomIn();
    for (; m_wheelZoomRest <= -WheelNotch; m_wheelZoomRest += WheelNotch)
        zoomOut();
}

void TWebView::findText(const QString &text, bool backward)
{
    if (!m_page)
        return;
    m_findText = text;
    const int request = ++m_findRequest;
    if (text.isEmpty()) {
        m_page->findText(QString());
        return;
    }
    // The answer may come while the view is going away, when it has nobody left to tell.
    QPointer<TWebView> self(this);
    m_page->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                     [self, request](const QWebEngineFindTextResult &result) {
                         if (self && request == self->m_findRequest)
                             self->m_host->onFindFinished(result.activeMatch(),
                                                          result.numberOfMatches());
                     });
}

void TWebView::findAgainAfterLoad()
{
    if (m_findText.isEmpty())
        return;
    // Ended first, the search starts afresh on the new page rather than going on from a
    // match of the old one.
    m_page->findText(QString());
    findText(m_findText, false);
}

void TWebView::print(std::unique_ptr<QPrinter> printer)
{
    if (!m_page || m_printer || !printer)
        return;
    m_printer = std::move(printer);
    if (m_printer->outputFormat() == QPrinter::PdfFormat &&
        !m_printer->outputFileName().isEmpty()) {
        // print() would draw the engine's PDF into the printer as pictures of its pages.
        connect(
            m_page, &QWebEnginePage::pdfPrintingFinished, this,
            [this](const QString &, bool ok) { emit printFinished(ok); }, Qt::SingleShotConnection);
        m_page->printToPdf(m_printer->outputFileName(), m_printer->pageLayout(),
                           m_printer->pageRanges());
    } else {
        QWebEngineView::print(m_printer.get());
    }
}

void TWebView::makeEdges()
{
    // Drawn in software at a scale such as 125 %, the engine's widget ends inside a device
    // pixel, and its picture of the page, made of whole device pixels, leaves that last row
    // and column undrawn: they would keep whatever the memory or the window held before (the
    // tree, another layout). The widget claims to cover its place, so nothing beneath shows
    // there. Two strips in the frame's colour lie over its last logical row and column.
    for (QWidget *&edge : m_edges) {
        // Named before it joins the view, which tells its own strips from the engine's widget.
        edge = new QWidget;
        edge->setObjectName(QStringLiteral("pageEdge"));
        edge->setParent(this);
        edge->setAutoFillBackground(true);
        edge->setAttribute(Qt::WA_TransparentForMouseEvents);
        edge->hide();
    }
}

void TWebView::placeEdges()
{
    if (!m_edges[0])
        return;
    const qreal ratio = devicePixelRatioF();
    const bool fractional = !qFuzzyCompare(ratio, qreal(qRound(ratio)));
    m_edges[0]->setGeometry(0, height() - 1, width(), 1);
    m_edges[1]->setGeometry(width() - 1, 0, 1, height());
    for (QWidget *edge : m_edges) {
        edge->setVisible(fractional);
        edge->raise();
    }
}

bool TWebView::event(QEvent *event)
{
    const bool handled = QWebEngineView::event(event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ScreenChangeInternal:
        placeEdges();
        break;
    default:
        break;
    }
    return handled;
}

void TWebView::childEvent(QChildEvent *event)
{
    // The engine draws into a widget of its own inside the view, made anew at times; the
    // user's presses and keys land there.
    if (event->added() && event->child()->isWidgetType() &&
        event->child()->objectName() != u"pageEdge") {
        event->child()->installEventFilter(this);
        // Stacked over it, the edges stay on top of the engine's widget.
        if (m_edges[0])
            QTimer::singleShot(0, this, &TWebView::placeEdges);
    }
    QWebEngineView::childEvent(event);
}

bool TWebView::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl with the wheel steps the view's zoom level, the one the keys step. Left to the
    // engine, it would change the zoom in steps of its own without the view knowing.
    if (m_page && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            stepZoomByWheel(wheel->angleDelta().y());
            return true;
        }
    }
    // Only what comes from the user's own mouse and keyboard lets a page open something
    // outside; nothing a page's script can make is seen here.
    if (m_page && event->spontaneous()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
            if (button == Qt::LeftButton || button == Qt::MiddleButton)
                m_page->userActed();
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat() &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                 key->key() == Qt::Key_Space))
                m_page->userActed();
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}
