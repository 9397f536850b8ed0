// The window under a dark desktop palette, as Windows' dark mode gives Qt's Windows style and
// GNOME's and KDE's dark themes give their platform themes: the skin keeps its own colours.
#include "Unit1.h"
#include "windowtest.h"

#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A dark palette as desktops make them: light text on dark grey, dark fields.
QPalette darkPalette()
{
    QPalette dark(QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    return dark;
}

// The window shown with its start page and the find bar open on a search that finds
// nothing, so that every part of the skin is drawn, texts included.
bool prepare(TForm1 &form)
{
    form.showNormal();
    if (!QTest::qWaitForWindowActive(&form))
        return false;
    if (!QTest::qWaitFor([&] { return form.WebBrowser1->hasPage(); }, 20000))
        return false;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return form.FindEdit1->hasFocus(); }, 5000))
        return false;
    QTest::keyClicks(form.FindEdit1, u"zqxj"_s);
    return QTest::qWaitFor([&] { return form.FindCount1->text() == u"无匹配"_s; }, 20000);
}

// Every skinned part as drawn, by name. Controls without a background of their own (the
// find bar's labels) are taken from their parent's picture, which shows what lies beneath.
QHash<QString, QImage> skinnedParts(TForm1 &form)
{
    QHash<QString, QImage> parts;
    const auto grab = [](QWidget *w, const QRect &area = {}) {
        return w->grab(area.isNull() ? w->rect() : area).toImage();
    };
    parts.insert(u"title bar"_s, grab(form.suiForm1, QRect(0, 0, form.suiForm1->width(), 22)));
    parts.insert(u"left border"_s, grab(&form, QRect(0, 30, 3, 600)));
    for (int i = 1; i <= 8; ++i) {
        const QString name = u"suiButton%1"_s.arg(i);
        parts.insert(name, grab(form.findChild<QWidget *>(name)));
    }
    parts.insert(u"logo"_s, grab(form.Image1));
    parts.insert(u"tree"_s, grab(form.TreeView1));
    parts.insert(u"find bar"_s, grab(form.FindBar1));
    return parts;
}

double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

// The contrast ratio (1 to 21) between the colour most of a picture has and the pixel that
// stands out from it most: a text's ink against its ground.
double contrast(const QImage &picture)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000];
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), ground = it.key();
    const double g = luminance(ground);
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        best = std::max(best, (std::max(l, g) + 0.05) / (std::min(l, g) + 0.05));
    }
    return best;
}

} // namespace

class SkinTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void darkDesktopPalette_data();
    void darkDesktopPalette();

private:
    QPalette desktop;
    QHash<QString, QImage> reference;
};

void SkinTest::initTestCase()
{
    // A blinking cursor would make two pictures of the same field differ.
    QApplication::setCursorFlashTime(0);
    desktop = QApplication::palette();
    TForm1 form;
    QVERIFY(prepare(form));
    reference = skinnedParts(form);
}

void SkinTest::cleanup()
{
    QApplication::setPalette(desktop);
}

void SkinTest::darkDesktopPalette_data()
{
    QTest::addColumn<bool>("whileOpen"); // the desktop turns dark while the window is open
    QTest::newRow("window opened under a dark palette") << false;
    QTest::newRow("desktop turns dark while the window is open") << true;
}

// Catches skinned parts drawn in the desktop's colours (captions in its window-text colour
// over the fixed light glass, the find bar's texts turning light on its light fill), and
// native controls on the skin left unreadable.
void SkinTest::darkDesktopPalette()
{
    QFETCH(bool, whileOpen);
    if (!whileOpen)
        QApplication::setPalette(darkPalette());
    TForm1 form;
    QVERIFY(prepare(form));
    // A widget of the desktop's own shows when the change has gone round every widget.
    QWidget desktopWidget;
    if (whileOpen)
        QApplication::setPalette(darkPalette());
    QTRY_COMPARE(desktopWidget.palette().color(QPalette::WindowText), QColor(Qt::white));

    const QHash<QString, QImage> parts = skinnedParts(form);
    for (auto it = reference.cbegin(); it != reference.cend(); ++it)
        QVERIFY2(parts.value(it.key()) == it.value(),
                 qUtf8Printable(it.key() + u" differs from the one under the default palette"_s));

    // Each text where it is drawn: the find bar's on the bar, a button's caption below its
    // picture and clear of its rim. 4.5 is the ratio that guidelines ask of body text.
    const QImage bar = form.FindBar1->grab().toImage();
    const QList<QWidget *> texts = {form.FindLabel1, form.FindEdit1,  form.FindPrevious1,
                                    form.FindNext1,  form.FindCount1, form.FindClose1};
    for (QWidget *text : texts) {
        const double ratio = contrast(bar.copy(text->geometry().adjusted(3, 3, -3, -3)));
        QVERIFY2(ratio >= 4.5,
                 qUtf8Printable(u"%1: contrast %2"_s.arg(text->objectName()).arg(ratio)));
    }
    for (int i = 1; i <= 8; ++i) {
        QWidget *button = form.findChild<QWidget *>(u"suiButton%1"_s.arg(i));
        const QRect caption(4, button->height() * 6 / 10, button->width() - 8,
                            button->height() * 4 / 10 - 4);
        const double ratio = contrast(button->grab().toImage().copy(caption));
        QVERIFY2(ratio >= 4.5,
                 qUtf8Printable(u"%1: contrast %2"_s.arg(button->objectName()).arg(ratio)));
    }
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<SkinTest>(argc, argv);
}

#include "skin_test.moc"
