/*
 * Puts one duplicate finder at the application's disposal: as a service, behind a sidebar row that
 * opens a page over it, and in a self-check that runs it from end to end. makeServices has to come
 * first; until then the service is null and the sidebar gets no row. The finder then stays the
 * same object, shared by the pages and the self-check. The self-check builds its file list with
 * scanItems, scans under a time limit, prints the results and tries a selection that it clears
 * again.
 */
#include "DuplicatesFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicatesFeatureView.h"
#include "features/duplicates/DuplicatesView.h"
#include "platform/defaults/UserDefaults.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

DuplicatesFeature::DuplicatesFeature() = default;
DuplicatesFeature::~DuplicatesFeature() = default;

void DuplicatesFeature::makeServices()
{
    // A repeated call keeps the finder already made, because pages hold references to it that a
    // new one would leave dangling.
    if (!m_finder)
        m_finder = std::make_unique<DuplicateFinder>(UserDefaults::standard());
}

QObject* DuplicatesFeature::service() const { return m_finder.get(); }

void DuplicatesFeature::stop()
{
    // The finder is stopped but not destroyed, so pointers and references to it remain valid
    // afterwards.
    if (m_finder)
        m_finder->stop();
}

QList<SidebarEntry> DuplicatesFeature::sidebarEntries() const
{
    // The page factory below dereferences the finder, so there is no row to click before it
    // exists.
    if (!m_finder)
        return {};
    // The factory captures the finder itself and not this feature; a page it makes must not
    // outlive the finder that the feature owns.
    DuplicateFinder* finder = m_finder.get();
    return {SidebarEntry{SidebarItem::tool(QStringLiteral("duplicates")),
                         QStringLiteral("Duplicates"),
                         QStringLiteral("square.on.square"),
                         DuplicatesView::duplicatesTint(),
                         {},
                         [finder](const PageContext& context, QWidget* parent) -> QWidget* {
                             return new DuplicatesFeatureView(context, *finder, parent);
                         },
                         /*listsFiles=*/false,
                         /*order=*/10}};
}

QList<SelfCheck::FeatureCheck> DuplicatesFeature::selfChecks() const
{
    // Run after the services were made.
    return {SelfCheck::FeatureCheck{2, QStringLiteral("duplicates"), [this](LibraryStore& store) {
                                        // The finder is dereferenced when the check runs, not when
                                        // this list is built; the captured feature must still be
                                        // alive then.
                                        return SelfCheck::checked(selfCheck(*m_finder, store));
                                    }}};
}

QList<FileItem> DuplicatesFeature::scanItems(const LibraryStore& store)
{
    QList<FileItem> out;
    QSet<QString> taken;
    const QList<FileItem> all = store.allItems();
    // The library comes first, so a file also listed in Downloads keeps its library entry: paths
    // a, b and then b, c give a, b, c. allItems is held in a local so that the pointer taken to it
    // stays valid through the loop.
    for (const QList<FileItem>* list : {&all, &store.downloads()})
        for (const FileItem& item : *list)
            if (!taken.contains(item.path)) {
                taken.insert(item.path);
                out.append(item);
            }
    return out;
}

QCoro::Task<bool> DuplicatesFeature::selfCheck(DuplicateFinder& finder, LibraryStore& store)
{
    const QList<FileItem> items = scanItems(store);
    QElapsedTimer clock;
    clock.start();
    // The watchdog: a scan still running at the limit stops within one chunk.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The timer lives in the coroutine's frame, so it keeps running while the scan is awaited.
    QObject::connect(&watchdog, &QTimer::timeout, &finder, [&finder] { finder.cancel(); });
    watchdog.start(selfCheckLimitSeconds * 1000);
    auto scanning = finder.scan(items);
    co_await std::move(scanning);
    // Stopped once the scan is over, so that a late timeout cannot cancel anything after it.
    watchdog.stop();

    auto filesIn = [](const QList<DuplicateGroup>& groups) {
        qint64 n = 0;
        for (const DuplicateGroup& g : groups)
            n += g.items.size();
        return n;
    };
    const QList<DuplicateGroup> exact = finder.exactGroups();
    const QList<DuplicateGroup> similar = finder.similarGroups();
    SelfCheck::print(QStringLiteral("  duplicates: scanned %1 files in %2s%3")
                         .arg(items.size())
                         .arg(QString::asprintf("%.1f", double(clock.elapsed()) / 1000.0))
                         .arg(finder.wasCancelled() ? QStringLiteral(" (stopped at time limit)") : QString()));
    SelfCheck::print(QStringLiteral("  duplicates: exact groups=%1 files=%2 reclaimable=%3")
                         .arg(exact.size())
                         .arg(filesIn(exact))
                         .arg(Fmt::bytes(finder.totalReclaimable())));
    SelfCheck::print(QStringLiteral("  duplicates: look-alike groups=%1 (threshold %2) files=%3")
                         .arg(similar.size())
                         .arg(QString::asprintf("%.2f", finder.similarThreshold()))
                         .arg(filesIn(similar)));
    // first() needs a non-empty list, hence the test of the groups and then of the first group's
    // items.
    if (!exact.isEmpty() && !exact.first().items.isEmpty()) {
        const FileItem& first = exact.first().items.first();
        SelfCheck::print(QStringLiteral("    largest exact group: %1× %2 (%3 each)")
                             .arg(exact.first().items.size())
                             .arg(Fmt::escapedControls(first.name), Fmt::bytes(first.size)));
    }
    // A dry run over both kinds of groups: the selected files are counted and their sizes summed,
    // and nothing is moved to the Trash. The selection is cleared below so that the check leaves
    // none behind.
    finder.autoSelect(DuplicateFinder::KeepRule::newest, {DuplicateGroup::Kind::exact, DuplicateGroup::Kind::similar});
    qint64 selectedBytes = 0;
    for (const FileItem& f : finder.selectedItems())
        selectedBytes += f.size;
    SelfCheck::print(QStringLiteral("  duplicates: auto-select keep-newest → %1 files, %2; fully-selected groups=%3")
                         .arg(finder.selection().size())
                         .arg(Fmt::bytes(selectedBytes))
                         .arg(finder.fullySelectedGroups()));
    finder.setSelection({});
    // The result says only that the scan ended; a scan cut off by the watchdog passes too once it
    // has come to rest.
    co_return !finder.isScanning();
}
