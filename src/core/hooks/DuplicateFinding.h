#pragma once

#include "core/hooks/DuplicateGroup.h"
#include "core/model/FileItem.h"

#include <QCoro/QCoroTask>

#include <QList>

// Finds byte-identical duplicates and look-alike photos.
class DuplicateFinding {
public:
    virtual ~DuplicateFinding() = default;

    // The byte-identical groups of the last scan.
    virtual QList<DuplicateGroup> exactGroups() const = 0;
    // The look-alike photo groups of the last scan.
    virtual QList<DuplicateGroup> similarGroups() const = 0;
    // Scans the given files; finishes when the scan has ended.
    virtual QCoro::Task<> scan(QList<FileItem> items) = 0;
    // Selects the file for removal, or unselects it when it is selected.
    virtual void toggle(const FileItem& item) = 0;

protected:
    DuplicateFinding() = default;
    DuplicateFinding(const DuplicateFinding&) = delete;
    DuplicateFinding& operator=(const DuplicateFinding&) = delete;
};
