#include "Unit1.h"

#include "accessibility.h"
#include "actions.h"
#include "appdir.h"
#include "applicationevents.h"
#include "fontcheck.h"
#include "formfonts.h"
#include "linkmap.h"
#include "openexternal.h"
#include "qttranslations.h"
#include "urls.h"
#include "usagecounter.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <chrono>
#include <memory>
#include <utility>

namespace {

// Far longer than the start page takes to load on a slow machine.
constexpr std::chrono::seconds ReportWithoutPageAfter{10};

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    Q_INIT_RESOURCE(assets);
    ui::installAccessibleInterfaces();
    setupUi(this);
    ui::applyFontHeights(this);

    // Not maximized, the window sits at the centre of the desktop.
    if (QScreen *desktop = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        desktop->availableGeometry()));

    // The first control in the tab order has the focus when the window comes up.
    TreeView1->setFocus();

    webcount = new links::TUsageCounter(this);
    webcount->setObjectName(QStringLiteral("webcount"));

    ApplicationEvents1 = new TApplicationEvents(this);
    ApplicationEvents1->setOnMessage([this](QObject *target, QEvent *event, bool &Handled) {
        ApplicationEvents1Message(target, event, Handled);
    });

    connect(TreeView1, &TsuiTreeView::clicked, this, &TForm1::TreeView1Click);
    connect(suiButton1, &QPushButton::clicked, this, &TForm1::suiButton1Click);
    connect(suiButton2, &QPushButton::clicked, this, &TForm1::suiButton2Click);
    connect(suiButton3, &QPushButton::clicked, this, &TForm1::suiButton3Click);
    connect(suiButton4, &QPushButton::clicked, this, &TForm1::suiButton4Click);
    connect(suiButton5, &QPushButton::clicked, this, &TForm1::suiButton5Click);
    connect(suiButton6, &QPushButton::clicked, this, &TForm1::suiButton6Click);
    connect(suiButton7, &QPushButton::clicked, this, &TForm1::suiButton7Click);
    connect(suiButton8, &QPushButton::clicked, this, &TForm1::suiButton8Click);
    connect(Image1, &TImage::clicked, this, &TForm1::Image1Click);
    // An address a page sends outside on the user's click (target="_blank", window.open, a
    // mail link) goes to the user's browser or mail program, as the system's browser control
    // would have done. Only web and mail addresses: a page has no business starting local
    // programs.
    connect(WebBrowser1, &TWebBrowser::newWindow, this, [](const QUrl &url) {
        const QString scheme = url.scheme();
        if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
            links::OpenExternal(url.toString(QUrl::FullyEncoded));
    });

    connect(actZoomIn, &QAction::triggered, this, &TForm1::actZoomInExecute);
    connect(actZoomOut, &QAction::triggered, this, &TForm1::actZoomOutExecute);
    connect(actZoomReset, &QAction::triggered, this, &TForm1::actZoomResetExecute);
    connect(actBack, &QAction::triggered, this, &TForm1::actBackExecute);
    connect(actForward, &QAction::triggered, this, &TForm1::actForwardExecute);
    connect(actFind, &QAction::triggered, this, &TForm1::actFindExecute);
    connect(actFindNext, &QAction::triggered, this, &TForm1::actFindNextExecute);
    connect(actFindPrevious, &QAction::triggered, this, &TForm1::actFindPreviousExecute);
    connect(actPrint, &QAction::triggered, this, &TForm1::actPrintExecute);
    connect(actRefresh, &QAction::triggered, this, &TForm1::actRefreshExecute);
    // A form gives an action one key. Zooming in takes a second, as in browsers: Ctrl with
    // the plus key, whether + has a key of its own or is Shift and =. Qt matches the keypad's
    // plus, minus and 0 to these keys as well.
    actZoomIn->setShortcuts(
        {actZoomIn->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Plus))});

    connect(FindEdit1, &QLineEdit::textChanged, this, &TForm1::FindEdit1Change);
    connect(FindBar1, &TsuiFindBar::nextRequested, this, &TForm1::actFindNextExecute);
    connect(FindBar1, &TsuiFindBar::previousRequested, this, &TForm1::actFindPreviousExecute);
    connect(FindBar1, &TsuiFindBar::closeRequested, this, &TForm1::FindBar1Close);
    connect(FindNext1, &QPushButton::clicked, this, &TForm1::actFindNextExecute);
    connect(FindPrevious1, &QPushButton::clicked, this, &TForm1::actFindPreviousExecute);
    connect(FindClose1, &QPushButton::clicked, this, &TForm1::FindBar1Close);
    connect(WebBrowser1, &TWebBrowser::findFinished, this, &TForm1::WebBrowser1FindFinished);

    // Watches for the window going up and for its first frame.
    suiForm1->installEventFilter(this);

    FormCreate();
}

