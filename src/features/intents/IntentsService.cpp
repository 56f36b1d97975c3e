/*
 * Answers three session-bus requests by turning them into intents run against the shared feature.
 * The two that look something up start a coroutine that holds the request and replies once the
 * intent has finished, so the slot itself returns an empty placeholder at once. Opening the search
 * has no answer and runs straight through. The slots check admission before doing anything else.
 */
#include "IntentsService.h"

#include "features/intents/FindFilesIntent.h"
#include "features/intents/IntentsFeature.h"
#include "features/intents/LatestDownloadIntent.h"
#include "features/intents/OpenInAppIntent.h"

#include <QPointer>

IntentsService::IntentsService(IntentsFeature& intents, QObject* parent) : BusService(parent), m_intents(intents) {}

IntentsService::~IntentsService() = default;

bool IntentsService::exportOn(const BusConnection& bus) { return m_export.offer(this, bus); }

QStringList IntentsService::FindFiles(const QString& query, int limit, QString& dialog)
{
    Q_UNUSED(dialog);
    if (!admitted())
        return {};
    // The feature is read only before the first suspension; the intent lives in the task.
    [](const IntentsFeature& intents, QString query, int limit, BusRequest request) -> QCoro::Task<> {
        // The lambda captures nothing: its parameters are copied into the coroutine's frame,
        // whereas captures would die with the temporary lambda at the first suspension.
        const FindFilesIntent intent{query, IntentsFeature::clampedLimit(limit)};
        auto finding = intent.perform(intents);
        const FindFilesIntent::Result result = co_await std::move(finding);
        QStringList paths;
        for (const IntentFile& file : result.files)
            paths.append(file.url.toLocalFile());
        request.reply({QVariant(paths), QVariant(result.dialog)});
    }(m_intents, query, limit, answerLater());
    return {};
}

QString IntentsService::LatestDownload(bool reveal, QString& dialog)
{
    Q_UNUSED(dialog);
    if (!admitted())
        return {};
    [](bool reveal, BusRequest request) -> QCoro::Task<> {
        LatestDownloadIntent intent;
        intent.reveal = reveal;
        const LatestDownloadIntent::Result result = co_await intent.perform();
        // No download gives an empty path, while the dialog still carries the intent's sentence.
        const QString path = result.file ? result.file->url.toLocalFile() : QString();
        // A file that could not be shown is said in place of the answer's
        // sentence.
        request.reply(
            {QVariant(path), QVariant(result.revealFailure.isEmpty() ? result.dialog : result.revealFailure)});
    }(reveal, answerLater());
    return {};
}

void IntentsService::OpenSearch(const QString& query)
{
    if (!admitted())
        return;
    OpenInAppIntent intent;
    // Blank text such as "   " leaves the query unset, so the search page opens without a search;
    // other text is passed on untrimmed.
    if (!query.trimmed().isEmpty())
        intent.query = query;
    intent.perform(m_intents);
}
