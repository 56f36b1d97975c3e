#pragma once

#include "core/model/FileItem.h"
#include "ui/feature/DuplicateGroup.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>

// Finds the files of the library that are copies of one another.
class DuplicateFinding {
public:
    virtual ~DuplicateFinding() = default;

    // Whether a scan runs.
    virtual bool isScanning() const = 0;
    // The groups of byte-identical files the last scan found, the group
    // freeing the most bytes first.
    virtual QList<DuplicateGroup> exactGroups() const = 0;
    // Scans the given files; finishes when the scan ended (done, cancelled or
    // superseded by a newer scan).
    virtual QCoro::Task<> scan(QList<FileItem> items) = 0;
    // Stops the running scan soon; its groups so far stay.
    virtual void cancel() = 0;

protected:
    DuplicateFinding() = default;
    DuplicateFinding(const DuplicateFinding&) = delete;
    DuplicateFinding& operator=(const DuplicateFinding&) = delete;
};

Q_DECLARE_INTERFACE(DuplicateFinding, "com.mirovant.selvane.DuplicateFinding")
