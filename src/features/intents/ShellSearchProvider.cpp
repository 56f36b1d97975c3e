/*
 * Takes a launcher from search terms to an opened file. Both result-set requests join their terms
 * and go through one coroutine, which waits for the search, remembers the paths and then replies.
 * Later requests for descriptions or activation are checked against those remembered paths and
 * read the file from disk again. Asking for more results skips all this and hands the joined terms
 * to the main window's search.
 */
#include "ShellSearchProvider.h"

#include "core/model/Fmt.h"
#include "features/intents/IntentsFeature.h"
#include "platform/sessionbus/LauncherTypes.h"
#include "platform/workspace/Workspace.h"
#include "ui/widgets/FileOpener.h"

#include <QFileInfo>
#include <QPointer>

ShellSearchProvider::ShellSearchProvider(IntentsFeature& intents, QObject* parent)
    : ShellSearchProvider(intents, Workspace::desktop(), parent)
{}

ShellSearchProvider::ShellSearchProvider(IntentsFeature& intents, Workspace& workspace, QObject* parent)
    : BusService(parent), m_intents(intents), m_workspace(workspace)
{
    // Done at construction, ahead of any export, so that the bus knows the launcher types before a
    // request arrives.
    LauncherTypes::registerOnBus();
}

ShellSearchProvider::~ShellSearchProvider() = default;

bool ShellSearchProvider::exportOn(const BusConnection& bus) { return m_export.offer(this, bus); }

// Call this only after the request was admitted, and at most once for it, since it takes over the
// duty to reply.
void ShellSearchProvider::answer(const QString& query)
{
    // The search runs on the library's background; this thread only starts
    // it and sends the answer.
    [](QCoro::Task<IntentsFeature::Found> finding, BusRequest request,
       QPointer<ShellSearchProvider> self) -> QCoro::Task<> {
        const IntentsFeature::Found found = co_await std::move(finding);
        QStringList paths;
        for (const FileItem& item : found.items)
            paths.append(item.path);
        // The provider may have been destroyed during the search; the reply is sent even then, as
        // the request belongs to the coroutine.
        if (self)
            self->m_returned.remember(paths);
        request.reply({QVariant(paths)});
    }(m_intents.findFiles(query, kResultLimit), answerLater(), QPointer(this));
}

QStringList ShellSearchProvider::GetInitialResultSet(const QStringList& terms)
{
    // The terms "red" and "cat" become "red cat". They are joined before the admission check so
    // that it sees the whole query, not just the separate terms.
    const QString query = terms.join(u' ');
    if (!admitted(query))
        return {};
    answer(query);
    return {};
}

QStringList ShellSearchProvider::GetSubsearchResultSet(const QStringList& previous, const QStringList& terms)
{
    // A narrower phrase is parsed afresh: its facets may differ from the last one's.
    Q_UNUSED(previous);
    const QString query = terms.join(u' ');
    if (!admitted(query))
        return {};
    answer(query);
    return {};
}

QList<QVariantMap> ShellSearchProvider::GetResultMetas(const QStringList& identifiers)
{
    if (!admitted())
        return {};
    // Ids that were not returned, or whose file is gone, are left out, so the list can be shorter
    // than the one asked for. Each entry carries its own id, by which the caller can match them
    // up.
    QList<QVariantMap> metas;
    for (const QString& path : identifiers) {
        if (!m_returned.contains(path))
            continue;
        const std::optional<FileItem> item = FileItem::fromDisk(path);
        if (!item)
            continue;
        // The description is the folder that holds the file, which tells files of the same name
        // apart.
        metas.append({{QStringLiteral("id"), path},
                      {QStringLiteral("name"), item->name},
                      {QStringLiteral("description"), Fmt::homeAbbreviated(QFileInfo(path).path())},
                      {QStringLiteral("gicon"), QStringLiteral("com.mirovant.Selvane")},
                      {QStringLiteral("clipboardText"), path}});
    }
    return metas;
}

void ShellSearchProvider::ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp)
{
    Q_UNUSED(terms);
    Q_UNUSED(timestamp);
    // Only a file this provider returned (and is still there), never a path
    // the caller made up.
    if (!admitted() || !m_returned.contains(identifier))
        return;
    // The check above compares only identity; the item itself is built here from what is on disk
    // now.
    if (const std::optional<FileItem> item = FileItem::fromDisk(identifier))
        FileOpener::openNow(
            {*item}, this, [](const FileOpener::Result&) {}, m_workspace);
}

void ShellSearchProvider::LaunchSearch(const QStringList& terms, uint timestamp)
{
    Q_UNUSED(timestamp);
    const QString query = terms.join(u' ');
    if (!admitted(query))
        return;
    // Nothing is remembered here, because the results appear in the application and not in the
    // launcher.
    m_intents.openSearch(query);
}
