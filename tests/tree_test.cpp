#include "appdir.h"
#include "application.h"
#include "eventloop.h"
#include "gbkencoder.h"
#include "openrecorder.h"
#include "Unit1.h"
#include "urls.h"
#include "windowtest.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <memory>

using namespace Qt::StringLiterals;

using testsupport::deliverPosted;

namespace {

struct Node
{
    QString caption;
    int icon;
    int depth;
};

// The catalogue as the user must see it, written out here on its own so that a typo in
// the form fails the test.
QList<Node> expectedCatalogue()
{
    const QStringList subjects = {u"综合素质（幼儿园）"_s, u"保教知识与能力（幼儿园）"_s,
                                  u"综合素质（小学）"_s,   u"教育教学知识与能力（小学）"_s,
                                  u"综合素质（中学）"_s,   u"教育知识与能力（中学）"_s};
    struct Top
    {
        QString caption;
        int icon;
        QString suffix;
    };
    const QList<Top> top = {
        {u"2016报考指南"_s, 0, {}},
        {u"教材辅导在线订购"_s, 0, {}},
        {u"辅导课程和资料精选"_s, 7, {}},
        {u"保过班辅导课程"_s, 0, u"网授保过班"_s},
        {u"精讲班视频课程"_s, 10, u"网授精讲班"_s},
        {u"真题解析班视频课程"_s, 10, u"真题解析班"_s},
        {u"核心讲义及考点预测"_s, 0, u"讲义、真题、预测三合一"_s},
        {u"历年真题详解及标准预测试卷"_s, 3, u"历年真题详解及标准预测试卷"_s},
        {u"考试题库"_s, 0, u"考试题库"_s},
        {u"通关必做1000题"_s, 0, u"过关必做1000题"_s},
        {u"2016教材电子版下载"_s, 0, u"专用教材"_s},
        {u"VIP会员服务"_s, 0, {}},
        {u"在线咨询"_s, 12, {}},
        {u"联系我们"_s, 9, {}},
        {u"退出"_s, 11, {}},
    };
    QList<Node> nodes;
    for (const Top &t : top) {
        nodes.append({t.caption, t.icon, 0});
        if (!t.suffix.isEmpty())
            for (const QString &s : subjects)
                nodes.append({u"《"_s + s + u"》"_s + t.suffix, 0, 1});
    }
    return nodes;
}

QImage imageOf(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(16, 16), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The tree's picture with a given index, in the order of the artwork folder.
QImage picture(int index)
{
    const QStringList files = QDir(u":/tree"_s).entryList(QDir::Files, QDir::Name);
    return imageOf(QIcon(u":/tree/"_s + files.value(index)));
}

QTreeWidgetItem *find(TsuiTreeView *tree, const QString &caption)
{
    const auto found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

QStringList openGroups(TsuiTreeView *tree)
{
    QStringList open;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->isExpanded())
            open.append((*it)->text(0));
    return open;
}

// The link map beside the test program while a test runs: a group, one of its children and
// two leaves have targets.
const QList<std::pair<QString, QUrl>> &linkMap()
{
    static const QList<std::pair<QString, QUrl>> map = {
        {u"精讲班视频课程"_s, QUrl(u"http://www.example.com/jingjiang/"_s)},
        {u"《保教知识与能力（幼儿园）》网授精讲班"_s,
         QUrl(u"http://www.example.com/jingjiang/2.html"_s)},
        {u"VIP会员服务"_s, QUrl(u"http://www.example.com/vip/"_s)},
        {u"《综合素质（小学）》考试题库"_s, QUrl(u"http://www.example.com/tiku/3.html"_s)},
    };
    return map;
}

QList<QUrl> targetsOf(const QStringList &captions)
{
    QList<QUrl> targets;
    for (const QString &caption : captions)
        for (const auto &[key, target] : linkMap())
            if (key == caption)
                targets.append(target);
    return targets;
}

bool isBase(QRgb pixel)
{
    return QColor(pixel) == QColor(0xC0, 0xDC, 0xC0);
}

} // namespace

class TreeTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void catalogueCaptionsAndIcons();
    void selectedNodeShowsPictureZero();
    void settings();
    void onlyFirstCourseGroupStartsOpen();
    void singleExpand();
    void clickReporting_data();
    void clickReporting();
    void pressChoosesTheNode_data();
    void pressChoosesTheNode();
    void clickOnTheSelectedGroupOpensOrClosesIt();
    void wideCaptionsScrollSideways();
    void resizedWhileHiddenOnShow();
    void tipOnlyForCaptionsPartlyOutOfSight();
    void highlightCoversTheCaptionOnly();
    void everyCaptionInTheTreesFont();
    void dottedLinesEvenAtEveryScale_data();
    void dottedLinesEvenAtEveryScale();
    void keysClickTheSelectedNode_data();
    void keysClickTheSelectedNode();
    void accessibleTree();

private:
    void clickNode(const QString &caption);
    std::unique_ptr<TForm1> form;
    OpenRecorder recorder;
};

