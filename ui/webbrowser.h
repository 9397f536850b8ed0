#pragma once

#include "pageview.h"

#include <QUrl>
#include <QWidget>

#include <memory>

class QLabel;
class QPrinter;

// The window's page view. The web engine is the dearest thing the program starts, so the view
// comes without it: it stays hidden and remembers what it is asked to show until createPage()
// opens the page view module beside the program (see interface/pageview.h), brings the engine up
// and loads the last address asked for, which the window does once its first frame is on screen.
// Until then, and where the page view cannot start, what it is asked to do is done on nothing.
//
// If the page view cannot start on this machine (its module is missing or broken, the
// engine's helper program or its resources are missing, shared memory cannot be made, it runs
// as root with the engine's sandbox on), the view never starts the engine, which would end the
// program, and a short notice in its place tells the user what to do; the rest of the window
// works as ever.
class TWebBrowser : public QWidget, private pageview::Host
{
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget *parent = nullptr);
    ~TWebBrowser() override;

    // The operations of pageview::View, passed on to the module's view once createPage() has
    // started it. Before that the address navigate() was last given is kept for createPage()
    // to load, the zoom level is 1, and the address and title are empty.
    void navigate(const QUrl &url);
    void goBack();
    void goForward();
    void refresh();
    void zoomIn();
    void zoomOut();
    void zoomReset();
    qreal zoomLevel() const;
    void findText(const QString &text, bool backward = false);
    void print(std::unique_ptr<QPrinter> printer);
    bool isPrinting() const;
    QUrl url() const;
    QString title() const;

    // Starts loading the page view module's library on a thread of its own, for createPage()
    // to find it loaded; the window asks as it is shown. Once only, and never needed: where no
    // thread can be had, or nobody asks, createPage() loads it itself.
    void loadModuleAhead();

    // Opens the page view module, starts the engine for this view, shows it, and loads the
    // last address asked for.
    void createPage();
    bool hasPage() const { return m_started; }

    // The engine's view inside, once the module has made it; null before and without one.
    QWidget *pageWidget() const { return m_view ? m_view->widget() : nullptr; }

    // Where the page view module is looked for: beside the program (in a macOS bundle, in its
    // Contents/PlugIns).
    static QString moduleFile();

    // Shown in place of the page when the page view cannot start (see enginecheck.h).
    QLabel *startFailureNotice() const { return m_notice; }

    // Whether the engine's view draws through the GPU rather than in software, as chosen by
    // the program at start or by Qt's own switches.
    static bool drawsThroughGpu();

signals:
    // What the page view tells its host (pageview::Host), passed on.
    void newWindow(const QUrl &url);
    void findFinished(int activeMatch, int numberOfMatches);
    void loadStarted();
    void loadFinished(bool ok);
    void printFinished(bool ok);

private:
    // pageview::Host, passed on as the signals above.
    void onLoadStarted() override { emit loadStarted(); }
    void onLoadFinished(bool ok) override { emit loadFinished(ok); }
    void onNewWindow(const QUrl &url) override { emit newWindow(url); }
    void onFindFinished(int activeMatch, int numberOfMatches) override
    {
        emit findFinished(activeMatch, numberOfMatches);
    }
    void onPrintFinished(bool ok) override { emit printFinished(ok); }

    bool createView(QString &problem);
    void showStartFailure(const QString &notice);

    pageview::View *m_view = nullptr;
    bool m_started = false;
    QLabel *m_notice = nullptr;
    QUrl m_pending;
};
