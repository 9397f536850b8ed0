#include "webbrowser.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <utility>

TWebBrowser::TWebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    // Shown without a page, the view would make the engine's default page there and then.
    hide();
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
