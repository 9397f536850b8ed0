#pragma once

#include "application.h"

#include <QStringList>
#include <QTest>
#include <QUrl>

class OpenRecorder;
class TForm1;

// What the tests that build the program's window in-process share: the window brought up as
// a user meets it, the desktop's opener taken over, the test program's main.
namespace testsupport {

// A course page in the data folder beside the test program, as the window shows it.
QUrl pageUrl(const QString &name);

// Hands what the window gives the desktop's open operation for these schemes to the recorder,
// from now until stopRecordingOpens.
void recordOpens(OpenRecorder &recorder,
                 const QStringList &schemes = {QStringLiteral("http"), QStringLiteral("https")});
void stopRecordingOpens(const QStringList &schemes = {QStringLiteral("http"),
                                                      QStringLiteral("https")});

// Shows the window restored and waits until it is on screen.
bool showForm(TForm1 &form);
// The same, and waits until its start page has loaded too.
bool showWithStartPage(TForm1 &form);

// The test program's main: the program's own application object, which is kept running when
// the last window closes, since quitting would take the web engine down while later cases
// still need it.
template <class Test> int runWindowTest(int argc, char **argv)
{
    app::TApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace testsupport
