// The real program, start to end, with the start-up probe watching its main window.
#include "launch.h"
#include "probe.h"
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

LUMORA_ENTRY int lumora_main(int argc, char **argv)
{
    ProbeObserver observer;
    return app::run(argc, argv, &observer);
}

#ifndef LUMORA_LAUNCHED
int main(int argc, char *argv[])
{
    return lumora_main(argc, argv);
}
#endif
