/*
 * Builds library stores with a health probe the test chooses, set by makeStore() before load()
 * starts the store, and supplies coroutines that answer at once or when a Gate opens.
 */
#include "StoreTestSupport.h"

#include <QCoro/QCoroSignal>
#include <QTest>

namespace StoreTestSupport {

QCoro::Task<SpotlightHealth> answer(SpotlightHealth h) { co_return h; }

HealthProbe answering(SpotlightHealth h)
{
    return [h] { return answer(h); };
}

QCoro::Task<SpotlightHealth> answerWhenOpened(QPointer<Gate> gate, SpotlightHealth h)
{
    if (gate) {
        auto wait = qCoro(gate.data(), &Gate::opened);
        co_await std::move(wait);
    }
    co_return h;
}

QCoro::Task<QList<FileItem>> listWhenOpened(QPointer<Gate> gate, QList<FileItem> items)
{
    if (gate) {
        auto wait = qCoro(gate.data(), &Gate::opened);
        co_await std::move(wait);
    }
    co_return items;
}

QStringList names(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& i : items)
        out << i.name;
    return out;
}

std::unique_ptr<LibraryStore> makeStore(UserDefaults& defaults, HealthProbe probe)
{
    auto store = std::make_unique<LibraryStore>(defaults);
    store->healthProbe = std::move(probe);
    return store;
}

bool load(LibraryStore& store, std::chrono::milliseconds deadline)
{
    store.start();
    // qWaitFor() keeps the event loop running between checks. Not loading could also describe a
    // store that has yet to begin, so the revision must have reached 1 as well.
    return QTest::qWaitFor([&] { return store.revision() >= 1 && !store.isLoading() && store.downloadsListed(); },
                           int(deadline.count()));
}

} // namespace StoreTestSupport
