/*
 * Runs a file search and words its outcome. perform() awaits run(), which awaits the bridge's
 * search and converts its records, and then passes the file count to dialog().
 */
#include "FindFilesIntent.h"

#include "core/model/Fmt.h"
#include "features/intents/IntentsFeature.h"

QList<IntentParameter> FindFilesIntent::parameters()
{
    // The query's invalid default means it has none, hence its prompt. The limit's 20 repeats the
    // member's initial value, so the two change together.
    return {
        {QStringLiteral("query"), QStringLiteral("text"), QStringLiteral("Search"),
         QStringLiteral("What to look for, in plain English."), QVariant(), std::nullopt, std::nullopt,
         QStringLiteral("What files are you looking for?")},
        {QStringLiteral("limit"), QStringLiteral("integer"), QStringLiteral("Limit"),
         QStringLiteral("Maximum number of files to return."), QVariant(20), 1, IntentsFeature::kMaxLimit, QString()},
    };
}

QCoro::Task<QList<IntentFile>> FindFilesIntent::run(const IntentsFeature& intents, QString query, int limit)
{
    // The bridge is read only here, before the first suspension.
    auto finding = intents.findFiles(std::move(query), limit);
    const IntentsFeature::Found found = co_await std::move(finding);
    QList<IntentFile> files;
    files.reserve(found.items.size());
    for (const FileItem& item : found.items)
        files.append(IntentFile::from(item));
    co_return files;
}

QCoro::Task<FindFilesIntent::Result> FindFilesIntent::perform(const IntentsFeature& intents) const
{
    Result result;
    // run() gets its own copy of the query; the member is read again after the await, so this
    // intent must outlive the task.
    auto running = run(intents, query, limit);
    result.files = co_await std::move(running);
    result.dialog = dialog(query, result.files.size());
    co_return result;
}

QString FindFilesIntent::dialog(const QString& query, qsizetype count)
{
    // Zero has its own sentence; otherwise only 1 takes the singular, as in "Found 1 file for
    // “invoices”."
    if (count == 0)
        return QStringLiteral("No files match \u201C") + query + QStringLiteral("\u201D.");
    return QStringLiteral("Found ") + Fmt::number(count)
        + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + QStringLiteral(" for \u201C") + query
        + QStringLiteral("\u201D.");
}
