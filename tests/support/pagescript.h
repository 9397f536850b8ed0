#pragma once

#include <QTest>
#include <QVariant>
#include <QWebEngineView>

namespace testsupport {

// Runs a script in the shown page and waits for its answer; a page that never answers
// gives a text no script returns, so the comparison after it fails with something to read.
inline QVariant evaluate(QWebEngineView *view, const QString &script)
{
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

} // namespace testsupport
