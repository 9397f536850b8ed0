#pragma once

#include "pageview.h"

#include <QUrl>
#include <QWidget>

#include <memory>

class QLabel;
class QPrinter;

// The window's page view. The web engine is the dearest thing the program starts, so the view
// comes without it: it stays hidden and remembers what it is asked to show until CreatePage()
// opens the page view module beside the program (see pageview.h), brings the engine up and
// loads the last address asked for, which the window does once its first frame is on screen.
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

    // Loads an address from the start, also when it is the one already shown.
    void Navigate(const QUrl &url);

    // The view's own history; a page the program shows is a step in it like a link followed
    // in the page. Refresh() loads the shown page again from the start.
    void GoBack();
    void GoForward();
    void Refresh();

    // The page's zoom, in the steps browsers offer, from a quarter to five times the page's
    // size; Ctrl with the mouse wheel steps the same level. It holds for every page the view
    // shows until the program ends and is kept nowhere else.
    void ZoomIn();
    void ZoomOut();
    void ZoomReset();
    qreal zoomLevel() const;

    // Looks for a text in the shown page, whatever its case, and marks every match. The
    // same text again goes on to the next match (backward: the previous one), round past
    // either end; another text starts afresh; an empty one ends the search and takes the
    // marks away. A search under way follows the view to the next page it shows. Each
    // answer comes with FindFinished().
    void FindText(const QString &text, bool backward = false);

    // Prints the shown page and keeps the printer until printFinished(). A printer that
    // writes a PDF file gets the engine's own PDF, in which the text stays text; any other
    // printer gets the pages as the engine draws them. Does nothing while a print runs.
    void Print(std::unique_ptr<QPrinter> printer);
    bool isPrinting() const;

    // Opens the page view module, starts the engine for this view, shows it, and loads the
    // last address asked for.
    void CreatePage();
    bool hasPage() const { return m_started; }

    // The address and title of the page shown; empty without a page.
    QUrl url() const;
    QString title() const;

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
    // On the user's click, a page asked for an address outside the view (a target="_blank"
    // link, window.open, a mail link).
    void NewWindow(const QUrl &url);

    // The answer to the latest FindText(): the match now marked as the current one,
    // counted from 1, and how many there are in all; 0 and 0 when there are none.
    void FindFinished(int activeMatch, int numberOfMatches);

    void loadStarted();
    void loadFinished(bool ok);
    void printFinished(bool ok);

private:
    // What the page view tells the window, passed on as the signals above.
    void onLoadStarted() override { emit loadStarted(); }
    void onLoadFinished(bool ok) override { emit loadFinished(ok); }
    void onNewWindow(const QUrl &url) override { emit NewWindow(url); }
    void onFindFinished(int activeMatch, int numberOfMatches) override
    {
        emit FindFinished(activeMatch, numberOfMatches);
    }
    void onPrintFinished(bool ok) override { emit printFinished(ok); }

    bool createView(QString &problem);
    void showStartFailure(const QString &notice);

    pageview::View *m_view = nullptr;
    bool m_started = false;
    QLabel *m_notice = nullptr;
    QUrl m_pending;
};
