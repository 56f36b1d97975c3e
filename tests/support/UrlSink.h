#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace TestSupport {
// Captures what QDesktopServices would hand to the desktop (installed with
// QDesktopServices::setUrlHandler(scheme, &sink, "open")).
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};
} // namespace TestSupport