void TreeTest::initTestCase()
{
    testsupport::recordOpens(recorder);
}

void TreeTest::cleanupTestCase()
{
    testsupport::stopRecordingOpens();
}

void TreeTest::init()
{
    QString text = u"[kc]\r\n"_s;
    for (const auto &[caption, target] : linkMap())
        text += caption + u'=' + target.toString() + u"\r\n"_s;
    QFile file(app::AppDir() + u"kc.dll"_s);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The program's own encoder: Qt has no GBK where it is built without ICU (Windows, macOS).
    bool encoded = false;
    file.write(nav::encodeGbk(text, &encoded));
    QVERIFY(encoded);
    file.close();
    recorder.opened.clear();

    form = std::make_unique<TForm1>();
    QVERIFY(testsupport::showForm(*form));
}

void TreeTest::cleanup()
{
    form.reset();
    QFile::remove(app::AppDir() + u"kc.dll"_s);
}

void TreeTest::clickNode(const QString &caption)
{
    TsuiTreeView *tree = form->TreeView1;
    QTreeWidgetItem *item = find(tree, caption);
    QVERIFY(item);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// Catches a caption typo, a node in the wrong place or order, or a wrong icon.
void TreeTest::catalogueCaptionsAndIcons()
{
    QCOMPARE(QDir(u":/tree"_s).entryList(QDir::Files).size(), 13);
    const QList<Node> expected = expectedCatalogue();
    QCOMPARE(expected.size(), 63);

    QList<Node> actual;
    QList<QImage> images;
    for (QTreeWidgetItemIterator it(form->TreeView1); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        actual.append({(*it)->text(0), -1, depth});
        images.append(imageOf((*it)->icon(0)));
    }
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(form->TreeView1->topLevelItemCount(), 15);
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(actual[i].caption, expected[i].caption);
        QCOMPARE(actual[i].depth, expected[i].depth);
        QVERIFY2(images[i] == picture(expected[i].icon), qUtf8Printable(expected[i].caption));
    }
}

// Catches a node whose selected state keeps its own picture (the exit entry included).
void TreeTest::selectedNodeShowsPictureZero()
{
    for (QTreeWidgetItemIterator it(form->TreeView1); *it; ++it)
        QVERIFY2(imageOf((*it)->icon(0), QIcon::Selected) == picture(0),
                 qUtf8Printable((*it)->text(0)));
    QVERIFY(imageOf(find(form->TreeView1, u"退出"_s)->icon(0)) != picture(0));
}

// Catches tree settings drifting from the form.
void TreeTest::settings()
{
    TsuiTreeView *tree = form->TreeView1;
    QCOMPARE(tree->indentation(), 19);
    QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!tree->dragEnabled());
    QVERIFY(tree->rootIsDecorated());
    QCOMPARE(tree->frameShape(), QFrame::NoFrame);
    QCOMPARE(tree->palette().color(QPalette::Active, QPalette::Base), QColor(0xC0, 0xDC, 0xC0));
    // Without the focus the selection is not to be seen.
    QCOMPARE(tree->palette().color(QPalette::Inactive, QPalette::Highlight),
             QColor(0xC0, 0xDC, 0xC0));
    QCOMPARE(tree->font().pixelSize(), 14);
    QVERIFY(tree->font().bold());

    // The two-pixel edge: grey outside, the background inside.
    const QImage shot = tree->grab().toImage();
    QCOMPARE(shot.pixelColor(0, 100), QColor(0x7F, 0x7F, 0x7F));
    QCOMPARE(shot.pixelColor(1, 100), QColor(0xC0, 0xDC, 0xC0));
    QCOMPARE(shot.pixelColor(tree->width() - 1, 100), QColor(0x7F, 0x7F, 0x7F));
}

