#pragma once

#include "webbrowser.h"

#include <QTest>
#include <QVariant>
#include <QWebEngineView>

namespace testsupport {

// The engine's view inside the window's page view, which the page view module made; null
// until the page view has started.
inline QWebEngineView *engineView(TWebBrowser *browser)
{
    return qobject_cast<QWebEngineView *>(browser->pageWidget());
}

// Runs a script in the shown page and waits for its answer; a page that never answers
// gives a text no script returns, so the comparison after it fails with something to read.
inline QVariant evaluate(QWebEngineView *view, const QString &script)
{
    if (!view)
        return QStringLiteral("<no page view>");
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return result;
}

inline QVariant evaluate(TWebBrowser *browser, const QString &script)
{
    return evaluate(engineView(browser), script);
}

} // namespace testsupport
