#pragma once

#include "core/model/FileItem.h"
#include "features/duplicates/DuplicateScanner.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/quicklook/ServingDecoder.h"
#include "ui/feature/DuplicateFinding.h"
#include "ui/feature/DuplicateGroup.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class LibraryStore;
class UserDefaults;

// The duplicates model: byte-identical groups and look-alike photo groups of the
// last scan, the scan's progress, the files chosen for removal, the keep rules,
// the move to the Trash, and the two duplicates settings. Lives on the GUI
// thread; the engine's stages run on the background pools.
class DuplicateFinder : public QObject, public DuplicateFinding {
    Q_OBJECT
    Q_INTERFACES(DuplicateFinding)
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
    // Look-alike candidates: photos below this size, at most this many (the newest).
    static constexpr qint64 maxPhotoBytes = 80'000'000;
    static constexpr int maxSimilarCandidates = 3000;
    // Photos analysed at once, each worker with a decoding helper of its own
    // that serves it many photos.
    static constexpr int printingWidth = 3;
    // The wait after the last threshold change before regrouping.
    static constexpr int regroupDelayMs = 200;
    // The least time between two published progress values of one phase.
    static constexpr qint64 progressIntervalMs = 100;

    enum class KeepRule { newest, oldest, largest };
    static QList<KeepRule> allKeepRules() { return {KeepRule::newest, KeepRule::oldest, KeepRule::largest}; }
    static QString rawValue(KeepRule rule);
    static std::optional<KeepRule> keepRuleFromRawValue(QStringView raw);

    // Why a look-alike candidate got no print, as far as the scan knows.
    enum class SkipReason {
        // Not a regular file by the time it was read (moved, removed, or a
        // link or a device).
        gone,
        // It changed while it was read.
        changed,
        // The decoder read no picture from it: damaged, or a format this
        // system cannot decode (HEIC or AVIF without their plug-ins).
        notAPicture,
        // Its declared size is past what is decoded.
        tooLarge,
        // The decoder crashed on it or ran out of time.
        decoderFailed,
        // There is no decoder to run.
        noDecoder,
        // One flat shade: nothing to compare.
        plain,
    };
    // A photo decoded: its picture, or (null) why there is none.
    struct DecodedPhoto {
        QImage image;
        SkipReason failure = SkipReason::notAPicture;
    };
    // Decodes a photo into an upright picture of at most `side` pixels on its
    // longer side, or says why it cannot. The finder's own decodes it in the
    // decoding helper (untrusted files never in this process): one long-lived
    // helper for each worker, started again after a photo that crashed it or
    // overran its time.
    using PhotoDecoder = std::function<QCoro::Task<DecodedPhoto>(QString path, int side)>;

    // A finder over the given settings: "duplicates.includeSimilar" (true unless
    // it holds false) and "duplicates.similarThreshold" (0.18 when not above 0,
    // otherwise kept within 0.05 to 0.5). Creation does not scan.
    explicit DuplicateFinder(UserDefaults& defaults, QObject* parent = nullptr);
    ~DuplicateFinder() override;

    // The application's finder: its duplicates feature's, made on first use
    // (over the standard settings).
    static DuplicateFinder& shared();

    bool isScanning() const override { return m_isScanning; }
    QList<DuplicateGroup> exactGroups() const override { return m_exactGroups; }
    QList<DuplicateGroup> similarGroups() const { return m_similarGroups; }
    const std::optional<DuplicateScanner::Progress>& progress() const { return m_progress; }
    const std::optional<QDateTime>& lastScan() const { return m_lastScan; }
    qint64 scannedCount() const { return m_scannedCount; }
    bool wasCancelled() const { return m_wasCancelled; }
    // Look-alike candidates of the last scan that could not be analysed, and
    // how many for each reason.
    int skippedPhotos() const;
    const QMap<SkipReason, int>& skippedPhotoReasons() const { return m_skippedPhotos; }

    // Both settings are written on every set, equal or not; the limits apply
    // only when a finder reads them at creation. A threshold set regroups the
    // look-alike photos 0.2 s after the last change.
    bool includeSimilar() const { return m_includeSimilar; }
    void setIncludeSimilar(bool v);
    double similarThreshold() const { return m_similarThreshold; }
    void setSimilarThreshold(double v);

    // Scans the given files: byte-identical groups, then (with look-alike
    // photos on) prints and look-alike groups. Finishes when the scan has
    // ended: done, cancelled, or superseded by a newer scan (which waits for
    // this one's running stage to stop, and alone closes the scan).
    QCoro::Task<> scan(QList<FileItem> items) override;
    // Stops the running scan within one chunk read or photo, and a pending
    // regrouping.
    void cancel() override;
    // Cancels as `cancel` does, waits for the scan's work (at most
    // Background::quitWait: a read blocked longer is left behind) and ends the
    // printing helpers; later scans and regroupings do nothing (the
    // application quits).
    void stop();
    bool isStopped() const { return m_stopped; }
    // The byte count removing every file but the first of each exact group frees
    // (paths that are one file counted once).
    qint64 totalReclaimable() const;

    // --- Selection, keep rules and trash ---

    // Paths of the grouped files chosen for removal.
    const QSet<QString>& selection() const { return m_selection; }
    void setSelection(const QSet<QString>& paths);
    // Adds the file's path to the selection, or removes it when it is there;
    // always tells observers.
    void toggle(const FileItem& item);

