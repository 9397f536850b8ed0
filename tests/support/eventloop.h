#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

namespace testsupport {

// Runs the event loop until everything posted before this call has been delivered: work a
// handler queued (a queued signal, a zero timer) has run then, and what it did can be seen.
inline bool deliverPosted()
{
    bool delivered = false;
    QTimer::singleShot(0, qApp, [&] { delivered = true; });
    return QTest::qWaitFor([&] { return delivered; }, 5000);
}

} // namespace testsupport
