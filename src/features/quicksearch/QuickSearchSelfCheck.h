#pragma once

#include <QCoroTask>

class LibraryStore;
class QuickSearchService;

// The quick search part of the self-check: the default shortcut can be
// registered (or only another program stands in its way), the stored form of
// a shortcut reads back unchanged, the panel's model finds something for a
// typed phrase, and the panel is made as a floating panel. Prints its lines
// indented and answers whether it passed; it changes no setting and leaves
// the service's own shortcut alone (`service`: whether it holds the default
// shortcut already).
class QuickSearchSelfCheck {
public:
    QuickSearchSelfCheck() = delete;

    static QCoro::Task<bool> run(const QuickSearchService& service, LibraryStore& store);
};
