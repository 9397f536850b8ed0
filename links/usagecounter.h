#pragma once

#include <QObject>

class QNetworkAccessManager;
class QUrl;

namespace links {

// Tells the usage-counter service that the program was started: one GET of its address,
// sent in the background. Nothing is shown, printed or kept, whatever the service does
// (no answer, an error, redirects, an endless answer), and the program never waits for it.
class TUsageCounter : public QObject
{
    Q_OBJECT
public:
    explicit TUsageCounter(QObject *parent = nullptr);
    // Requests still under way are dropped; none of them reports anything afterwards.
    ~TUsageCounter() override;

    // Starts one GET of url and returns at once. Only http and https addresses are sent.
    void navigate(const QUrl &url);

private:
    QNetworkAccessManager *manager();

    QNetworkAccessManager *m_manager = nullptr;
};

} // namespace links
