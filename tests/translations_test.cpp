// Qt's own dialogs in the window's language: the print dialog's buttons in Chinese, whatever
// the desktop's language (here the test machine's, which is not Chinese).
#include "Unit1.h"
#include "windowtest.h"

#include <QLibraryInfo>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TranslationsTest : public QObject
{
    Q_OBJECT
private slots:
    void printDialogInChinese();
};

// Catches Qt's translations not loaded, or loaded for the desktop's language instead of the
// window's: the print dialog then offers Print, Cancel and Options >>.
void TranslationsTest::printDialogInChinese()
{
    QVERIFY2(
        QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_zh_CN.qm"_s),
        "Qt's translations for Chinese are missing (Debian package qt6-translations-l10n)");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_VERIFY_WITH_TIMEOUT(form.WebBrowser1->hasPage() && !form.WebBrowser1->title().isEmpty(),
                             20000);

    QStringList captions;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        for (const QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisible())
                captions.append(button->text());
        dialog->reject();
    });
    answer.start(50);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!captions.isEmpty(), 10000);
    for (const QString &caption : {u"打印(&P)"_s, u"取消"_s, u"选项(&O) >>"_s})
        QVERIFY2(captions.contains(caption), qUtf8Printable(captions.join(u", "_s)));
}

int main(int argc, char *argv[])
{
    return testsupport::runWindowTest<TranslationsTest>(argc, argv);
}

#include "translations_test.moc"