// Catches the initial expansion counting visible nodes only, opening the wrong group, or
// marking leaves open (which a screen reader would announce).
void TreeTest::onlyFirstCourseGroupStartsOpen()
{
    QCOMPARE(openGroups(form->TreeView1), QStringList{u"保过班辅导课程"_s});
    QVERIFY(form->TreeView1->selectedNode() == nullptr);
}

// Catches a group that does not open when selected, or stays open when it loses the selection.
void TreeTest::singleExpand()
{
    TsuiTreeView *tree = form->TreeView1;
    clickNode(u"精讲班视频课程"_s);
    QVERIFY(find(tree, u"精讲班视频课程"_s)->isExpanded());

    clickNode(u"《综合素质（小学）》网授精讲班"_s);
    QVERIFY2(find(tree, u"精讲班视频课程"_s)->isExpanded(),
             "a group must stay open while its own node is chosen");

    clickNode(u"真题解析班视频课程"_s);
    clickNode(u"考试题库"_s);
    QVERIFY(find(tree, u"考试题库"_s)->isExpanded());
    QVERIFY(!find(tree, u"真题解析班视频课程"_s)->isExpanded());
}

void TreeTest::clickReporting_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("reports");
    QTest::addColumn<QStringList>("captions"); // the caption selected at each report

    QTest::newRow("caption") << u"caption"_s << 1 << QStringList{u"联系我们"_s};
    QTest::newRow("expand box, another node selected")
        << u"expand box"_s << 1 << QStringList{u"2016报考指南"_s};
    QTest::newRow("empty space, nothing ever selected") << u"empty"_s << 1 << QStringList{};
    QTest::newRow("release outside the tree") << u"outside"_s << 0 << QStringList{};
    QTest::newRow("double-click") << u"double"_s << 1 << QStringList{u"联系我们"_s};
    QTest::newRow("keyboard") << u"keyboard"_s << 0 << QStringList{};
}

// Catches clicks reported on the wrong gestures, twice for a double-click, or before the
// press has moved the selection.
void TreeTest::clickReporting()
{
    QFETCH(QString, gesture);
    QFETCH(int, reports);
    QFETCH(QStringList, captions);

    TsuiTreeView *tree = form->TreeView1;
    QWidget *viewport = tree->viewport();
    QTreeWidgetItem *contact = find(tree, u"联系我们"_s);
    QTreeWidgetItem *group = find(tree, u"核心讲义及考点预测"_s);
    const QPoint onContact = tree->visualItemRect(contact).center();

    if (gesture == u"expand box" || gesture == u"keyboard") {
        clickNode(u"2016报考指南"_s);
        QCOMPARE(tree->selectedNode()->text(0), u"2016报考指南"_s);
    }
    QSignalSpy reported(tree, &TsuiTreeView::clicked);
    QSignalSpy seen(form.get(), &TForm1::treeClicked);

    if (gesture == u"caption") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onContact);
    } else if (gesture == u"expand box") {
        const QRect row = tree->visualItemRect(group);
        QVERIFY(!group->isExpanded());
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          QPoint(row.left() - tree->indentation() / 2, row.center().y()));
        QVERIFY2(group->isExpanded(), "the box opens the group");
    } else if (gesture == u"empty") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(100, viewport->height() - 5));
    } else if (gesture == u"outside") {
        QTest::mousePress(viewport, Qt::LeftButton, {}, onContact);
        QTest::mouseRelease(viewport, Qt::LeftButton, {},
                            QPoint(viewport->width() + 40, onContact.y()));
    } else if (gesture == u"double") {
        // As the window system delivers it: the second press comes as a double-click only.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onContact);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, onContact);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, onContact);
    } else if (gesture == u"keyboard") {
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(tree->selectedNode()->text(0), u"教材辅导在线订购"_s);
    }

    QCOMPARE(reported.size(), reports);
    QStringList got;
    for (const auto &args : seen)
        got.append(args.first().toString());
    QCOMPARE(got, captions);
}

