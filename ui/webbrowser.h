#pragma once

#include <QUrl>
#include <QWebEngineView>

#include <memory>

class QLabel;
class QPrinter;
class TWebPage;

// An embedded web view that keeps nothing: its profile holds cache, cookies and storage in
// memory only, so showing pages writes no file anywhere.
//
// The web engine is the dearest thing the program starts, so the view comes without it: it
// stays hidden and remembers what it is asked to show until CreatePage() brings the engine
// up, which the window does once its first frame is on screen.
//
// If the engine cannot start on this machine (its helper program or its resources are
// missing, shared memory cannot be made, it runs as root with its sandbox on), the view never
// starts it, which would end the
// program, and a short notice in its place tells the user what to do; the rest of the
// window works as ever.
class TWebBrowser : public QWebEngineView
{
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget *parent = nullptr);
    ~TWebBrowser() override;

    // Loads an address from the start, also when it is the one already shown.
    void Navigate(const QUrl &url);

    // The view's own history, as the mouse's back and forward buttons go through it; a page
    // the program shows is a step in it like a link followed in the page. Refresh() loads
    // the shown page again from the start.
    void GoBack();
    void GoForward();
    void Refresh();

    // The page's zoom, in the steps browsers offer, from a quarter to five times the page's
    // size; Ctrl with the mouse wheel steps the same level. It holds for every page the view
    // shows until the program ends and is kept nowhere else.
    void ZoomIn();
    void ZoomOut();
    void ZoomReset();
    qreal zoomLevel() const { return m_zoom; }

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
    bool isPrinting() const { return m_printer != nullptr; }

    // Starts the engine for this view, shows it, and loads the last address asked for.
    void CreatePage();
    bool hasPage() const { return m_page != nullptr; }

    // Shown in place of the page when the engine cannot start (see enginecheck.h).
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

protected:
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStartFailure(const QString &notice);
    void setZoom(qreal factor);
    void stepZoomByWheel(int angleDelta);
    void findAgainAfterLoad();

    TWebPage *m_page = nullptr;
    QLabel *m_notice = nullptr;
    QUrl m_pending;
    qreal m_zoom = 1.0;
    // Wheel turns not yet worth a zoom step: a fine-grained wheel sends small parts of one.
    int m_wheelZoomRest = 0;
    QString m_findText;
    // Answers to searches given up for a later one are dropped.
    int m_findRequest = 0;
    std::unique_ptr<QPrinter> m_printer;
};
