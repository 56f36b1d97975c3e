/*
 * Holds the process-wide set of replaceable functions behind an atomic shared pointer. A caller of
 * current() keeps its snapshot alive even if install() swaps in another set meanwhile, and since a
 * set is constant, a change is made on a copy. An Override installs such a changed copy and its
 * destructor puts back the set it replaced, so nested overrides must end in reverse order.
 */
#include "CoreHooks.h"

#include "core/library/LibraryStore.h"
#include "core/services/ThumbnailService.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<std::shared_ptr<const CoreHooks>>& installed()
{
    static std::atomic<std::shared_ptr<const CoreHooks>> hooks{std::make_shared<const CoreHooks>()};
    return hooks;
}

} // namespace

CoreHooks::CoreHooks()
    : textSearch([](QString, int) -> QCoro::Task<QList<QUrl>> { co_return QList<QUrl>{}; }),
      thumbnailsInvalidator([](const QUrl& url) { ThumbnailService::shared().invalidate(url); }),
      storeRemovalNotifier([](LibraryStore* store, const QList<QUrl>& trashed, const QStringList& landed) {
          QList<LibraryEvents::Trashed> files;
          // Pairs the lists by index; value() gives an empty string where `landed` is shorter.
          for (qsizetype i = 0; i < trashed.size(); ++i)
              files.append({trashed[i], landed.value(i)});
          if (files.isEmpty())
              store->didRemove({}); // still a removal: the lists are told
          else
              store->didTrash(files);
      }),
      now([] { return QDateTime::currentDateTimeUtc(); }), printLine([](const QString& line) {
          const QByteArray bytes = line.toUtf8() + '\n';
          // Written by length and not flushed here; `terminate` flushes before it exits.
          std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
      }),
      terminate([](int status) {
          // End here, without the application's own shutdown: flush what was
          // printed and leave with the status.
          std::fflush(nullptr);
          std::_Exit(status);
      })
{}

std::shared_ptr<const CoreHooks> CoreHooks::current() { return installed().load(std::memory_order_acquire); }

// Returns the set that was replaced. An empty `textSearch` or `now` is filled from the defaults
// before the exchange.
std::shared_ptr<const CoreHooks> CoreHooks::install(CoreHooks hooks)
{
    if (!hooks.textSearch)
        hooks.textSearch = CoreHooks().textSearch;
    if (!hooks.now)
        hooks.now = CoreHooks().now;
    return installed().exchange(std::make_shared<const CoreHooks>(std::move(hooks)), std::memory_order_acq_rel);
}

CoreHooks::Override::Override(const std::function<void(CoreHooks& hooks)>& change)
{
    CoreHooks hooks = *current();
    change(hooks);
    m_previous = install(std::move(hooks));
}

CoreHooks::Override::~Override() { installed().store(m_previous, std::memory_order_release); }
