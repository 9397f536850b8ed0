// The page view module: the one object the window asks for page views.
#include "pageview.h"
#include "webview.h"

#include <QObject>
#include <QQuickWindow>

namespace {

class PageViewModule : public QObject, public pageview::Module
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LUMORA_PAGE_VIEW_IID)
    Q_INTERFACES(pageview::Module)

public:
    pageview::View *createView(QWidget *parent, pageview::Host *host, bool throughGpu) override
    {
        // The scene graph's way of drawing is settled by the first scene-graph window, which
        // the first view makes; the program loads nothing of Qt Quick before this.
        if (!throughGpu)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return new TWebView(parent, host, throughGpu);
    }
};

} // namespace

#include "module.moc"
