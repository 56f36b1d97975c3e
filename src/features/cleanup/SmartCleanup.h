#pragma once

#include "core/hooks/CleanupProviding.h"
#include "core/hooks/CleanupSuggestion.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class LibraryStore;

// The clean-up suggestion engine: looks through the library for files worth
// moving to the Trash and groups them into cards. It only proposes; it never
// moves anything itself.
class SmartCleanup : public QObject, public CleanupProviding {
    Q_OBJECT
    Q_PROPERTY(QList<CleanupSuggestion> cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(std::optional<QDateTime> lastScan READ lastScan NOTIFY lastScanChanged)

public:
    // The one engine, made on first use with no cards, not scanning, no last scan,
    // no reasons and no library.
    static SmartCleanup& shared();

    const QList<CleanupSuggestion>& cards() const { return m_cards; }
    bool isScanning() const { return m_isScanning; }
    const std::optional<QDateTime>& lastScan() const { return m_lastScan; }

    // The clean-up cards for the library. The suggestion rules are not attached
    // yet, so this gives no cards and leaves the engine's state as it is.
    QCoro::Task<QList<CleanupSuggestion>> suggestions(LibraryStore* store) override;

signals:
    void cardsChanged();
    void isScanningChanged();
    void lastScanChanged();

private:
    SmartCleanup();

    QList<CleanupSuggestion> m_cards;
    bool m_isScanning = false;
    std::optional<QDateTime> m_lastScan;
    // Reason text per card and file, keyed by card identifier, "|" and path.
    QHash<QString, QString> m_reasons;
    // The store of the most recent suggestion run, held weakly.
    QPointer<LibraryStore> m_library;
};
