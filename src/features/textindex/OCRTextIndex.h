#pragma once

#include "core/model/FileItem.h"
#include "features/textindex/TextHit.h"
#include "features/textindex/TextIndexDatabase.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/recognition/SystemPressure.h"
#include "ui/feature/HookNotifier.h"
#include "ui/feature/TextIndexing.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

class IsolatedRecognizer;
class LibraryStore;
class ProcessCancellation;
class TextIndexStore;
class UserDefaults;

// The text index service: keeps the index of the words recognised in images
// and PDFs in step with the library and answers text searches.
//
// Some seconds after the library changes it runs a background pass: it takes
// the files worth reading (candidates), skips those whose stored fingerprint
// still matches, recognises the others one at a time in the decoding helper,
// stores each text, and finally drops stored files that no longer exist. Files
// that leave the library (removed, moved to the Trash) leave the index at once.
// Lives on the GUI thread; the database works on a thread of its own.
//
// When the database was damaged and set aside (TextIndexDatabase), the index
// is rebuilding until a pass has read every file into the new one. When the
// database cannot be written (a full disk), the pass stops, keeps the text it
// could not store, and the next one runs a while later, until a write works.
class OCRTextIndex : public QObject, public TextIndexing {
    Q_OBJECT
    Q_INTERFACES(TextIndexing)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY isIndexingChanged)
    Q_PROPERTY(bool isRebuilding READ isRebuilding NOTIFY healthChanged)

public:
    inline static const QString enabledKey = QStringLiteral("textIndex.enabled");

    struct Candidate {
        QUrl url;
        QString path;
        bool operator==(const Candidate&) const = default;
    };
    using Fingerprint = TextIndexDatabase::Fingerprint;

    // The pass's timing; tests shorten it.
    struct Timing {
        std::chrono::milliseconds afterStart{5000};
        std::chrono::milliseconds afterChange{4000};
        std::chrono::milliseconds afterPass{2000};
        std::chrono::milliseconds whileLoading{5000};
        // The next try after the database could not be written.
        std::chrono::milliseconds afterWriteFailure{60000};
        // The pause after each stored file: nominal, low-power, fair, serious.
        std::chrono::milliseconds pauseNominal{120};
        std::chrono::milliseconds pauseLowPower{1000};
        std::chrono::milliseconds pauseFair{600};
        std::chrono::milliseconds pauseSerious{5000};
    };

    // What recognises a file's text; by default the decoding helper.
    struct Recognition {
        enum class Status { ok, failed, unavailable, cancelled };
        Status status = Status::unavailable;
        QString text;
    };
    using Recognize = std::function<QCoro::Task<Recognition>(QString path, bool interactive,
                                                             std::shared_ptr<ProcessCancellation> cancel)>;

    OCRTextIndex(UserDefaults& defaults, QString databaseDirectory, Recognize recognize = {},
                 QObject* parent = nullptr);
    ~OCRTextIndex() override;

    // The application's index: its text-index feature's, made on first use
    // (over the standard settings, with its database in
    // TextIndexDatabase::defaultDirectory()).
    static OCRTextIndex& shared();

    TextIndexStore& database() { return *m_store; }
    const QString& databaseDirectory() const { return m_directory; }
    void setTiming(const Timing& timing) { m_timing = timing; }

    // Indexing is on unless "textIndex.enabled" holds false.
    bool isEnabled() const override { return m_isEnabled; }
    // Writes "textIndex.enabled" when the value changes; switching on starts a
    // pass at once, switching off stops the running one.
    void setEnabled(bool v);
    bool isIndexing() const override { return m_isIndexing; }
    int indexedCount() const { return m_indexedCount; }
    int withTextCount() const { return m_withTextCount; }
    qint64 indexBytes() const { return m_indexBytes; }
    int pendingCount() const { return m_pendingCount; }
    bool usesFTS5() const { return m_usesFTS5; }
    // A damaged database was replaced by an empty one that is not filled yet.
    bool isRebuilding() const { return m_isRebuilding; }
    // Why the database could not be written, until a write works.
    TextIndexDatabase::Fault writeFault() const { return m_writeFault; }

    void start(LibraryStore* library) override;
    // Stops for good (the application quits): the pass and a recognition
    // under way are cancelled, the background reads waited for (at most
    // Background::quitWait), the database's writes already made finished and
    // its connection and thread closed. Nothing is scheduled, recognised or
    // stored after it.
    void stop();
    bool isStopped() const { return m_stopped; }
    QCoro::Task<QList<QUrl>> search(QString query, int limit) override;
    QCoro::Task<> refreshStats() override;
    // The text stored for one file: nothing when the file was never read, an
    // empty text when it was read and holds none. Never fails.
    QCoro::Task<std::optional<QString>> indexedText(QUrl url);
    // Tells when the stored texts or the state changed.
    HookNotifier& notifier() { return m_notifier; }

    // The matching files with snippets, best first with FTS5.
    QCoro::Task<QList<TextHit>> hits(QString query, int limit);
    // Whether the file was processed, and its stored text (none when nothing
    // or an empty text is stored), read together.
    struct Record {
        bool indexed = false;
        std::optional<QString> text;
    };
    QCoro::Task<Record> record(QString path);
    // Recognises one file at once (whatever isEnabled says), stores it and
    // returns its text.
    QCoro::Task<QString> indexNow(QUrl url);
    // Turns indexing off, stops the running pass and deletes all stored text.
    QCoro::Task<> deleteIndex();
    // Indexes new and changed candidates (at most maxNew) and drops vanished
    // files; returns the number of files stored. The files are recognised at
    // idle priority, or with the recognition the user waits for when
    // `interactive` (the self-check).
    QCoro::Task<int> process(QList<Candidate> candidates, int maxNew, bool interactive = false);

    // The library's files worth reading, in indexing order.
    static QList<Candidate> candidates(const LibraryStore& library);
    static QList<Candidate> candidates(const QHash<FileCategory, QList<FileItem>>& collections,
                                       const QList<FileItem>& downloads, const QDateTime& now);
    // A regular file's modification time (seconds) and size; none otherwise.
    static std::optional<Fingerprint> fingerprint(const QString& path);

    // The pause after a stored file for the machine's state.
    std::chrono::milliseconds pauseFor(SystemPressure::Thermal thermal, bool lowPower) const;

