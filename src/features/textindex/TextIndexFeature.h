#pragma once

#include "ui/feature/Feature.h"

#include <QCoroTask>
#include <QImage>

#include <memory>

class LibraryStore;
class OCRTextIndex;

// The text index (started with the library by the main window's start task,
// through the registry), and the inspector's text section, the "Found in
// text" strip on the search page, the "Text Search" settings pane and the
// "text-index" self-check record.
class TextIndexFeature : public Feature {
public:
    TextIndexFeature();
    ~TextIndexFeature() override;

    QString id() const override { return QStringLiteral("text-index"); }
    // The index over the standard settings, with its database in
    // TextIndexDatabase::defaultDirectory(); offered as TextIndexing.
    void makeServices() override;
    QObject* service() const override;
    OCRTextIndex* index() const { return m_index.get(); }
    // The index stops, its database closed, and the recognition helpers end.
    void stop() override;

    QList<SettingsPane> settingsPanes() const override;
    QList<InspectorSectionEntry> inspectorSections() const override;
    QList<SearchAccessory> searchAccessories() const override;
    QList<SelfCheck::FeatureCheck> selfChecks() const override;

    // The check: recognition of a drawn probe, a bounded indexing pass over
    // the store's files and a search for a word read back from the index.
    // With indexing switched off it works on a temporary index, never on the
    // user's (`index`).
    static QCoro::Task<bool> selfCheck(OCRTextIndex& index, LibraryStore& store);

    static constexpr const char* probeText = "Selvane check 4711";
    // The probe text drawn black on white, 900 × 160 pixels.
    static QImage renderProbe(const QString& text);

private:
    std::unique_ptr<OCRTextIndex> m_index;
};
