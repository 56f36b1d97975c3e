#pragma once

#include "core/hooks/CleanupSuggestion.h"

#include <QCoro/QCoroTask>

#include <QList>

class LibraryStore;

// Proposes files that are good candidates for the Trash.
class CleanupProviding {
public:
    virtual ~CleanupProviding() = default;

    // The clean-up cards for the given library; moves nothing.
    virtual QCoro::Task<QList<CleanupSuggestion>> suggestions(LibraryStore* store) = 0;

protected:
    CleanupProviding() = default;
    CleanupProviding(const CleanupProviding&) = delete;
    CleanupProviding& operator=(const CleanupProviding&) = delete;
};