signals:
    void isEnabledChanged();
    void isIndexingChanged();
    void statsChanged();
    void pendingCountChanged();
    // A pass ended (stopped or finished).
    void passFinished();
    // A file's stored text changed.
    void fileIndexed(const QString& path);
    // isRebuilding or writeFault changed.
    void healthChanged();

private:
    HookNotifier m_notifier;
    void scheduleRun(std::chrono::milliseconds delay);
    void runPass();
    QCoro::Task<QList<TextHit>> searchDatabase(QString query, int limit, TextIndexDatabase::Detail detail);
    QCoro::Task<> worker(QList<Candidate> candidates);
    void cancelPass();
    void setIndexing(bool v);
    void setPending(int v);
    QCoro::Task<> forget(QStringList paths);
    // Takes in what the database says of itself after a call. A rebuild, or
    // writes working again, start a pass, unless `passFillsIt` (the pass
    // that made the call goes on and reads every file due).
    void noteHealth(const TextIndexDatabase::Health& health, bool passFillsIt = false);

    UserDefaults& m_defaults;
    QString m_directory;
    std::unique_ptr<TextIndexStore> m_store;
    Recognize m_recognize;
    Timing m_timing;

    bool m_isEnabled = true;
    bool m_isIndexing = false;
    int m_indexedCount = 0;
    int m_withTextCount = 0;
    qint64 m_indexBytes = 0;
    int m_pendingCount = 0;
    bool m_usesFTS5 = true;
    bool m_isRebuilding = false;
    TextIndexDatabase::Fault m_writeFault = TextIndexDatabase::Fault::none;
    // The database's rebuilds seen so far.
    int m_rebuilds = 0;
    // A text recognised but not stored (the write failed): the next pass
    // stores it without reading the file again while the file is unchanged.
    struct Unstored {
        QString path;
        Fingerprint fingerprint;
        QString text;
    };
    std::optional<Unstored> m_unstored;

    QPointer<LibraryStore> m_library;
    QTimer m_debounce;
    // Brings a pass after a write failed.
    QTimer m_retry;
    bool m_workerRunning = false;
    bool m_stopped = false;
    bool rerunAfterWorker = false;
    // Raised to stop the running pass; a pass compares it with its own.
    quint64 m_generation = 0;
    // Cancelled with the generation: stops a recognition under way.
    std::shared_ptr<ProcessCancellation> m_cancel;
    // Raised by every deleteIndex().
    quint64 m_deletions = 0;
    Background::WorkGroup m_work; // declared last: it goes first
};
