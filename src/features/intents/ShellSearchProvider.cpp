#include "ShellSearchProvider.h"

#include "core/model/Fmt.h"
#include "features/intents/IntentsFeature.h"
#include "platform/sessionbus/LauncherTypes.h"
#include "ui/widgets/FileOpener.h"

#include <QFileInfo>

ShellSearchProvider::ShellSearchProvider(IntentsFeature& intents, QObject* parent)
    : BusService(parent), m_intents(intents)
{
    LauncherTypes::registerOnBus();
}

ShellSearchProvider::~ShellSearchProvider() = default;

bool ShellSearchProvider::exportOn(const BusConnection& bus)
{
    return m_export.offer(this, bus);
}

void ShellSearchProvider::answer(const QStringList& terms)
{
    [](QCoro::Task<IntentsFeature::Found> finding, BusRequest request) -> QCoro::Task<> {
        const IntentsFeature::Found found = co_await std::move(finding);
        QStringList paths;
        for (const FileItem& item : found.items)
            paths.append(item.path);
        request.reply({QVariant(paths)});
    }(m_intents.findFiles(terms.join(u' '), kResultLimit), answerLater());
}

QStringList ShellSearchProvider::GetInitialResultSet(const QStringList& terms)
{
    answer(terms);
    return {};
}

QStringList ShellSearchProvider::GetSubsearchResultSet(const QStringList& previous, const QStringList& terms)
{
    // A narrower phrase is parsed afresh: its facets may differ from the last one's.
    Q_UNUSED(previous);
    answer(terms);
    return {};
}

QList<QVariantMap> ShellSearchProvider::GetResultMetas(const QStringList& identifiers)
{
    QList<QVariantMap> metas;
    for (const QString& path : identifiers) {
        const std::optional<FileItem> item = FileItem::fromDisk(path);
        if (!item)
            continue;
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
    // Only a file the library would show, and never a program.
    if (const std::optional<FileItem> item = FileItem::fromDisk(identifier))
        FileOpener::openNow({*item});
}

void ShellSearchProvider::LaunchSearch(const QStringList& terms, uint timestamp)
{
    Q_UNUSED(timestamp);
    m_intents.openSearch(terms.join(u' '));
}
