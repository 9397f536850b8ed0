#include "applicationevents.h"

#include <QCoreApplication>

TApplicationEvents::TApplicationEvents(QObject *parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TApplicationEvents::~TApplicationEvents()
{
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TApplicationEvents::eventFilter(QObject *watched, QEvent *event)
{
    bool Handled = false;
    if (m_onMessage)
        m_onMessage(watched, event, Handled);
    return Handled;
}
