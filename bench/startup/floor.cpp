// The least program that shows the start page: what any program built on the web engine
// pays to get this page on screen. The real program's start-up is measured against it.
#include "probe.h"

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    QWebEngineView view;
    startup::Probe probe;
    probe.watch(&view, &view);
    view.load(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/data/课程资料.htm")));
    view.showMaximized();
    return application.exec();
}
