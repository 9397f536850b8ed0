#pragma once

#include <QUrl>
#include <QWebEngineView>

class QLabel;
class TWebPage;

// An embedded web view that keeps nothing: its profile holds cache, cookies and storage in
// memory only, so showing pages writes no file anywhere.
//
// The web engine is the dearest thing the program starts, so the view comes without it: it
// stays hidden and remembers what it is asked to show until CreatePage() brings the engine
// up, which the window does once its first frame is on screen.
//
// If the engine cannot start on this machine (its helper program or its resources are
// missing, shared memory cannot be made), the view never starts it, which would end the
// program, and a short notice in its place tells the user what to do; the rest of the
// window works as ever.
class TWebBrowser : public QWebEngineView
{
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget *parent = nullptr);

    // Loads an address from the start, also when it is the one already shown.
    void Navigate(const QUrl &url);

    // Starts the engine for this view, shows it, and loads the last address asked for.
    void CreatePage();
    bool hasPage() const { return m_page != nullptr; }

    // Checks what the engine needs before it is first started and, where a need can be met
    // another way, sets the engine up for that. Empty when the engine can start; otherwise
    // what is missing, in a few words for the error output.
    static QString prepareEngine();

    // Shown in place of the page when the engine cannot start.
    static QString startFailureText();
    QLabel *startFailureNotice() const { return m_notice; }

    // Whether the engine's view draws through the GPU rather than in software, as chosen by
    // the program at start or by Qt's own switches.
    static bool drawsThroughGpu();

signals:
    // On the user's click, a page asked for an address outside the view (a target="_blank"
    // link, window.open, a mail link).
    void NewWindow(const QUrl &url);

protected:
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStartFailure();

    TWebPage *m_page = nullptr;
    QLabel *m_notice = nullptr;
    QUrl m_pending;
};
