#pragma once

#include <QWebEngineView>

class QWebEngineProfile;

// An embedded web view that keeps nothing: its profile holds cache, cookies and storage in
// memory only, so showing pages writes no file anywhere.
class TWebBrowser : public QWebEngineView
{
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget *parent = nullptr);

    // Loads an address from the start, also when it is the one already shown.
    void Navigate(const QUrl &url);
};
