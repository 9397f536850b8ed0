#pragma once

#include <QSet>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineNewWindowRequest;

// The page inside the page view, and the rules every page shown there lives by, whatever
// its script does:
// - it leaves the view only when the user asked by a click or a key, and then for one
//   address at most: a web or mail address goes to the desktop, a page of the "data"
//   folder is shown in the view itself, anything else goes nowhere;
// - it shows itself only what the view is for (the pages in "data", web pages); links and
//   script navigations to other schemes never reach the desktop on their own;
// - after its first dialog (alert, confirm, prompt) it can show no more, so a loop of them
//   cannot hold the window;
// - when its renderer dies it loads again by itself, once.
class TWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit TWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // The program is about to show a page: it goes ahead whatever the page shown now says,
    // and the new page starts with a clean slate.
    void programNavigates();

    // The user pressed a mouse button or an activating key in the view: the page may now
    // open one address outside.
    void userActed();

    // Whether a local file is one of the pages in the "data" folder beside the program.
    static bool isContentPage(const QUrl &url);

signals:
    // On the user's click, the page asked for an address that belongs outside the view.
    void openOutside(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                          const QString &defaultValue, QString *result) override;

private:
    void onNewWindowRequested(QWebEngineNewWindowRequest &request);
    void onRenderProcessTerminated(RenderProcessTerminationStatus status, int exitCode);
    bool takeUserAction();
    bool mayShowDialog();

    // Set by a real press or key in the view, spent by the first address it lets out.
    bool m_userActionUnspent = false;
    bool m_programNavigating = false;
    bool m_mayReloadAfterCrash = true;
    // The pages that have had their one dialog.
    QSet<QString> m_pagesThatSpoke;
};
