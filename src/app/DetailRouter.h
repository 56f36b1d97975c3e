#pragma once

#include "core/model/SidebarItem.h"
#include "core/model/SortKey.h"
#include "ui/feature/PageContext.h"

#include <QStringList>

#include <optional>

class AppState;
class LibraryStore;
class QWidget;
class SearchController;

// The page the main window's detail column shows for a sidebar destination.
// Pages keep no state of their own beyond what they show: choosing another
// destination replaces the page.
namespace DetailRouter {

// What every page reads: the library, the window's state and its search.
using Context = PageContext;

// The phrases Home offers to try, in order.
const QStringList& homeSuggestions();

// Whether this version has a page for `item`: the tools' screens come with
// their features (FeatureRegistry), and a tool without one is not offered.
bool hasPage(const SidebarItem& item);

// Whether the page for `selection` lists files in the window's browser, so
// that the toolbar's view mode, thumbnail size and sort act on it: a tool
// says so itself (SidebarEntry::listsFiles); every other page does.
bool listsFiles(const std::optional<SidebarItem>& selection);

// The order of the files of the page for `selection` when it has its own
// (SidebarEntry::sort, PageEntry::sort); none for the window's.
std::optional<SortOrder> pageSort(const std::optional<SidebarItem>& selection);

// A new page for `selection` (Home when there is none), owned by `parent`.
QWidget* makePage(const std::optional<SidebarItem>& selection, const Context& context, QWidget* parent);

} // namespace DetailRouter
