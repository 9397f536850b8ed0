#pragma once

#include "pageview.h"

#include <QUrl>
#include <QWebEngineView>

#include <array>
#include <memory>

class QPrinter;
class TWebPage;

// The web view inside the window's page view, with the engine behind it. It keeps nothing:
// its profile holds cache, cookies and storage in memory only, so showing pages writes no
// file anywhere. It comes without the engine, hidden, and brings the engine up on start().
class TWebView : public QWebEngineView, public pageview::View
{
    Q_OBJECT
public:
    TWebView(QWidget *parent, pageview::Host *host, bool throughGpu);
    ~TWebView() override;

    QWidget *widget() override { return this; }
    void start(const QUrl &url) override;
    void navigate(const QUrl &url) override;

    // The view's own history, as the mouse's back and forward buttons go through it; a page
    // the program shows is a step in it like a link followed in the page.
    void goBack() override;
    void goForward() override;
    void refresh() override;

    // The page's zoom, in the steps browsers offer, from a quarter to five times the page's
    // size; Ctrl with the mouse wheel steps the same level. It holds for every page the view
    // shows until the program ends and is kept nowhere else.
    void zoomIn() override;
    void zoomOut() override;
    void zoomReset() override;
    qreal zoomLevel() const override { return m_zoom; }

    // Looks for a text in the shown page, whatever its case, and marks every match. The
    // same text again goes on to the next match (backward: the previous one), round past
    // either end; another text starts afresh; an empty one ends the search and takes the
    // marks away. A search under way follows the view to the next page it shows.
    void findText(const QString &text, bool backward) override;

    // Prints the shown page and keeps the printer until the print is over. A printer that
    // writes a PDF file gets the engine's own PDF, in which the text stays text; any other
    // printer gets the pages as the engine draws them. Does nothing while a print runs.
    void print(std::unique_ptr<QPrinter> printer) override;
    bool isPrinting() const override { return m_printer != nullptr; }

    QUrl url() const override { return QWebEngineView::url(); }
    QString title() const override { return QWebEngineView::title(); }

protected:
    bool event(QEvent *event) override;
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setZoom(qreal factor);
    void stepZoomByWheel(int angleDelta);
    void findAgainAfterLoad();
    void makeEdges();
    void placeEdges();

    pageview::Host *m_host;
    TWebPage *m_page = nullptr;
    qreal m_zoom = 1.0;
    // Wheel turns not yet worth a zoom step: a fine-grained wheel sends small parts of one.
    int m_wheelZoomRest = 0;
    QString m_findText;
    // Answers to searches given up for a later one are dropped.
    int m_findRequest = 0;
    std::unique_ptr<QPrinter> m_printer;
    // Over the engine's widget's last row and column, drawn in software at fractional scales.
    std::array<QWidget *, 2> m_edges{};
};