void TreeTest::pressChoosesTheNode_data()
{
    QTest::addColumn<QStringList>("before"); // clicked first
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("selected"); // afterwards
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QStringList>("reports"); // the caption selected at each report

    const QString start = u"保过班辅导课程"_s;
    QTest::newRow("press on a group, slip onto its children, release")
        << QStringList() << u"slip"_s << u"精讲班视频课程"_s
        << QStringList{start, u"精讲班视频课程"_s} << QStringList{u"精讲班视频课程"_s};
    QTest::newRow("press on the icon") << QStringList() << u"icon"_s << u"VIP会员服务"_s
                                       << QStringList{start} << QStringList{u"VIP会员服务"_s};
    QTest::newRow("right of a caption")
        << QStringList{u"VIP会员服务"_s} << u"right of caption"_s << u"VIP会员服务"_s
        << QStringList{start} << QStringList{u"VIP会员服务"_s};
    QTest::newRow("empty space below the nodes, a group selected")
        << QStringList{start, u"考试题库"_s} << u"below"_s << u"考试题库"_s
        << QStringList{u"考试题库"_s} << QStringList{u"考试题库"_s};
    QTest::newRow("right-click on another group")
        << QStringList{u"考试题库"_s} << u"right-click"_s << u"考试题库"_s
        << QStringList{start, u"考试题库"_s} << QStringList{};
    QTest::newRow("ctrl+click on the selected node")
        << QStringList{u"VIP会员服务"_s} << u"ctrl"_s << u"VIP会员服务"_s << QStringList{start}
        << QStringList{u"VIP会员服务"_s};
    QTest::newRow("double-click on a closed group opens and closes it")
        << QStringList() << u"double"_s << u"精讲班视频课程"_s << QStringList{start}
        << QStringList{u"精讲班视频课程"_s};
}

// Catches a selection that follows the pointer while the button is held, moves on a
// right-click or off the caption, goes with Ctrl, or a report about another node; each
// reported node's target opens once.
void TreeTest::pressChoosesTheNode()
{
    QFETCH(QStringList, before);
    QFETCH(QString, gesture);
    QFETCH(QString, selected);
    QFETCH(QStringList, open);
    QFETCH(QStringList, reports);

    TsuiTreeView *tree = form->TreeView1;
    QWidget *viewport = tree->viewport();
    for (const QString &caption : before)
        clickNode(caption);
    recorder.opened.clear();
    QSignalSpy seen(form.get(), &TForm1::treeClicked);

    auto at = [&](const QString &caption) { return tree->visualItemRect(find(tree, caption)); };
    if (gesture == u"slip") {
        const QPoint press = at(u"精讲班视频课程"_s).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, press);
        for (int dy : {5, 15, 25, 40})
            QTest::mouseMove(viewport, press + QPoint(0, dy));
        QVERIFY2(tree->indexAt(press + QPoint(0, 40)).parent().isValid(),
                 "the pointer is over a child now");
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, press + QPoint(0, 40));
    } else if (gesture == u"icon") {
        const QRect node = at(u"VIP会员服务"_s);
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          QPoint(node.left() + 10, node.center().y()));
    } else if (gesture == u"right of caption") {
        const QRect node = at(u"退出"_s);
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          QPoint(node.right() + 20, node.center().y()));
    } else if (gesture == u"below") {
        QVERIFY(at(u"退出"_s).bottom() < viewport->height() - 20);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(60, viewport->height() - 10));
    } else if (gesture == u"right-click") {
        QTest::mouseClick(viewport, Qt::RightButton, {}, at(u"精讲班视频课程"_s).center());
    } else if (gesture == u"ctrl") {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier,
                          at(u"VIP会员服务"_s).center());
    } else if (gesture == u"double") {
        const QPoint on = at(u"精讲班视频课程"_s).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, on);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, on);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, on);
    }

    QVERIFY(tree->selectedNode());
    QCOMPARE(tree->selectedNode()->text(0), selected);
    QCOMPARE(openGroups(tree), open);
    QStringList got;
    for (const auto &args : seen)
        got.append(args.first().toString());
    QCOMPARE(got, reports);
    // What the gesture opens may come after it; once that has come, whatever the handlers
    // queued besides has run too, and no more may have come.
    QTRY_COMPARE(recorder.opened, targetsOf(reports));
    QVERIFY(deliverPosted());
    QCOMPARE(recorder.opened, targetsOf(reports));
}

