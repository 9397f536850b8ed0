#pragma once

#include <QString>
#include <QtPlugin>
#include <QUrl>

#include <memory>

class QPrinter;
class QWidget;

// The seam between the window and its page view. The page view, and with it everything of the
// web engine, lives in a module of its own (a Qt plugin beside the program) that the window
// opens when it creates the page view, after its first frame: the engine's libraries are the
// largest the program has, and loading them before main would hold up the window's first
// frame, on a cold start by far the most. The program links nothing of the engine; this
// header is all that the two share, and all of the window the module's build can see.
namespace pageview {

// What the view tells the window it sits in.
class Host
{
public:
    virtual void onLoadStarted() = 0;
    virtual void onLoadFinished(bool ok) = 0;
    // On the user's click, a page asked for an address outside the view (a target="_blank"
    // link, window.open, a mail link).
    virtual void onNewWindow(const QUrl &url) = 0;
    // The answer to the latest View::findText(): the current match counted from 1, and how
    // many there are in all; 0 and 0 when there are none.
    virtual void onFindFinished(int activeMatch, int numberOfMatches) = 0;
    // A print handed to View::print() is over.
    virtual void onPrintFinished(bool ok) = 0;

protected:
    ~Host() = default;
};

// The page view: a widget, made a child of the one it was made for, which it goes with.
class View
{
public:
    virtual QWidget *widget() = 0;
    // Brings the engine up for this view, shows it, and loads url unless it is empty.
    virtual void start(const QUrl &url) = 0;
    // Loads an address from the start, also when it is the one already shown.
    virtual void navigate(const QUrl &url) = 0;

    // The view's own history, which the mouse's back and forward buttons go through too; a
    // page the program shows is a step in it like a link followed in the page. refresh()
    // loads the shown page again from the start.
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void refresh() = 0;

    // The page's zoom, in the steps browsers offer, from a quarter to five times the page's
    // size; Ctrl with the mouse wheel steps the same level. It holds for every page the view
    // shows until the program ends and is kept nowhere else.
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual void zoomReset() = 0;
    virtual qreal zoomLevel() const = 0;

    // Looks for a text in the shown page, whatever its case, and marks every match. The same
    // text again goes on to the next match (backward: the previous one), round past either
    // end; another text starts afresh; an empty one ends the search and takes the marks away.
    // A search under way follows the view to the next page it shows. The answer to each but
    // the empty text goes to Host::onFindFinished(); one to a search given up for a later one
    // is dropped.
    virtual void findText(const QString &text, bool backward) = 0;

    // Prints the shown page and keeps the printer until Host::onPrintFinished(). A printer
    // that writes a PDF file gets the engine's own PDF, in which the text stays text; any
    // other printer gets the pages as the engine draws them. Does nothing while a print runs.
    virtual void print(std::unique_ptr<QPrinter> printer) = 0;
    virtual bool isPrinting() const = 0;

    // The address and title of the page shown; empty without a page.
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;

protected:
    ~View() = default;
};

// The module's root object, which Qt's plugin loader makes.
class Module
{
public:
    virtual ~Module() = default;
    // A page view for parent, hidden and without the engine until start(). Drawn in software,
    // or through the GPU, as chosen for the whole program: the first view sets that up.
    virtual View *createView(QWidget *parent, Host *host, bool throughGpu) = 0;
};

} // namespace pageview

// The interface's name and release: a module from a release with another interface is
// refused by the plugin loader instead of being called into.
#define LUMORA_PAGE_VIEW_IID "Lumora.PageView/1"
Q_DECLARE_INTERFACE(pageview::Module, LUMORA_PAGE_VIEW_IID)
