#pragma once

#include <QObject>

#include <functional>

// The application-wide event hook: it sees every event the application delivers, before
// the receiver does, and may drop it by setting Handled.
class TApplicationEvents : public QObject
{
    Q_OBJECT
public:
    using MessageEvent = std::function<void(QObject *target, QEvent *event, bool &Handled)>;

    explicit TApplicationEvents(QObject *parent = nullptr);
    ~TApplicationEvents() override;

    void setOnMessage(MessageEvent handler) { m_onMessage = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MessageEvent m_onMessage;
};