// A press on the node that is already selected changes no selection; the single-expand
// style has it open or close the node instead, so a group closed with its box opens again.
// Catches the second press doing nothing, or the box moving the selection.
void TreeTest::clickOnTheSelectedGroupOpensOrClosesIt()
{
    TsuiTreeView *tree = form->TreeView1;
    QTreeWidgetItem *group = find(tree, u"考试题库"_s);
    clickNode(u"考试题库"_s);
    QVERIFY(group->isSelected() && group->isExpanded());
    QSignalSpy seen(form.get(), &TForm1::treeClicked);

    const QRect node = tree->visualItemRect(group);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(node.left() - tree->indentation() / 2, node.center().y()));
    QVERIFY2(!group->isExpanded(), "the box closes the group");
    QCOMPARE(tree->selectedNode(), group);

    clickNode(u"考试题库"_s);
    QVERIFY2(group->isExpanded(), "clicked again, the selected group opens");
    clickNode(u"考试题库"_s);
    QVERIFY2(!group->isExpanded(), "and once more, it closes");
    QCOMPARE(tree->selectedNode(), group);
    QCOMPARE(seen.size(), 3);
}

// Catches long captions cut off or elided instead of scrolled to, and a column that keeps
// its width when the wide captions are closed away.
void TreeTest::wideCaptionsScrollSideways()
{
    TsuiTreeView *tree = form->TreeView1;
    QWidget *viewport = tree->viewport();
    QScrollBar *bar = tree->horizontalScrollBar();
    QTreeWidgetItem *group = find(tree, u"保过班辅导课程"_s);
    QTreeWidgetItem *wide = find(tree, u"《教育教学知识与能力（小学）》网授保过班"_s);
    const int advance = tree->fontMetrics().horizontalAdvance(wide->text(0));
    QVERIFY(group->isExpanded());
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(tree->visualItemRect(wide).left() + advance > viewport->width());

    bar->setValue(bar->maximum());
    const QRect row = tree->visualItemRect(wide);
    QVERIFY(row.right() < viewport->width());
    // The caption's ink, from its first stroke to its last, is that of the whole text.
    auto inkWidth = [](const QImage &image, const QRect &area) {
        int first = -1, last = -1;
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (qGray(image.pixel(x, y)) < 64) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        return first < 0 ? 0 : last - first + 1;
    };
    // On the tree's own ground: the ink's edges are blended with it, and a lighter one would
    // leave the threshold fewer edge pixels (with Noto's bold, 6 fewer across this caption).
    QImage whole(advance + 20, row.height(), QImage::Format_RGB32);
    whole.fill(tree->palette().color(QPalette::Base));
    QPainter painter(&whole);
    painter.setFont(tree->font());
    painter.drawText(whole.rect().adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     wide->text(0));
    painter.end();
    const QImage shot = viewport->grab().toImage();
    const int expected = inkWidth(whole, whole.rect());
    QVERIFY(expected > advance - 20);
    QCOMPARE(inkWidth(shot, row.adjusted(20, 0, 0, 0)), expected);

    // Closed with its box, the group takes its wide captions away and the bar goes.
    const QRect box = tree->visualItemRect(group);
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      QPoint(box.left() - tree->indentation() / 2, box.center().y()));
    QVERIFY(!group->isExpanded());
    QTRY_VERIFY(!bar->isVisible());
    clickNode(u"保过班辅导课程"_s);
    QTRY_VERIFY(bar->isVisible());
}