    // The file a rule keeps in a group; nothing for an empty group.
    static std::optional<FileItem> keeper(const DuplicateGroup& group, KeepRule rule);
    // Selects every file but the keeper of each group of the given kinds (a
    // file kept in any of them stays unselected); replaces the selection.
    void autoSelect(KeepRule rule, const QSet<DuplicateGroup::Kind>& kinds);
    // The grouped files whose paths are selected, each once, in group order.
    QList<FileItem> selectedItems() const;
    // Groups with every file selected.
    int fullySelectedGroups() const;
    // What a move to the Trash would move: the selected files, less one copy
    // (the first) of every group that would otherwise lose all of its copies.
    QList<FileItem> itemsToTrash() const;

    struct TrashOutcome {
        int trashed = 0;
        int failed = 0;
        qint64 bytes = 0;
        // Groups none of whose files moved because no copy that stays is
        // still the content the group stands for, and their files held back.
        int keptChangedGroups = 0;
        int keptChangedFiles = 0;
    };
    // Moves `itemsToTrash()` to the Trash and then drops the moved files from
    // the groups, the look-alike candidates and the selection. First, off the
    // GUI thread, every group losing a file is checked for a copy that stays
    // and still holds its content: a regular file (links not followed) of the
    // recorded size and, in an exact group, of the group's digest (read again
    // in full, from the file the path names before and after the read). A
    // group without one moves nothing. Right before each file moves, the copy
    // found for each of its groups must still be that very file (the same
    // DuplicateScanner::Identity); from the first one that is not, its group
    // moves nothing more. A file then moves only when it still has the
    // identity the scan read it with (otherwise it counts as failed). Files held back stay selected. While one move runs,
    // another moves nothing.
    QCoro::Task<TrashOutcome> trashSelected(LibraryStore* store);
    // A move's check of the kept copies is running.
    bool isTrashing() const { return m_trashing; }

    // The identity the scan read each grouped file as (for tests).
    const QHash<QString, DuplicateScanner::Identity>& scannedFacts() const { return m_scannedFacts; }

    void setPhotoDecoder(PhotoDecoder decoder) { m_decodePhoto = std::move(decoder); }
    // The decoding helper the finder's own decoder runs and its limits (by
    // default IsolatedDecoder::defaultHelperPath(), 1 GB, 10 s a photo); for
    // the next scan.
    void setPrintHelper(QString helperPath, const ServingDecoder::Limits& limits);

    // Raw groups to ordered groups: files newest first by effectiveDate, groups
    // by reclaimable bytes, largest first (both stable).
    static QList<DuplicateGroup> makeGroups(const QList<QList<FileItem>>& raw, DuplicateGroup::Kind kind);
    static qint64 reclaimableBytes(const DuplicateGroup& group);

signals:
    void isScanningChanged();
    void exactGroupsChanged();
    void similarGroupsChanged();
    void selectionChanged();
    void includeSimilarChanged();
    void similarThresholdChanged();
    void progressChanged();
    // lastScan, scannedCount, wasCancelled or skippedPhotos changed.
    void scanStateChanged();
    // A scan's task ended (finished, cancelled or superseded).
    void scanTaskEnded();

private:
    friend struct DuplicateFinderTestAccess;

    void post(const DuplicateScanner::Progress& p, bool force);
    void regroupSimilar();
    void setExactGroups(QList<DuplicateGroup> groups);
    void setSimilarGroups(QList<DuplicateGroup> groups);
    QCoro::Task<QHash<QString, std::vector<float>>> featurePrints(QList<FileItem> candidates, quint64 generation,
                                                                  std::stop_token stop);

    UserDefaults& m_defaults;
    bool m_isScanning = false;
    QList<DuplicateGroup> m_exactGroups;
    QList<DuplicateGroup> m_similarGroups;
    std::optional<DuplicateScanner::Progress> m_progress;
    std::optional<QDateTime> m_lastScan;
    qint64 m_scannedCount = 0;
    bool m_wasCancelled = false;
    QMap<SkipReason, int> m_skippedPhotos;
    QSet<QString> m_selection;
    bool m_includeSimilar = true;
    double m_similarThreshold = defaultSimilarThreshold;

    // The newest scan; an older one's end never closes it.
    quint64 m_generation = 0;
    int m_runningScans = 0;
    std::stop_source m_scanStop;
    QTimer m_regroupTimer;
    quint64 m_regroupGeneration = 0;
    bool m_stopped = false;

    QHash<QString, std::vector<float>> m_prints;
    QList<FileItem> similarCandidates;
    QHash<QString, DuplicateScanner::Identity> m_scannedFacts;
    // The whole-file digest of each file of the exact groups, as the scan read it.
    QHash<QString, QString> m_scannedDigests;
    bool m_trashing = false;
    // Runs on the reading thread once a kept copy is open for its check,
    // before it is read (tests).
    std::function<void(const QString& path)> m_keptCopyOpened;
    qint64 lastProgressPost = std::numeric_limits<qint64>::min();
    PhotoDecoder m_decodePhoto;
    QString m_printHelperPath;
    ServingDecoder::Limits m_printLimits;
    // The printing workers' helpers, made by the first scan that prints.
    std::vector<std::unique_ptr<ServingDecoder>> m_printHelpers;

    Background::WorkGroup m_work; // declared last: it goes first
};
