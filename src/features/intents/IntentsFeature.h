#pragma once

#include "ui/feature/Feature.h"

#include <QPointer>
#include <QString>

#include <optional>

class AppState;
class LibraryStore;
class SearchController;

// The bridge between requests from outside the application (find files, get
// the latest download, open the search) and the running library. It works
// through the search controller, so it needs no window.
class IntentsFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("intents"); }
    // Registers the main window's search controller.
    void start(const FeatureContext& context) override;

    // Holds the search controller (and through it the library and application
    // state) weakly, replacing an earlier one; then runs a search phrase that
    // arrived before any registration, once.
    static void register_(SearchController* search);

    // A search phrase asked for before the main window started; it runs at the
    // next registration.
    static void setPendingSearch(const std::optional<QString>& phrase);
    static std::optional<QString> pendingSearch();

    // Runs a search phrase from outside: at once through the registered
    // controller (the library searches even with no window), or as the pending
    // search when none is registered.
    static void runSearch(const QString& phrase);

    static SearchController* search();
    static LibraryStore* library();
    static AppState* appState();
};
