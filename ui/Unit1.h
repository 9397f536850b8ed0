#pragma once

#include "ui_Unit1.h"

#include <QWidget>

class TApplicationEvents;
namespace links {
class TUsageCounter;
}

// The main window. Its controls, their places, fonts and colours come from the form
// (Unit1.ui) and are reached by their names; this class holds the window's handlers.
class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Shows one of the pages in the "data" folder beside the program in the page view.
    void ShowContentPage(const QString &fileName);

    // Sees every event of the application before it is delivered. Right-button presses,
    // releases and double-clicks and context-menu requests aimed inside the page view are
    // dropped, so the page and the view never see a right-click.
    void ApplicationEvents1Message(QObject *target, QEvent *event, bool &Handled);

    // Opens those of the nodes at pre-order positions 0 to 4 that have children, counting
    // every node whether or not its parent is open: with the catalogue as it is, that opens
    // the first course group.
    void ExpandInitialNodes();

    // Reports each start once to the usage counter, as soon as the start page has loaded.
    // It shows nothing and nothing it gets back can reach the user.
    void StartUsageCounter();

    TApplicationEvents *ApplicationEvents1 = nullptr;
    links::TUsageCounter *webcount = nullptr;

signals:
    // For those who watch the window: a click the tree reported, with the caption then selected.
    void treeClicked(const QString &caption);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormCloseQuery(bool &CanClose);
    void TreeView1Click();
    void suiButton1Click();
    void suiButton2Click();
    void suiButton3Click();
    void suiButton4Click();
    void suiButton5Click();
    void suiButton6Click();
    void suiButton7Click();
    void suiButton8Click();
    void Image1Click();

    // The page view's reading keys. They act wherever the focus is in the window, except
    // where the focused control takes the key itself (the find field its editing keys).
    void actZoomInExecute();
    void actZoomOutExecute();
    void actZoomResetExecute();
    void actBackExecute();
    void actForwardExecute();
    void actFindExecute();
    void actFindNextExecute();
    void actFindPreviousExecute();
    void actPrintExecute();
    void actRefreshExecute();

    // The find bar under the page.
    void FindEdit1Change();
    void FindBar1Close();
    void WebBrowser1FindFinished(int activeMatch, int numberOfMatches);
    void openFindBar();
};