// The tree lays itself out only while it can be seen; a size it was given while hidden must
// be in its scroll bars by the time it shows again, with no later event to bring it there.
void TreeTest::resizedWhileHiddenOnShow()
{
    TsuiTreeView *tree = form->TreeView1;
    QScrollBar *bar = tree->verticalScrollBar();
    QTRY_VERIFY(!bar->isVisible());
    const int rowsHeight = tree->visualItemRect(find(tree, u"退出"_s)).bottom();
    QVERIFY(rowsHeight > 0);

    form->hide();
    form->resize(form->width(), form->height() - tree->viewport()->height() + rowsHeight / 2);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(tree->viewport()->height() < rowsHeight);
    QVERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
}

// Catches a tip missing over a caption that runs out of sight, or shown over one in view.
void TreeTest::tipOnlyForCaptionsPartlyOutOfSight()
{
    TsuiTreeView *tree = form->TreeView1;
    QWidget *viewport = tree->viewport();
    auto tipOver = [&](const QString &caption) {
        const QPoint at = tree->visualItemRect(find(tree, caption)).topLeft() + QPoint(30, 5);
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipOver(u"《综合素质（中学）》网授保过班"_s), QString());
    const QString wide = u"《教育教学知识与能力（小学）》网授保过班"_s;
    QCOMPARE(tipOver(wide), wide);
}

// Catches a full-row highlight, or one that covers the icon.
void TreeTest::highlightCoversTheCaptionOnly()
{
    TsuiTreeView *tree = form->TreeView1;
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    clickNode(u"联系我们"_s);
    QVERIFY(tree->hasFocus());
    const QRgb highlight = tree->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    QVERIFY(!isBase(highlight));

    const QImage shot = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect row = tree->visualItemRect(find(tree, u"联系我们"_s));
    // Columns by what the row shows in them: highlight, or something other than the background.
    int lit0 = -1, lit1 = -1;
    QList<int> drawn;
    for (int x = 0; x < shot.width(); ++x) {
        bool other = false;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            const QRgb pixel = shot.pixel(x, y) | 0xFF000000;
            if (pixel == highlight) {
                lit0 = lit0 < 0 ? x : lit0;
                lit1 = x;
            } else if (!isBase(pixel)) {
                other = true;
            }
        }
        if (other && x >= row.left())
            drawn.append(x);
    }
    QVERIFY(lit0 >= 0 && !drawn.isEmpty());
    // The icon: what is drawn before the highlight starts, with a gap before it.
    int icon1 = -1;
    for (int x : drawn)
        if (x < lit0 - 1)
            icon1 = x;
    QVERIFY2(icon1 >= row.left() + 12, "the icon is drawn outside the highlight");
    const int ink1 = drawn.last();
    QVERIFY(lit0 > icon1);
    const int advance = tree->fontMetrics().horizontalAdvance(u"联系我们"_s);
    QVERIFY2(
        lit1 - lit0 + 1 >= advance && lit1 - lit0 + 1 <= advance + 8,
        qUtf8Printable(u"highlight %1 px for a caption of %2"_s.arg(lit1 - lit0 + 1).arg(advance)));
    QVERIFY2(ink1 <= lit1 + 2, "nothing but the focus frame is drawn right of the highlight");
    QVERIFY(lit1 < shot.width() - 100);
}

// Catches a row drawn in a font other than the tree's, or washed by what is drawn over it:
// at start the first node, which has the focus, came out looking regular beside the bold
// others under the style's tinted focus panel. Each caption's ink is compared, pixel for
// pixel, with the caption drawn in the tree's font on the tree's ground.
void TreeTest::everyCaptionInTheTreesFont()
{
    TsuiTreeView *tree = form->TreeView1;
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QVERIFY(tree->hasFocus());
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    const QColor ground = tree->palette().color(QPalette::Base);
    // Where the ink is: only near-black pixels, so a focus frame around a caption is no ink.
    const auto inkBox = [](const QImage &image) {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 60)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QImage shot = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = tree->topLevelItem(i);
        const QRect place = tree->visualItemRect(node);
        if (place.bottom() >= tree->viewport()->height())
            break;
        // Right of the icon.
        const QImage drawn = shot.copy(place.adjusted(tree->iconSize().width() + 4, 0, 0, 0));
        QImage expected(drawn.width() + 20, drawn.height(), QImage::Format_RGB32);
        expected.fill(ground);
        QPainter painter(&expected);
        painter.setFont(tree->font());
        painter.drawText(expected.rect().adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         node->text(0));
        painter.end();
        const QRect a = inkBox(drawn), b = inkBox(expected);
        QVERIFY2(a.size() == b.size(), qUtf8Printable(node->text(0)));
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                QVERIFY2(drawn.pixel(a.topLeft() + QPoint(x, y)) ==
                             expected.pixel(b.topLeft() + QPoint(x, y)),
                         qUtf8Printable(node->text(0) + u" differs at %1,%2"_s.arg(x).arg(y)));
    }
}

