// The real program, start to end, with the start-up probe watching its main window.
#include "probe.h"
#include "process.h"
#include "run.h"
#include "webbrowser.h"

#include <QWidget>

namespace {

class ProbeObserver : public app::StartupObserver
{
public:
    void windowCreated(QWidget *mainWindow) override
    {
        auto *probe = new startup::Probe(mainWindow);
        auto *view = mainWindow->findChild<TWebBrowser *>(QStringLiteral("WebBrowser1"));
        if (!view) {
            probe->fail(QStringLiteral("no page view named WebBrowser1 in the main window"));
            return;
        }
        QObject::connect(view, &TWebBrowser::loadFinished, probe, &startup::Probe::pageLoaded);
        probe->watch(mainWindow);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (int status = 0; !app::prepareProcess(status))
        return status;
    ProbeObserver observer;
    return app::run(argc, argv, &observer);
}
