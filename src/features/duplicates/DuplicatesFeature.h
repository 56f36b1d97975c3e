#pragma once

#include "core/model/FileItem.h"
#include "ui/feature/Feature.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

class DuplicateFinder;
class LibraryStore;

// Duplicates and look-alike photos: the Duplicates row of the sidebar's Tools
// and its page, the scan set, and the self-check record "duplicates".
class DuplicatesFeature : public Feature {
public:
    // The self-check stops a scan that runs longer than this.
    static constexpr int selfCheckLimitSeconds = 90;

    DuplicatesFeature();
    ~DuplicatesFeature() override;

    QString id() const override { return QStringLiteral("duplicates"); }
    // The finder over the standard settings, offered as DuplicateFinding.
    void makeServices() override;
    QObject* service() const override;
    DuplicateFinder* finder() const { return m_finder.get(); }
    // The running scan stops and its work is waited for.
    void stop() override;
    QList<SidebarEntry> sidebarEntries() const override;
    QList<SelfCheck::FeatureCheck> selfChecks() const override;

    // Every file of the library, then the Downloads folder's, each path once
    // (at its first place).
    static QList<FileItem> scanItems(const LibraryStore& store);

    // Scans the store with the finder (stopped after the time limit), prints
    // its findings, tries the keep-newest selection and clears it again;
    // passes when the finder came to rest.
    static QCoro::Task<bool> selfCheck(DuplicateFinder& finder, LibraryStore& store);

private:
    std::unique_ptr<DuplicateFinder> m_finder;
};
