/*
 * Drives a real RootView through its pages by changing the selection of a private AppState, and
 * compares what each page shows with the library under check. Mismatches are printed as they are
 * found and folded into one result, which install hands to the self-check.
 */
#include "MainWindowCheck.h"

#include "app/RootView.h"
#include "app/SidebarView.h"
#include "app/pages/CategoryView.h"
#include "app/pages/HomeView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "core/services/SelfCheck.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileListModel.h"

namespace MainWindowCheck {

namespace {

// After the features' own checks.
constexpr int checkOrder = 1000;

bool checkPages(LibraryStore& store)
{
    // The view keeps references to the state and the search, so both are declared before it and
    // destroyed after it.
    AppState state;
    SearchController search(store, state);
    RootView view(store, state, search);
    QList<SidebarItem> destinations = SidebarView::destinations();
    destinations << SidebarItem::search();
    int pages = 0;
    bool ok = true;
    for (const SidebarItem& item : std::as_const(destinations)) {
        // RootView swaps its page on the selection's change signal, inside this call. Nothing here
        // returns to the event loop, so a page must have its rows as soon as it is made.
        state.setSelection(item);
        QWidget* page = view.page();
        if (!page) {
            SelfCheck::print(QStringLiteral("  main window: no page for ") + item.id());
            ok = false;
            // A failure doesn't end the walk, so one run reports them all.
            continue;
        }
        ++pages;
        if (auto* home = qobject_cast<HomeView*>(page);
            home && home->cards().size() != FileCategory::allCases().size()) {
            SelfCheck::print(QStringLiteral("  main window: Home shows %1 category cards").arg(home->cards().size()));
            ok = false;
        }
        if (auto* category = qobject_cast<CategoryView*>(page)) {
            // With 12 files kept and 11 rows, this prints "lists 11 of 12 files" and fails.
            const qsizetype kept = store.collections().value(category->category()).items.size();
            const int shown = category->browser()->model()->rowCount();
            if (shown != kept) {
                SelfCheck::print(
                    QStringLiteral("  main window: %1 lists %2 of %3 files").arg(item.id()).arg(shown).arg(kept));
                ok = false;
            }
        }
    }
    SelfCheck::print(QStringLiteral("  main window: %1 pages").arg(pages));
    return ok;
}

} // namespace

void install()
{
    SelfCheck::addFeatureCheck(
        {checkOrder, QStringLiteral("main window: every page"),
         [](LibraryStore& store) -> QCoro::Task<SelfCheck::Outcome> { co_return checkPages(store); }});
}

} // namespace MainWindowCheck
