#include "webbrowser.h"

#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <utility>

TWebBrowser::TWebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    // Shown without a page, the view would make the engine's default page there and then.
    hide();
    // Drawn through the GPU, the engine's view is a scene-graph widget that needs its window
    // to have a GL surface. Arriving after the window is shown, it would make Qt replace the
    // native window, and the window manager would forget it was maximized. A hidden widget of
    // the same kind, there from the start, has the window made with that surface at once.
    if (drawsThroughGpu())
        new QQuickWidget(this);
}

bool TWebBrowser::drawsThroughGpu()
{
    const QString chosen = QQuickWindow::sceneGraphBackend().isEmpty()
                               ? qEnvironmentVariable("QT_QUICK_BACKEND")
                               : QQuickWindow::sceneGraphBackend();
    return chosen != u"software" && chosen != u"softwarecontext";
}

void TWebBrowser::CreatePage()
{
    if (m_page)
        return;
    // A profile without a storage name is off the record. It belongs to the page, so the
    // page is gone before its profile is released.
    auto *profile = new QWebEngineProfile();
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    m_page = new QWebEnginePage(profile, this);
    profile->setParent(m_page);
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { emit NewWindow(request.requestedUrl()); });
    setPage(m_page);
    show();
    if (!m_pending.isEmpty())
        load(std::exchange(m_pending, {}));
}

void TWebBrowser::Navigate(const QUrl &url)
{
    if (m_page)
        load(url);
    else
        m_pending = url;
}