void TreeTest::dottedLinesEvenAtEveryScale_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("1.25x") << 1.25;
    QTest::newRow("1.5x") << 1.5;
    QTest::newRow("2x") << 2.0;
}

// Catches dots of uneven size, a double dot or a gap where two rows meet, and lines two
// device pixels wide at a fractional scale. The line looked at is the top level's, where
// it runs past the six nodes of the open first group.
void TreeTest::dottedLinesEvenAtEveryScale()
{
    QFETCH(qreal, ratio);
    TsuiTreeView *tree = form->TreeView1;
    QWidget *viewport = tree->viewport();
    QImage image((QSizeF(viewport->size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::red);
    viewport->render(&image);

    QTreeWidgetItem *group = find(tree, u"保过班辅导课程"_s);
    const int top = int(std::ceil(tree->visualItemRect(group->child(0)).top() * ratio));
    const int bottom = int(tree->visualItemRect(group->child(5)).bottom() * ratio);
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    const int dot = std::max(1, int(ratio));
    QList<int> columns;
    for (int x = 0; x < int(tree->indentation() * ratio); ++x)
        for (int y = top; y <= bottom; ++y)
            if (image.pixel(x, y) == grey) {
                columns.append(x);
                break;
            }
    QCOMPARE(columns.size(), dot);
    QCOMPARE(columns.last() - columns.first() + 1, dot);

    // Runs of dot and gap along the line, leaving out the ends, which the rows' edges cut.
    QList<int> runs;
    bool inDot = image.pixel(columns[0], top) == grey;
    int length = 0;
    for (int y = top; y <= bottom; ++y) {
        const bool d = image.pixel(columns[0], y) == grey;
        if (d == inDot) {
            ++length;
            continue;
        }
        runs.append(length);
        inDot = d;
        length = 1;
    }
    QVERIFY(runs.size() > 20);
    runs.removeFirst();
    for (int run : runs)
        QVERIFY2(run == dot, qUtf8Printable(u"run of %1 device pixels"_s.arg(run)));
}

void TreeTest::keysClickTheSelectedNode_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("repeats"); // auto-repeated presses after the first
    QTest::addColumn<QList<QUrl>>("opened");
    QTest::addColumn<QString>("page"); // the page shown afterwards, or none new

    const QString subject = u"《综合素质（小学）》考试题库"_s;
    const QList<QUrl> target = targetsOf({subject});
    QTest::newRow("Return on a link-map node")
        << subject << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 0 << target << QString();
    QTest::newRow("keypad Enter on a link-map node")
        << subject << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 0 << target
        << QString();
    QTest::newRow("Space on a link-map node")
        << subject << int(Qt::Key_Space) << Qt::KeyboardModifiers() << 0 << target << QString();
    QTest::newRow("Return held down")
        << subject << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 3 << target << QString();
    QTest::newRow("Return on a page node")
        << u"联系我们"_s << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 0 << QList<QUrl>()
        << u"联系我们.htm"_s;
    QTest::newRow("Space on the exit node")
        << u"退出"_s << int(Qt::Key_Space) << Qt::KeyboardModifiers() << 0
        << QList<QUrl>{links::ForumBoardUrl()} << QString();
    QTest::newRow("Return on the exit node")
        << u"退出"_s << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 0
        << QList<QUrl>{links::ForumBoardUrl()} << QString();
    QTest::newRow("arrow up onto a link-map node")
        << u"在线咨询"_s << int(Qt::Key_Up) << Qt::KeyboardModifiers() << 0 << QList<QUrl>()
        << QString();
    QTest::newRow("ctrl+arrow up onto a link-map node")
        << u"在线咨询"_s << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ControlModifier) << 0
        << QList<QUrl>() << QString();
}

