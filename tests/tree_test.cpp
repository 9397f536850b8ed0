#include "Unit1.h"
#include "application.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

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
    const QStringList subjects = {u"综合素质（幼儿园）"_s, u"保教知识与能力（幼儿园）"_s, u"综合素质（小学）"_s,
                                  u"教育教学知识与能力（小学）"_s, u"综合素质（中学）"_s, u"教育知识与能力（中学）"_s};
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

} // namespace

class TreeTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void catalogueCaptionsAndIcons();
    void selectedNodeShowsPictureZero();
    void settings();
    void onlyFirstCourseGroupStartsOpen();
    void singleExpand();
    void clickReporting_data();
    void clickReporting();

private:
    void clickNode(const QString &caption);
    std::unique_ptr<TForm1> form;
};

void TreeTest::init()
{
    form = std::make_unique<TForm1>();
    form->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void TreeTest::cleanup()
{
    form.reset();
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
        QVERIFY2(images[i] == picture(expected[i].icon), qPrintable(expected[i].caption));
    }
}

// Catches a node whose selected state keeps its own picture (the exit entry included).
void TreeTest::selectedNodeShowsPictureZero()
{
    for (QTreeWidgetItemIterator it(form->TreeView1); *it; ++it)
        QVERIFY2(imageOf((*it)->icon(0), QIcon::Selected) == picture(0), qPrintable((*it)->text(0)));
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
    QCOMPARE(tree->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(0xC0, 0xDC, 0xC0));
    QCOMPARE(tree->font().pixelSize(), 14);
    QVERIFY(tree->font().bold());

    // The two-pixel edge: grey outside, the background inside.
    const QImage shot = tree->grab().toImage();
    QCOMPARE(shot.pixelColor(0, 100), QColor(0x7F, 0x7F, 0x7F));
    QCOMPARE(shot.pixelColor(1, 100), QColor(0xC0, 0xDC, 0xC0));
    QCOMPARE(shot.pixelColor(tree->width() - 1, 100), QColor(0x7F, 0x7F, 0x7F));
}

// Catches the initial expansion counting visible nodes only, or opening the wrong group.
void TreeTest::onlyFirstCourseGroupStartsOpen()
{
    QStringList open;
    for (int i = 0; i < form->TreeView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = form->TreeView1->topLevelItem(i);
        if (item->isExpanded() && item->childCount() > 0)
            open.append(item->text(0));
    }
    QCOMPARE(open, QStringList{u"保过班辅导课程"_s});
    QVERIFY(form->TreeView1->Selected() == nullptr);
}

// Catches a group that does not open when selected, or stays open when it loses the selection.
void TreeTest::singleExpand()
{
    TsuiTreeView *tree = form->TreeView1;
    clickNode(u"精讲班视频课程"_s);
    QVERIFY(find(tree, u"精讲班视频课程"_s)->isExpanded());

    clickNode(u"《综合素质（小学）》网授精讲班"_s);
    QVERIFY2(find(tree, u"精讲班视频课程"_s)->isExpanded(), "a group must stay open while its own node is chosen");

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
        QCOMPARE(tree->Selected()->text(0), u"2016报考指南"_s);
    }
    QSignalSpy reported(tree, &TsuiTreeView::Click);
    QSignalSpy seen(form.get(), &TForm1::treeClicked);

    if (gesture == u"caption") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onContact);
    } else if (gesture == u"expand box") {
        const QRect row = tree->visualItemRect(group);
        QVERIFY(!group->isExpanded());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(row.left() - tree->indentation() / 2, row.center().y()));
        QVERIFY2(group->isExpanded(), "the box opens the group");
    } else if (gesture == u"empty") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(100, viewport->height() - 5));
    } else if (gesture == u"outside") {
        QTest::mousePress(viewport, Qt::LeftButton, {}, onContact);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() + 40, onContact.y()));
    } else if (gesture == u"double") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onContact);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, onContact);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, onContact);
    } else if (gesture == u"keyboard") {
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(tree->Selected()->text(0), u"教材辅导在线订购"_s);
    }

    QCOMPARE(reported.size(), reports);
    QStringList got;
    for (const auto &args : seen)
        got.append(args.first().toString());
    QCOMPARE(got, captions);
}

int main(int argc, char *argv[])
{
    app::TApplication application(argc, argv);
    TreeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tree_test.moc"
