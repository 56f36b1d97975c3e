#pragma once

#include "ui/feature/CleanupSuggestion.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>

class LibraryStore;

// Proposes files of the library worth moving to the Trash.
class CleanupProviding {
public:
    virtual ~CleanupProviding() = default;

    // The clean-up cards for the library, each file with its reason; moves
    // nothing. No cards once the provider stopped.
    virtual QCoro::Task<QList<CleanupSuggestion>> suggestions(LibraryStore* store) = 0;

protected:
    CleanupProviding() = default;
    CleanupProviding(const CleanupProviding&) = delete;
    CleanupProviding& operator=(const CleanupProviding&) = delete;
};

Q_DECLARE_INTERFACE(CleanupProviding, "com.mirovant.selvane.CleanupProviding")
