#pragma once

#include "features/cleanup/CleanupReason.h"
#include "features/cleanup/CleanupThresholds.h"
#include "features/cleanup/CleanupTrash.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/quicklook/FileStamp.h"
#include "ui/feature/CleanupProviding.h"
#include "ui/feature/CleanupSuggestion.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class LibraryStore;
class UserDefaults;

// The clean-up suggestion engine: looks through the library for files worth
// moving to the Trash and groups them into five cards (old installers, old
// screenshots, big videos, large or old downloads, unused apps), each file
// with a one-line reason. It only proposes; it never moves anything itself.
//
// A run gathers the store's lists and two searches on the GUI thread, then
// builds the cards on the disk pool. Folders are never proposed. Each run
// keeps its own reasons and the disk stamps of what it proposed; `refresh`
// publishes them together with its cards, so a run made meanwhile for
// somebody else (the self-check) never mixes into what the screen shows.
class SmartCleanup : public QObject, public CleanupProviding {
    Q_OBJECT
    Q_INTERFACES(CleanupProviding)
    Q_PROPERTY(QList<CleanupSuggestion> cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(std::optional<QDateTime> lastScan READ lastScan NOTIFY lastScanChanged)

public:
    enum class InstallerKind { diskImage, package, archive };
    // One pair of the installed-application index. The key comes from a name
    // the application goes by on this system (see `identities`), never from
    // the generic name a menu shows it under ("Files", "Videos").
    struct InstalledApp {
        QString key;  // normalize(identity)
        QString name; // the application's name as shown
        bool operator==(const InstalledApp&) const = default;
    };
    // The installed applications as the installers card sees them.
    struct InstalledApps {
        QList<InstalledApp> index;   // longest key first
        QSet<QString> launchedFiles; // files a launcher runs by their absolute path (AppImages among them)
    };
    // One finding of the unused-application search.
    struct UnusedApp {
        FileItem item; // its size is the allocated size on disk
        CleanupReason reason;
    };
    // What one run starts from (gathered on the GUI thread).
    struct Inputs {
        QList<FileItem> downloads;
        QList<FileItem> installers;  // the installers collection
        QList<FileItem> archives;    // the archives collection
        QList<FileItem> screenshots; // the screenshot search
        QList<FileItem> videos;      // the big-video search
        QList<FileItem> apps;        // the apps collection
        QString downloadsFolder;
        QString home;
        CleanupThresholds thresholds;
        QDateTime now;
        QList<InstalledApp> installed;
        QSet<QString> launchedFiles;
    };
    // What one run produced.
    struct Run {
        QList<CleanupSuggestion> cards;
        QHash<QString, CleanupReason> reasons; // "<card>|<path>" → reason
        QHash<QString, FileStamp> stamps;      // path → the file as the run saw it
    };

    // An engine with no cards, not scanning, no last scan, no reasons and no
    // library.
    SmartCleanup();

    // The application's engine: its clean-up feature's, made on first use.
    static SmartCleanup& shared();

    const QList<CleanupSuggestion>& cards() const { return m_cards; }
    bool isScanning() const { return m_isScanning; }
    const std::optional<QDateTime>& lastScan() const { return m_lastScan; }
    // The store of the most recent run (none when it went away).
    LibraryStore* library() const;

    // The settings the thresholds are read from (the standard ones unless set).
    void setDefaults(UserDefaults* defaults);
    UserDefaults& defaults() const;

    // The five cards for the library; remembers the store, leaves the
    // published cards and reasons alone.
    QCoro::Task<QList<CleanupSuggestion>> suggestions(LibraryStore* store) override;
    // Recomputes and publishes the cards with their reasons, unless a refresh
    // already runs (then returns at once).
    QCoro::Task<> refresh(LibraryStore* store);
    // Publishes a run: its cards, reasons and stamps replace the engine's.
    void publish(const Run& run);
    // Stops for good (the application quits): the searches and the card
    // building under way stop (waited for at most Background::quitWait) and
    // publish nothing; later runs give no cards.
    void stop();
    // The published reason of a file on a card, as it reads now (the core
    // hooks' clock).
    std::optional<QString> reason(const QString& cardID, const FileItem& item) const;
    // A file of the published cards as it was when the cards were made (for
    // the trash step's recheck); a file not on them is stamped now.
    CleanupTrash::Candidate candidate(const FileItem& item) const;
    // The trash step moved these files: they leave every card (cards stay,
    // possibly empty).
    void didTrash(const QList<QUrl>& urls);

    // --- The rules (no state; safe on any thread) ---
    // (Those about applications, from `normalize` on, are in SmartCleanupApps.cpp.)
    static QList<CleanupSuggestion> emptyCards(const CleanupThresholds& t);
    static Run compute(const Inputs& inputs);
    // Complete days from `from` to `now` in local time (0 when `from` is later).
    static qint64 ageInDays(const QDateTime& from, const QDateTime& now);
    static std::optional<InstallerKind> installerKind(const FileItem& item);
    static bool looksLikeInstallerName(const QString& name);
    static QString normalize(const QString& text);
    // The installed applications: ".app" bundles and AppImages in the
    // applications folders (and one vendor folder below), by their file
    // names, and the desktop entries of the system, the user and flatpak
    // exports, by their `identities`; with the files those entries run.
    static InstalledApps installedAppKeys();
    // The names an application goes by, from its desktop entry's file name
    // and contents: the desktop file id (for a distribution's package, its
    // package name; for a flatpak, its application id) and the program its
    // Exec line runs, unless that is a runner of other programs ("flatpak",
    // "env", "sh"). Never its Name or GenericName.
    static QStringList identities(const QString& desktopFileName, const QByteArray& contents);
    // The index of names shown as they are.
    static QList<InstalledApp> indexApps(const QStringList& names);
    // The index of (identity, shown name) pairs; `key` is normalized here.
    static QList<InstalledApp> indexApps(const QList<InstalledApp>& found);
    static std::optional<QString> matchInstalledApp(const QString& fileName, const QList<InstalledApp>& installed);
    // The applications among `items` (and the user's AppImages in
    // ~/Applications and own desktop entries) not used for `days` days.
    static QList<UnusedApp> unusedApps(const QList<FileItem>& items, qint64 days, const QDateTime& now,
                                       const QString& home);
    // Allocated bytes of a file, or of everything below a folder (not the folder itself).
    static qint64 bundleSize(const QString& path);

signals:
    void cardsChanged();
    void isScanningChanged();
    void lastScanChanged();

private:
    QCoro::Task<Run> run(LibraryStore* store);
    void setCards(const QList<CleanupSuggestion>& cards);

    QList<CleanupSuggestion> m_cards;
    bool m_isScanning = false;
    std::optional<QDateTime> m_lastScan;
    // Reason text per card and file, keyed by card identifier, "|" and path.
    QHash<QString, CleanupReason> m_reasons;
    QHash<QString, FileStamp> m_stamps;
    // The store of the most recent suggestion run, held weakly.
    QPointer<LibraryStore> m_library;
    UserDefaults* m_defaults = nullptr;
    // The runs' work; its stop token also stops their searches. The work
    // holds nothing of this object's, and a read blocked in the file system
    // (a hung mount) never holds the application's end: the group's end
    // waits a bounded time.
    Background::WorkGroup m_work{Background::quitWait};
};
