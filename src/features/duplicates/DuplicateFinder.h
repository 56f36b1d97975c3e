#pragma once

#include "core/hooks/DuplicateFinding.h"
#include "core/hooks/DuplicateGroup.h"
#include "core/model/FileItem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class UserDefaults;

// The duplicates model: byte-identical groups and look-alike photo groups of the
// last scan, the files chosen for removal, and the two duplicates settings.
class DuplicateFinder : public QObject, public DuplicateFinding {
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QList<DuplicateGroup> exactGroups READ exactGroups NOTIFY exactGroupsChanged)
    Q_PROPERTY(QList<DuplicateGroup> similarGroups READ similarGroups NOTIFY similarGroupsChanged)
    Q_PROPERTY(QSet<QString> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool includeSimilar READ includeSimilar WRITE setIncludeSimilar NOTIFY includeSimilarChanged)
    Q_PROPERTY(double similarThreshold READ similarThreshold WRITE setSimilarThreshold NOTIFY similarThresholdChanged)

public:
    inline static const QString includeSimilarKey = QStringLiteral("duplicates.includeSimilar");
    inline static const QString similarThresholdKey = QStringLiteral("duplicates.similarThreshold");
    static constexpr double defaultSimilarThreshold = 0.18;
    static constexpr double minSimilarThreshold = 0.05;
    static constexpr double maxSimilarThreshold = 0.5;

    // The one finder, reading the standard settings.
    static DuplicateFinder& shared();

    // A finder over the given settings: "duplicates.includeSimilar" (true unless
    // it holds false) and "duplicates.similarThreshold" (0.18 when not above 0,
    // otherwise kept within 0.05 to 0.5). Creation does not scan.
    explicit DuplicateFinder(UserDefaults& defaults, QObject* parent = nullptr);

    bool isScanning() const { return m_isScanning; }
    QList<DuplicateGroup> exactGroups() const override { return m_exactGroups; }
    QList<DuplicateGroup> similarGroups() const override { return m_similarGroups; }

    // Paths of the grouped files chosen for removal.
    const QSet<QString>& selection() const { return m_selection; }
    void setSelection(const QSet<QString>& paths);
    // Adds the file's path to the selection, or removes it when it is there;
    // always tells observers.
    void toggle(const FileItem& item) override;

    // Both settings are written on every set, equal or not; the limits apply
    // only when a finder reads them at creation.
    bool includeSimilar() const { return m_includeSimilar; }
    void setIncludeSimilar(bool v);
    double similarThreshold() const { return m_similarThreshold; }
    void setSimilarThreshold(double v);

    // Scans the given files. The duplicate engine is not attached yet, so a scan
    // finds no groups and changes nothing.
    QCoro::Task<> scan(QList<FileItem> items) override;

signals:
    void isScanningChanged();
    void exactGroupsChanged();
    void similarGroupsChanged();
    void selectionChanged();
    void includeSimilarChanged();
    void similarThresholdChanged();

private:
    UserDefaults& m_defaults;
    bool m_isScanning = false;
    QList<DuplicateGroup> m_exactGroups;
    QList<DuplicateGroup> m_similarGroups;
    QSet<QString> m_selection;
    bool m_includeSimilar = true;
    double m_similarThreshold = defaultSimilarThreshold;
};
