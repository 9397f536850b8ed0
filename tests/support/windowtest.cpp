#include "windowtest.h"

#include "appdir.h"
#include "openrecorder.h"
#include "Unit1.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>

namespace testsupport {

QUrl pageUrl(const QString &name)
{
    return QUrl::fromLocalFile(app::AppDir() + QStringLiteral("data/") + name);
}

void recordOpens(OpenRecorder &recorder, const QStringList &schemes)
{
    recorder.opened.clear();
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
}

void stopRecordingOpens(const QStringList &schemes)
{
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

bool showForm(TForm1 &form)
{
    form.showNormal();
    return QTest::qWaitForWindowExposed(&form);
}

bool showWithStartPage(TForm1 &form)
{
    QSignalSpy start(form.WebBrowser1, &TWebBrowser::loadFinished);
    return showForm(form) && (!start.isEmpty() || start.wait(20000));
}

} // namespace testsupport
