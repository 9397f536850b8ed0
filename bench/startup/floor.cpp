// The least program that shows the start page: what any program built on the web engine
// pays to get this page on screen. The real program's start-up is measured against it.
//
// Built twice. As lumora_floor it is a web view as Qt makes it by default. As
// lumora_floor_same (LUMORA_SAME_FOOTING) it renders as the program does: the scene graph in
// software, no GL integration on X11, no shader disk cache, and an off-the-record profile
// with the program's settings. Against the first, the program shows what a user gains over
// a plain web view; against the second, what the shell itself costs.
#include "probe.h"

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#ifdef LUMORA_SAME_FOOTING
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#endif

int main(int argc, char *argv[])
{
#ifdef LUMORA_SAME_FOOTING
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    QWebEngineView view;
#ifdef LUMORA_SAME_FOOTING
    auto *profile = new QWebEngineProfile();
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    auto *page = new QWebEnginePage(profile, &view);
    profile->setParent(page);
    view.setPage(page);
#endif
    startup::Probe probe;
    QObject::connect(&view, &QWebEngineView::loadFinished, &probe, &startup::Probe::pageLoaded);
    probe.watch(&view);
    view.load(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/data/课程资料.htm")));
    view.showMaximized();
    return application.exec();
}
