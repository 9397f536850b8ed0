#include "webpage.h"

#include "appdir.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == u"http" || scheme == u"https";
}

// Schemes the engine shows inside the page without any help from the desktop.
bool isInnerScheme(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == u"about" || scheme == u"data" || scheme == u"blob";
}

// The dialog allowance goes by site for the web and by file for local pages, so a page
// cannot win new dialogs by changing its query or fragment.
QString dialogKey(const QUrl &page)
{
    if (page.isLocalFile())
        return page.toLocalFile();
    return page
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString();
}

} // namespace

TWebPage::TWebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // The engine hands schemes it does not know to the desktop by itself when the user
    // clicked; acceptNavigationRequest() still has the last word on each of them.
    settings()->setUnknownUrlSchemePolicy(
        QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    connect(this, &QWebEnginePage::newWindowRequested, this, &TWebPage::onNewWindowRequested);
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            &TWebPage::onRenderProcessTerminated);
    connect(this, &QWebEnginePage::loadStarted, this, [this] { m_programNavigating = false; });
}

void TWebPage::programNavigates()
{
    m_programNavigating = true;
    m_mayReloadAfterCrash = true;
    m_pagesThatSpoke.clear();
}

void TWebPage::userActed()
{
    m_userActionUnspent = true;
    m_mayReloadAfterCrash = true;
}

bool TWebPage::takeUserAction()
{
    return std::exchange(m_userActionUnspent, false);
}

bool TWebPage::isContentPage(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    return app::isInsideFolder(url.toLocalFile(), app::dataDir() + u"data/");
}

bool TWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(isMainFrame);
    // What the program loads itself, and reloading or going back to what was shown, goes.
    if (type == NavigationTypeTyped || type == NavigationTypeReload ||
        type == NavigationTypeBackForward)
        return true;
    if (isWebAddress(url) || isInnerScheme(url) || isContentPage(url))
        return true;
    // A mail link clicked in the page opens the mail program, as a new-window one does;
    // every other scheme (smb:, ssh:, file: outside "data", made-up ones) goes nowhere.
    if (url.scheme() == u"mailto" && type == NavigationTypeLinkClicked && takeUserAction())
        emit openOutside(url);
    return false;
}

void TWebPage::onNewWindowRequested(QWebEngineNewWindowRequest &request)
{
    const QUrl url = request.requestedUrl();
    const bool inView = isContentPage(url);
    const bool outside = isWebAddress(url) || url.scheme() == u"mailto";
    // Nothing the user did not ask for, and one address per click however often the
    // page asks.
    if (!(inView || outside) || !request.isUserInitiated() || !takeUserAction())
        return;
    if (inView)
        load(url);
    else
        emit openOutside(url);
}

void TWebPage::onRenderProcessTerminated(RenderProcessTerminationStatus status, int exitCode)
{
    Q_UNUSED(exitCode);
    if (status == NormalTerminationStatus || !m_mayReloadAfterCrash)
        return;
    // Once: a page that kills its renderer every time it loads stays down until the user
    // acts, instead of crashing in a loop.
    m_mayReloadAfterCrash = false;
    QTimer::singleShot(0, this, [this] { triggerAction(Reload); });
}

bool TWebPage::mayShowDialog()
{
    bool added = false;
    const QString key = dialogKey(url());
    if (!m_pagesThatSpoke.contains(key)) {
        m_pagesThatSpoke.insert(key);
        added = true;
    }
    return added;
}

// The boxes carry the program's name rather than the engine's English captions.
void TWebPage::javaScriptAlert(const QUrl &, const QString &msg)
{
    if (!mayShowDialog())
        return;
    QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), msg,
                    QMessageBox::Ok, QWebEngineView::forPage(this));
    box.exec();
}

bool TWebPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    // Also asked before a page is left (beforeunload): a page the program replaces gets no
    // say, or a page past its dialog would keep every button from showing another.
    if (m_programNavigating)
        return true;
    if (!mayShowDialog())
        return false;
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), msg,
                    QMessageBox::Ok | QMessageBox::Cancel, QWebEngineView::forPage(this));
    return box.exec() == QMessageBox::Ok;
}

bool TWebPage::javaScriptPrompt(const QUrl &, const QString &msg, const QString &defaultValue,
                                QString *result)
{
    if (!mayShowDialog())
        return false;
    bool ok = false;
    const QString text = QInputDialog::getText(QWebEngineView::forPage(this),
                                               QGuiApplication::applicationDisplayName(), msg,
                                               QLineEdit::Normal, defaultValue, &ok);
    if (ok && result)
        *result = text;
    return ok;
}
