#include "webbrowser.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>

TWebBrowser::TWebBrowser(QWidget *parent) : QWebEngineView(parent)
{
    // A profile without a storage name is off the record. It belongs to the page, so the
    // page is gone before its profile is released.
    auto *profile = new QWebEngineProfile();
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    auto *page = new QWebEnginePage(profile, this);
    profile->setParent(page);
    setPage(page);
}

void TWebBrowser::Navigate(const QUrl &url)
{
    load(url);
}
