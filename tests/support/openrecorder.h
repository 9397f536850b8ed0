#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands at the desktop's open operation (QDesktopServices::setUrlHandler) and keeps what
// reaches it.
class OpenRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};