TForm1::~TForm1()
{
    // The application-wide hook calls into this window; it must go before the controls do.
    delete ApplicationEvents1;
    ApplicationEvents1 = nullptr;
}

void TForm1::FormCreate()
{
    ShowContentPage(QStringLiteral("课程资料.htm"));
    StartUsageCounter();
    ExpandInitialNodes();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The page view's module is loaded while the window draws its first frame, which does not
    // wait for it.
    if (watched == suiForm1 && event->type() == QEvent::Show && !WebBrowser1->hasPage())
        WebBrowser1->loadModuleAhead();
    if (watched == suiForm1 && event->type() == QEvent::Paint && !WebBrowser1->hasPage()) {
        // The window is painted without the page view; the web engine comes up right after,
        // so the whole window is on screen as soon as a bare page view would be, and the
        // start page FormCreate asked for loads then.
        suiForm1->removeEventFilter(this);
        QTimer::singleShot(0, WebBrowser1, &TWebBrowser::createPage);
        // The first frame has loaded the fonts the captions are drawn in; whether they have
        // the captions' characters is known now at little cost. Qt's own texts are needed
        // only once the user asks for one of its dialogs, so they are read after the frame.
        QTimer::singleShot(0, this, [this] {
            ui::reportMissingChineseFont(this);
            ui::loadQtTranslations();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::StartUsageCounter()
{
    // Built without a counter host, the program reports nothing.
    const QUrl counter = links::CounterUrl();
    if (counter.isEmpty())
        return;
    // The report waits until the start page has loaded, well or not, and until whatever
    // else answers the load has run: its request and the network set-up behind it would
    // otherwise take their share of the start the user is waiting for. A page view that
    // cannot start loads nothing; the start is then reported a little later all the same.
    // Whichever comes first sends the one report of this start.
    auto reported = std::make_shared<bool>(false);
    const auto report = [this, counter, reported] {
        if (!std::exchange(*reported, true))
            webcount->navigate(counter);
    };
    connect(WebBrowser1, &TWebBrowser::loadFinished, webcount, report,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    // A timer of its own, by name, so that whoever watches the window can tell when this
    // wait has run out: after that, the window sends no report of its start.
    auto *withoutPage = new QTimer(webcount);
    withoutPage->setObjectName(QStringLiteral("reportWithoutPage"));
    withoutPage->setSingleShot(true);
    connect(withoutPage, &QTimer::timeout, webcount, report);
    withoutPage->start(ReportWithoutPageAfter);
}

void TForm1::ExpandInitialNodes()
{
    int position = 0;
    for (QTreeWidgetItemIterator it(TreeView1); *it && position <= 4; ++it, ++position) {
        // A node without children has nothing to open; marked open, it would still be
        // announced as expanded to a screen reader.
        if ((*it)->childCount() > 0)
            (*it)->setExpanded(true);
    }
}

namespace {

void openAddress(const QUrl &address)
{
    links::OpenExternal(address.toString(QUrl::FullyEncoded));
}

QUrl addressOf(nav::Address address)
{
    switch (address) {
    case nav::Address::HomePage:
        return links::HomePageUrl();
    case nav::Address::ForumBoard:
        return links::ForumBoardUrl();
    case nav::Address::TextbookOrder:
        return links::TextbookOrderUrl();
    case nav::Address::Consultation:
        return links::ConsultationUrl();
    }
    return {};
}

} // namespace

void TForm1::TreeView1Click()
{
    QTreeWidgetItem *node = TreeView1->selectedNode();
    if (!node)
        return;
    const QString caption = node->text(0);
    emit treeClicked(caption);
    const nav::Action action = nav::decideTreeClick(caption);
    switch (action.outcome) {
    case nav::Outcome::ShowPage:
        ShowContentPage(action.page);
        break;
    case nav::Outcome::OpenAddress:
        openAddress(addressOf(action.address));
        break;
    case nav::Outcome::Close:
        close();
        break;
    case nav::Outcome::LookUp:
        if (const QString target = nav::LookupLink(caption); !target.isEmpty())
            links::OpenExternal(target);
        break;
    }
}

void TForm1::suiButton1Click()
{
    ShowContentPage(QStringLiteral("报考指南.htm"));
}

void TForm1::suiButton2Click()
{
    openAddress(links::TextbookOrderUrl());
}

void TForm1::suiButton3Click()
{
    ShowContentPage(QStringLiteral("课程资料.htm"));
}

void TForm1::suiButton4Click()
{
    ShowContentPage(QStringLiteral("课程资料.htm"));
}

void TForm1::suiButton5Click()
{
    ShowContentPage(QStringLiteral("课程资料.htm"));
}

void TForm1::suiButton6Click()
{
    openAddress(links::ForumBoardUrl());
}

void TForm1::suiButton7Click()
{
    ShowContentPage(QStringLiteral("联系我们.htm"));
}

void TForm1::suiButton8Click()
{
    openAddress(links::ConsultationUrl());
}

void TForm1::Image1Click()
{
    openAddress(links::HomePageUrl());
}

void TForm1::actZoomInExecute()
{
    WebBrowser1->zoomIn();
}

void TForm1::actZoomOutExecute()
{
    WebBrowser1->zoomOut();
}

void TForm1::actZoomResetExecute()
{
    WebBrowser1->zoomReset();
}

void TForm1::actBackExecute()
{
    WebBrowser1->goBack();
}

void TForm1::actForwardExecute()
{
    WebBrowser1->goForward();
}

void TForm1::actRefreshExecute()
{
    WebBrowser1->refresh();
}

void TForm1::openFindBar()
{
    FindBar1->show();
    FindEdit1->setFocus(Qt::ShortcutFocusReason);
    FindEdit1->selectAll();
}

void TForm1::actFindExecute()
{
    if (!WebBrowser1->hasPage())
        return;
    // Opened again, the bar searches the shown page for what it held before.
    const bool wasOpen = FindBar1->isVisible();
    openFindBar();
    if (!wasOpen)
        FindEdit1Change();
}

void TForm1::actFindNextExecute()
{
    if (!FindBar1->isVisible())
        actFindExecute();
    else if (!FindEdit1->text().isEmpty())
        WebBrowser1->findText(FindEdit1->text());
}

void TForm1::actFindPreviousExecute()
{
    if (!FindBar1->isVisible())
        actFindExecute();
    else if (!FindEdit1->text().isEmpty())
        WebBrowser1->findText(FindEdit1->text(), true);
}

void TForm1::FindEdit1Change()
{
    // Searched as it is typed; each new text is a new search.
    WebBrowser1->findText(FindEdit1->text());
    if (FindEdit1->text().isEmpty())
        FindCount1->clear();
}

void TForm1::WebBrowser1FindFinished(int activeMatch, int numberOfMatches)
{
    if (FindEdit1->text().isEmpty())
        return;
    FindCount1->setText(
        numberOfMatches == 0
            ? QStringLiteral("无匹配")
            : QStringLiteral("第 %1 处，共 %2 处").arg(activeMatch).arg(numberOfMatches));
}

void TForm1::FindBar1Close()
{
    FindBar1->hide();
    WebBrowser1->findText(QString());
    FindCount1->clear();
    // The keyboard goes back to the page the bar was searching.
    WebBrowser1->setFocus(Qt::OtherFocusReason);
}

void TForm1::actPrintExecute()
{
    if (!WebBrowser1->hasPage() || WebBrowser1->isPrinting())
        return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(WebBrowser1->title());
    QPrintDialog dialog(printer.get(), this);
    if (dialog.exec() == QDialog::Accepted)
        WebBrowser1->print(std::move(printer));
}

void TForm1::FormCloseQuery(bool &CanClose)
{
    // Every end of the program opens the forum; the close goes ahead whatever happens there.
    Q_UNUSED(CanClose);
    openAddress(links::ForumBoardUrl());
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
    WebBrowser1->navigate(QUrl::fromLocalFile(app::dataDir() + u"data/" + fileName));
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
    if (!target->isWidgetType() || target == WebBrowser1 ||
        !WebBrowser1->isAncestorOf(static_cast<QWidget *>(target)))
        return;
    Handled = rightClick;
}
