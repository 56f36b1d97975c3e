#pragma once

#include "features/intents/IntentFile.h"
#include "features/intents/IntentParameter.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class IntentsFeature;

// "Find Files": files for a phrase in plain English, newest first.
class FindFilesIntent {
public:
    QString query;
    int limit = 20;

    static QString title() { return QStringLiteral("Find Files"); }
    // "Find " and the query; the limit is listed below the sentence.
    QString summary() const { return QStringLiteral("Find ") + query; }
    static QList<IntentParameter> parameters();

    struct Result {
        QList<IntentFile> files;
        QString dialog;
    };
    // The bridge's search for `query`, as intent files in the order found.
    static QCoro::Task<QList<IntentFile>> run(const IntentsFeature& intents, QString query, int limit);
    QCoro::Task<Result> perform(const IntentsFeature& intents) const;
    // "Found 12 files for “invoices”." or "No files match “invoices”." (the
    // query as received).
    static QString dialog(const QString& query, qsizetype count);
};