// Catches keys that do nothing on the selected node, do something other than its click
// (or do it twice), a key held down opening the target again and again, and arrow keys
// that click.
void TreeTest::keysClickTheSelectedNode()
{
    QFETCH(QString, caption);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, repeats);
    QFETCH(QList<QUrl>, opened);
    QFETCH(QString, page);
#ifdef LUMORA_NO_PAGE_VIEW
    QSKIP("the pages a key shows need the page view, which this build leaves out");
#endif

    TsuiTreeView *tree = form->TreeView1;
    const QUrl start = QUrl::fromLocalFile(app::AppDir() + u"data/课程资料.htm"_s);
    QTRY_VERIFY_WITH_TIMEOUT(
        form->WebBrowser1->url() == start && !form->WebBrowser1->title().isEmpty(), 20000);
    tree->setCurrentItem(find(tree, caption));
    tree->setFocus();
    QSignalSpy seen(form.get(), &TForm1::treeClicked);

    QTest::keyPress(tree, Qt::Key(key), modifiers);
    for (int i = 0; i < repeats; ++i) {
        QKeyEvent again(QEvent::KeyPress, key, modifiers, QString(), true);
        QApplication::sendEvent(tree, &again);
    }
    QTest::keyRelease(tree, Qt::Key(key), modifiers);

    if (key == Qt::Key_Up) {
        QCOMPARE(tree->selectedNode()->text(0), u"VIP会员服务"_s);
        QCOMPARE(seen.size(), 0);
    } else {
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().first().toString(), caption);
    }
    if (caption == u"退出")
        QTRY_VERIFY(!form->isVisible());
    if (!page.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(form->WebBrowser1->url() ==
                                         QUrl::fromLocalFile(app::AppDir() + u"data/"_s + page) &&
                                     !form->WebBrowser1->title().isEmpty(),
                                 20000);
    QTRY_COMPARE(recorder.opened, opened);
    QVERIFY(deliverPosted());
    QCOMPARE(recorder.opened, opened);
    if (page.isEmpty())
        QCOMPARE(form->WebBrowser1->url(), start);
}

// Catches a nameless tree, leaves announced as open, and the toggle action of a cell
// selecting some other row (the view's row and the node's row among its siblings differ
// once a group is open).
void TreeTest::accessibleTree()
{
    TsuiTreeView *tree = form->TreeView1;
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(tree);
    QVERIFY(view);
    QCOMPARE(view->role(), QAccessible::Tree);
    QCOMPARE(view->text(QAccessible::Name), u"课程目录"_s);

    auto cell = [&](const QString &caption) -> QAccessibleInterface * {
        for (int i = 0; i < view->childCount(); ++i)
            if (QAccessibleInterface *child = view->child(i);
                child && child->text(QAccessible::Name) == caption)
                return child;
        return nullptr;
    };
    for (const QString &leaf : {u"2016报考指南"_s, u"教材辅导在线订购"_s, u"辅导课程和资料精选"_s,
                                u"《综合素质（幼儿园）》网授保过班"_s}) {
        QVERIFY2(cell(leaf), qUtf8Printable(leaf));
        QVERIFY2(!cell(leaf)->state().expanded, qUtf8Printable(leaf));
    }
    QVERIFY(cell(u"保过班辅导课程"_s)->state().expanded);

    for (const QString &caption : {u"考试题库"_s, u"《综合素质（小学）》网授保过班"_s}) {
        QAccessibleActionInterface *actions = cell(caption)->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(tree->selectedNode());
        QCOMPARE(tree->selectedNode()->text(0), caption);
        QCOMPARE(cell(caption)->state().expanded, caption == u"考试题库");
        // Done again, it cannot take the selection away.
        cell(caption)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(tree->selectedNode());
        QCOMPARE(tree->selectedNode()->text(0), caption);
    }
    QCOMPARE(recorder.opened, QList<QUrl>());
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<TreeTest>(argc, argv);
}

#include "tree_test.moc"
