#pragma once

#include <QUrl>
#include <QWebEngineView>

// An embedded web view that keeps nothing: its profile holds cache, cookies and storage in
// memory only, so showing pages writes no file anywhere.
//
// The web engine is the dearest thing the program starts, so the view comes without it: it
// stays hidden and remembers what it is asked to show until CreatePage() brings the engine
// up, which the window does once its first frame is on screen.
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

    // Whether the engine's view draws through the GPU rather than in software, as chosen by
    // the program at start or by Qt's own switches.
    static bool drawsThroughGpu();

signals:
    // A page asked for a window of its own (a target="_blank" link, window.open).
    void NewWindow(const QUrl &url);

private:
    QWebEnginePage *m_page = nullptr;
    QUrl m_pending;
};
