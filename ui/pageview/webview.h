#pragma once

#include "pageview.h"

#include <QUrl>
#include <QWebEngineView>

#include <array>
#include <memory>

class QPrinter;
class TWebPage;

// The web view inside the window's page view, with the engine behind it: the page view of
// pageview::View. It keeps nothing: its profile holds cache, cookies and storage in memory
// only, so showing pages writes no file anywhere. It comes without the engine, hidden, and
// brings the engine up on start().
class TWebView : public QWebEngineView, public pageview::View
{
    Q_OBJECT
public:
    TWebView(QWidget *parent, pageview::Host *host, bool throughGpu);
    ~TWebView() override;

    // pageview::View
    QWidget *widget() override { return this; }
    void start(const QUrl &url) override;
    void navigate(const QUrl &url) override;
    void goBack() override;
    void goForward() override;
    void refresh() override;
    void zoomIn() override;
    void zoomOut() override;
    void zoomReset() override;
    qreal zoomLevel() const override { return m_zoom; }
    void findText(const QString &text, bool backward) override;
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
