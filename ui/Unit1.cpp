#include "Unit1.h"

#include "appdir.h"
#include "applicationevents.h"
#include "formfonts.h"
#include "openexternal.h"
#include "urls.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    Q_INIT_RESOURCE(assets);
    setupUi(this);
    ui::applyFontHeights(this);

    // Not maximized, the window sits at the centre of the desktop.
    if (QScreen *desktop = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        desktop->availableGeometry()));

    ApplicationEvents1 = new TApplicationEvents(this);
    ApplicationEvents1->setOnMessage([this](QObject *target, QEvent *event, bool &Handled) {
        ApplicationEvents1Message(target, event, Handled);
    });

    connect(TreeView1, &TsuiTreeView::Click, this, &TForm1::TreeView1Click);
    // A page that asks for a window of its own (target="_blank", window.open) gets the
    // user's browser, as the system's browser control would have done.
    connect(WebBrowser1->page(), &QWebEnginePage::newWindowRequested, this,
            [](QWebEngineNewWindowRequest &request) {
                links::OpenExternal(request.requestedUrl().toString(QUrl::FullyEncoded));
            });

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    ShowContentPage(QStringLiteral("课程资料.htm"));
    ExpandInitialNodes();
}

void TForm1::ExpandInitialNodes()
{
    int position = 0;
    for (QTreeWidgetItemIterator it(TreeView1); *it && position <= 4; ++it, ++position)
        (*it)->setExpanded(true);
}

void TForm1::TreeView1Click()
{
    QTreeWidgetItem *node = TreeView1->Selected();
    if (!node)
        return;
    emit treeClicked(node->text(0));
}

void TForm1::FormCloseQuery(bool &CanClose)
{
    // Every end of the program opens the forum; the close goes ahead whatever happens there.
    Q_UNUSED(CanClose);
    links::OpenExternal(links::ForumBoardUrl().toString(QUrl::FullyEncoded));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (CanClose)
        event->accept();
    else
        event->ignore();
}

void TForm1::ShowContentPage(const QString &fileName)
{
    WebBrowser1->Navigate(QUrl::fromLocalFile(app::AppDir() + u"data/" + fileName));
}

void TForm1::ApplicationEvents1Message(QObject *target, QEvent *event, bool &Handled)
{
    // Runs for every event of the program: the cheap type test comes first.
    bool rightClick = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        rightClick = static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
        break;
    case QEvent::ContextMenu:
        rightClick = true;
        break;
    default:
        return;
    }
    if (!target->isWidgetType() || target == WebBrowser1
        || !WebBrowser1->isAncestorOf(static_cast<QWidget *>(target)))
        return;
    Handled = rightClick;
}
