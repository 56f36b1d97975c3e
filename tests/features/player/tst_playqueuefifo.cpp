// A pipe where a queued file was: the media backend opens a file blocking, so
// a pipe handed to it would hold the window until something writes to it.
// The player looks at each file off the main thread first and passes over
// anything that is not a regular file that opens. Runs with a private null
// sound server (scripts/with-null-audio).
#include "PlayerFakes.h"
#include "features/player/MediaProbe.h"
#include "features/player/PlayerFeature.h"
#include "features/player/PlayerService.h"
#include "features/player/QtPlayerBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Deadline.h"

#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileItem toneItem(const QString& path, const QString& type = QStringLiteral("com.microsoft.waveform-audio"))
{
    FileItem item = FileItem::fromPath(path);
    item.contentType = type;
    item.categories = FileCategorySet{FileCategory::music};
    return item;
}

bool makeFifo(const QString& path)
{
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// What the main thread may spend in one call: a hang guard only (an open of
// the pipe would never return without a writer), far above what a call takes
// on a busy machine.
constexpr qint64 kPromptMs = 20000;

// Once the guard's time is up, a writer comes and goes at the pipe now and
// then, so that an open stuck on it returns and the test fails instead of
// waiting for ever.
class PipeRelease {
public:
    explicit PipeRelease(const QString& fifo)
        : m_fifo(QFile::encodeName(fifo)), m_thread([this] {
              const auto start = std::chrono::steady_clock::now();
              while (!m_done.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kPromptMs))
                      continue;
                  const int fd = ::open(m_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0)
                      ::close(fd);
              }
          })
    {}
    ~PipeRelease()
    {
        m_done = true;
        m_thread.join();
    }

private:
    QByteArray m_fifo;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

class PlayQueueFifoTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The backend alone: setting a pipe returns at once and fails the item.
    void theBackendFailsAFifoWithoutOpeningIt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("missing") << "missing";
    }
    void theBackendFailsAFifoWithoutOpeningIt()
    {
        QFETCH(QString, kind);
        const QString path = m_dir.filePath(QStringLiteral("backend-%1.mp3").arg(kind));
        if (kind == QLatin1String("fifo"))
            QVERIFY(makeFifo(path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        const PipeRelease release(path);
        QtPlayerBackend backend;
        backend.setMuted(true);
        QSignalSpy failed(&backend, &PlayerBackend::itemFailed);
        QElapsedTimer clock;
        clock.start();
        backend.setSource(QUrl::fromLocalFile(path));
        backend.play();
        QVERIFY2(clock.elapsed() < kPromptMs, "setting the source waited on the file");
        QVERIFY(failed.size() == 1 || failed.wait(TestSupport::kDeadlineMs));
        QCOMPARE(failed.size(), 1);
        QVERIFY(!backend.mediaPlayer() || backend.mediaPlayer()->source().isEmpty());
    }

    // The probe answers "not playable" for a pipe without opening it.
    void theProbeAnswersAFifoAsUnplayable()
    {
        const QString path = m_dir.filePath(QStringLiteral("probe.mp3"));
        QVERIFY(makeFifo(path));
        const PipeRelease release(path);
        MediaProbe probe;
        QSignalSpy loaded(&probe, &MetadataProbing::loaded);
        QElapsedTimer clock;
        clock.start();
        const quint64 request = probe.request(QUrl::fromLocalFile(path));
        QVERIFY(clock.elapsed() < kPromptMs);
        QVERIFY(loaded.size() == 1 || loaded.wait(TestSupport::kDeadlineMs));
        QCOMPARE(loaded.first().at(0).toULongLong(), request);
        QVERIFY(!loaded.first().at(1).value<TrackMetadata>().isPlayable);
    }

    // Play all, the next file swapped for a pipe, next (as the desktop's
    // media keys send it): the pipe is passed over with a message and the
    // file after it plays.
    void nextSkipsAFifoSwappedIntoTheQueue()
    {
        UserDefaults defaults(m_dir.filePath(QStringLiteral("defaults.json")));
        FakePlayerWorkspace workspace;
        PlayerService player(new QtPlayerBackend, new MediaProbe, defaults, workspace);
        if (!player.hasOutput())
            QSKIP("no sound output: PulseAudio is not installed (scripts/setup installs it)");
        QList<FileItem> queue;
        for (int i = 1; i <= 3; ++i) {
            const QString path = m_dir.filePath(QStringLiteral("queue%1.wav").arg(i));
            QVERIFY(PlayerFeature::writeTone(path, 3.0, 220.0 * i));
            queue.append(toneItem(path));
        }
        player.backend().setMuted(true);
        player.playAll(queue, false);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.1, TestSupport::kDeadlineMs);
        QVERIFY(QFile::remove(queue[1].path));
        QVERIFY(makeFifo(queue[1].path));
        const PipeRelease release(queue[1].path);

        QTest::ignoreMessage(QtWarningMsg, "[Player] could not play queue2.wav");
        QElapsedTimer clock;
        clock.start();
        player.next();
        QVERIFY2(clock.elapsed() < kPromptMs, "next() waited on the pipe");
        QTRY_VERIFY_WITH_TIMEOUT(player.isCurrent(queue[2]), TestSupport::kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.1, TestSupport::kDeadlineMs);
        QVERIFY(player.isPlaying());
        player.stop();
    }
};

QTEST_MAIN(PlayQueueFifoTest)
#include "tst_playqueuefifo.moc"
