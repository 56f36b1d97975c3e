#pragma once

#include "ui/feature/Feature.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

class AppState;
class DownloadSourceProviding;
class LibraryStore;
class SmartDownloadSources;

// The download-source feature: the Sources page and its sidebar row, the
// inspector's "Downloaded from" section and the self-check record; the
// service forgets the files the library reports trashed or removed.
class DownloadSourcesFeature : public Feature {
public:
    DownloadSourcesFeature();
    ~DownloadSourcesFeature() override;

    QString id() const override { return QStringLiteral("download-sources"); }

    // The download-source service, offered as DownloadSourceProviding.
    void makeServices() override;
    QObject* service() const override;
    SmartDownloadSources* sources() const { return m_sources.get(); }
    void start(const FeatureContext& context) override;
    // The service's lookups stop.
    void stop() override;
    QList<SidebarEntry> sidebarEntries() const override;
    QList<InspectorSectionEntry> inspectorSections() const override;
    QList<SelfCheck::FeatureCheck> selfChecks() const override;

    // The Sources page's row in the sidebar.
    static SidebarItem sidebarItem();

    // Installs the catalogue's vocabulary into search, in this order: the
    // parser's source words (NaturalQueryParser::registeredSources), the
    // download-URL patterns and the display names of source keys
    // (SearchFilter::sourcePatterns, SearchFilter::sourceDisplayName).
    static void lendVocabulary();
    // The registry's download-source step: installs the vocabulary
    // (lendVocabulary), then gives the service
    // (SmartDownloadSources::shared).
    static DownloadSourceProviding& makeService();

    // The self-check probe on a library and the service: prints its lines,
    // answers whether the source vocabulary reaches search and the files with
    // a download origin are grouped by source; with no such file, that there
    // was nothing to group.
    static QCoro::Task<SelfCheck::Outcome> selfCheck(SmartDownloadSources& service, LibraryStore& store);
    // A group line of the self-check: the name padded or cut to 22
    // characters, the count and the bytes.
    static QString groupLine(const QString& name, qsizetype count, qint64 bytes);

private:
    std::unique_ptr<SmartDownloadSources> m_sources;
    QPointer<AppState> m_appState;
};
