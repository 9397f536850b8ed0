#include "webbrowser.h"

#include "appdir.h"
#include "enginecheck.h"
#include "rendering.h"

#include <QLabel>
#include <QLayout>
#include <QPluginLoader>
#include <QPrinter>
#include <QVBoxLayout>

#include <system_error>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The module's library, and the engine's with it, loaded on a thread of its own while the
// window draws its first frame: loading it is otherwise the first thing the page view waits
// for once that frame is on screen. Only the library: its root object, and everything the
// engine does, stay on the GUI thread. Where no thread can be started, the library is loaded
// when the page view is made, as it would be without this.
class ModuleLoading
{
public:
    ~ModuleLoading() { wait(); }

    void start(const QString &file)
    {
        if (std::exchange(m_started, true))
            return;
        try {
            // A library the loader refuses is tried again, and the reason told, when the page
            // view is made.
            m_thread = std::thread([file] { QPluginLoader(file).load(); });
        } catch (const std::system_error &) {
        }
    }

    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
    bool m_started = false;
};

ModuleLoading &moduleLoading()
{
    static ModuleLoading loading;
    return loading;
}

// The module's root object: made once, on the first ask, and kept, as the engine it brings
// cannot be taken out of the process again. Null, with the reason in problem, when there is no
// module beside the program, or only a file the plugin loader refuses (not a Qt plugin, one
// built for another Qt, cut short, or with a library of its own missing) or that is no page
// view module of this release of the program.
pageview::Module *pageViewModule(QString &problem)
{
    static pageview::Module *module = nullptr;
    if (module)
        return module;
    moduleLoading().wait();
    const QString file = TWebBrowser::moduleFile();
    QPluginLoader loader(file);
    QObject *root = loader.instance();
    if (!root) {
        // Where the file is missing the loader's answer names no file; the reader needs to
        // know which one was looked for.
        QString why = loader.errorString();
        if (!why.contains(file))
            why += u" ("_s + file + u')';
        problem = u"the page view module cannot be loaded: "_s + why;
        return nullptr;
    }
    module = qobject_cast<pageview::Module *>(root);
    if (!module)
        problem = u"not a page view module of this program: "_s + file;
    return module;
}

} // namespace

TWebBrowser::TWebBrowser(QWidget *parent) : QWidget(parent)
{
    // Without a page the view has nothing to show; hidden, it leaves the page area blank.
    hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Drawn through the GPU, the engine's view needs the window to be made with a GL surface
    // before it is first shown, so the module comes at once; the first frame then waits for
    // the engine's libraries, as on a path the user chose.
    if (drawsThroughGpu()) {
        QString problem;
        createView(problem);
    }
}

TWebBrowser::~TWebBrowser()
{
    // Nothing of the window may go while its module is still being loaded.
    moduleLoading().wait();
}

void TWebBrowser::loadModuleAhead()
{
    // Drawn through the GPU, the module came with the view.
    if (!m_view)
        moduleLoading().start(moduleFile());
}

bool TWebBrowser::drawsThroughGpu()
{
    return app::pageDrawsThroughGpu();
}

QString TWebBrowser::moduleFile()
{
    return app::moduleDir() + QStringLiteral(LUMORA_PAGE_VIEW_MODULE);
}

void TWebBrowser::showStartFailure(const QString &notice)
{
    // The view itself stays hidden: shown, it would start the engine after all.
    m_notice = new QLabel(notice, parentWidget());
    m_notice->setObjectName(QStringLiteral("WebBrowser1Notice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    // Long lines wrap clear of the frame in a narrow window.
    m_notice->setMargin(12);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(14);
    m_notice->setFont(font);
    if (QLayout *layout = parentWidget() ? parentWidget()->layout() : nullptr)
        layout->addWidget(m_notice);
    else
        m_notice->setGeometry(geometry());
    m_notice->show();
}

bool TWebBrowser::createView(QString &problem)
{
    if (m_view)
        return true;
    pageview::Module *module = pageViewModule(problem);
    if (!module)
        return false;
    m_view = module->createView(this, this, drawsThroughGpu());
    QWidget *view = m_view->widget();
    layout()->addWidget(view);
    setFocusProxy(view);
    return true;
}

void TWebBrowser::createPage()
{
    if (m_started || m_notice)
        return;
    // The engine's prerequisites are looked at once the module has brought the engine's
    // libraries in (on macOS its framework is found through them), before the engine starts.
    // Without its pages the engine would only show its error page; it is not started then.
    ui::EngineProblem problem = ui::pagesProblem();
    if (problem.isEmpty() && !createView(problem.cause))
        problem.notice = ui::reinstallNotice();
    else if (problem.isEmpty())
        problem = ui::prepareEngine();
    if (!problem.isEmpty()) {
        qWarning("The page view cannot start: %s", qUtf8Printable(problem.cause));
        showStartFailure(problem.notice);
        return;
    }
    m_started = true;
    // What the form says of the page view holds for the engine's view in it.
    m_view->widget()->setContextMenuPolicy(contextMenuPolicy());
    show();
    m_view->start(std::exchange(m_pending, {}));
}

void TWebBrowser::navigate(const QUrl &url)
{
    if (m_started)
        m_view->navigate(url);
    else
        m_pending = url;
}

void TWebBrowser::goBack()
{
    if (m_started)
        m_view->goBack();
}

void TWebBrowser::goForward()
{
    if (m_started)
        m_view->goForward();
}

void TWebBrowser::refresh()
{
    if (m_started)
        m_view->refresh();
}

void TWebBrowser::zoomIn()
{
    if (m_started)
        m_view->zoomIn();
}

void TWebBrowser::zoomOut()
{
    if (m_started)
        m_view->zoomOut();
}

void TWebBrowser::zoomReset()
{
    if (m_started)
        m_view->zoomReset();
}

qreal TWebBrowser::zoomLevel() const
{
    return m_started ? m_view->zoomLevel() : 1.0;
}

void TWebBrowser::findText(const QString &text, bool backward)
{
    if (m_started)
        m_view->findText(text, backward);
}

void TWebBrowser::print(std::unique_ptr<QPrinter> printer)
{
    if (m_started)
        m_view->print(std::move(printer));
}

bool TWebBrowser::isPrinting() const
{
    return m_started && m_view->isPrinting();
}

QUrl TWebBrowser::url() const
{
    return m_started ? m_view->url() : QUrl();
}

QString TWebBrowser::title() const
{
    return m_started ? m_view->title() : QString();
}
