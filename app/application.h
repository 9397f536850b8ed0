#pragma once

#include <QApplication>
#include <QPointer>

#include <thread>

class QSocketNotifier;

namespace app {

// The application object. It exists so that an exception escaping any event handler is
// shown to the user, captioned with the application title, instead of ending the program:
// the window stays open and the event loop goes on.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // Turns the platform's close requests that are not window events (SIGTERM, SIGHUP and
    // SIGINT on Unix, the desktop session ending) into a close of the main window, so that
    // every end of the program runs the same close path as the title bar's close button.
    void routeCloseRequestsTo(QWidget *mainWindow);

private:
    void showError(const QString &text);
    void closeMainWindow();

    QPointer<QWidget> m_mainWindow;
    QSocketNotifier *m_signalNotifier = nullptr;
    bool m_showingError = false;
    std::thread m_fontDatabase;
};

} // namespace app
