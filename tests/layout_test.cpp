// The window at the widths candidates' screens give it: laptops at 125 to 200 %, small
// screens, windows dragged narrow. The three screens of tests/data/screens.json are one
// beside the other at device pixel ratios 1, 1.5 and 2, so each row puts the real window on
// the screen it names.
#include "appdir.h"
#include "application.h"
#include "openrecorder.h"
#include "Unit1.h"
#include "urls.h"
#include "windowtest.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Target
{
    QString control;
    QString page; // shown in the window, or empty
    QUrl address; // opened outside, or empty
};

// What each button opens, written out here so that a click landing on another control shows.
QList<Target> buttonTargets()
{
    return {
        {u"suiButton1"_s, u"报考指南.htm"_s, {}}, {u"suiButton2"_s, {}, links::TextbookOrderUrl()},
        {u"suiButton3"_s, u"课程资料.htm"_s, {}}, {u"suiButton4"_s, u"课程资料.htm"_s, {}},
        {u"suiButton5"_s, u"课程资料.htm"_s, {}}, {u"suiButton6"_s, {}, links::ForumBoardUrl()},
        {u"suiButton7"_s, u"联系我们.htm"_s, {}}, {u"suiButton8"_s, {}, links::ConsultationUrl()}};
}

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// A control's place in the window's coordinates.
QRect placeInWindow(QWidget *control)
{
    return QRect(control->mapTo(control->window(), QPoint()), control->size());
}

} // namespace

class LayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyButtonReachable_data();
    void everyButtonReachable();

private:
    std::unique_ptr<TForm1> form;
    OpenRecorder recorder;
};

void LayoutTest::initTestCase()
{
    QCOMPARE(QGuiApplication::screens().size(), 3);
    testsupport::recordOpens(recorder);
    form = std::make_unique<TForm1>();
    QVERIFY(testsupport::showWithStartPage(*form));
}

void LayoutTest::cleanupTestCase()
{
    form.reset();
    testsupport::stopRecordingOpens();
}

void LayoutTest::everyButtonReachable_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("width"); // logical pixels; 0: the narrowest the window allows

    // 910: a 1366-pixel laptop at 150 %; 960: 1920 pixels at 200 %; 985: just narrower than
    // the form; 991: the form's own width.
    for (const char *screen : {"1x", "1.5x", "2x"})
        for (int width : {0, 640, 700, 800, 910, 960, 985, 991, 1100})
            QTest::addRow("%s, %d px", screen, width) << QString::fromLatin1(screen) << width;
}

// Catches the logo lying over buttons and taking their clicks, buttons pushed out of the
// window, and a minimum width at which the row no longer fits.
void LayoutTest::everyButtonReachable()
{
    QFETCH(QString, screen);
    QFETCH(int, width);

    QScreen *target = screenNamed(screen);
    QVERIFY(target);
    if (form->screen() != target) {
        form->move(target->availableGeometry().topLeft() + QPoint(20, 20));
        QTRY_COMPARE(form->screen(), target);
    }
    QCOMPARE(form->devicePixelRatio(), qreal(screen.chopped(1).toDouble()));
    if (width == 0)
        width = form->minimumWidth();
    QVERIFY2(form->minimumWidth() <= 640, "the window cannot be made as narrow as a small screen");
    form->resize(width, 673);
    QTRY_COMPARE(form->size(), QSize(width, 673));
    const QRect frame = placeInWindow(form->suiForm1);
    const QRect logo = placeInWindow(form->Image1);

    TWebBrowser *view = form->WebBrowser1;
    for (const Target &expected : buttonTargets()) {
        auto *button = form->findChild<TsuiButton *>(expected.control);
        QVERIFY(button);
        const QRect place = placeInWindow(button);
        // Clicked where a person would, through the window: whatever lies on top there
        // takes the click.
        recorder.opened.clear();
        QSignalSpy started(view, &TWebBrowser::loadStarted);
        QSignalSpy finished(view, &TWebBrowser::loadFinished);
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, place.center());
        if (!expected.page.isEmpty()) {
            QVERIFY2(finished.wait(20000), qUtf8Printable(expected.control + u" showed nothing"_s));
            QCOMPARE(started.size(), 1);
            QCOMPARE(view->url(), QUrl::fromLocalFile(app::AppDir() + u"data/"_s + expected.page));
            QCOMPARE(recorder.opened, QList<QUrl>());
        } else {
            QCOMPARE(recorder.opened, QList<QUrl>{expected.address});
            QCOMPARE(started.size(), 0);
        }
        QVERIFY2(frame.contains(place), "the button is not wholly in the window");
        QVERIFY2(!form->Image1->isVisible() || !logo.intersects(place), "the logo is over it");
        QVERIFY2(QFontMetrics(button->font()).horizontalAdvance(button->text()) <= place.width(),
                 "the caption is cut");
    }

    // The logo keeps its place at the right edge wherever the window is wide enough, and
    // wherever it shows it still opens the home page.
    const int frameWidth = form->suiForm1->width();
    if (width >= 991)
        QCOMPARE(form->Image1->geometry(), QRect(frameWidth - 159, 31, 144, 67));
    if (form->Image1->isVisible()) {
        const QRect shown = logo.intersected(frame);
        QVERIFY2(shown.width() >= logo.width() / 2, "less than half the logo shows");
        recorder.opened.clear();
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, shown.center());
        QCOMPARE(recorder.opened, QList<QUrl>{links::HomePageUrl()});
    } else {
        QVERIFY2(frameWidth - (form->suiButton8->geometry().right() + 7) < 72,
                 "the logo is hidden where half of it would fit");
    }
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<LayoutTest>(argc, argv);
}

#include "layout_test.moc"
