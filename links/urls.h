#pragma once

#include <QUrl>

namespace links {

// The product's own addresses. Their hosts are set when the program is built; the paths
// and queries are part of the program.
QUrl HomePageUrl();
QUrl ForumBoardUrl();
QUrl TextbookOrderUrl();
QUrl ConsultationUrl();
// Empty in a build without a counter host.
QUrl CounterUrl();

// The counter address on a given host ("host" or "host:port").
QUrl counterUrlOn(const QString &host);

} // namespace links
