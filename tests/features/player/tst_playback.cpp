// Real playback on Qt Multimedia: the generated test tone, its metadata read
// by the probe, and the tone played through the player. The test runs with a
// private null sound server of its own (scripts/with-null-audio); the cases
// that play are skipped only where PulseAudio is not installed.
#include "PlayerFakes.h"
#include "features/player/MediaProbe.h"
#include "features/player/PlayerFeature.h"
#include "features/player/PlayerService.h"
#include "features/player/QtPlayerBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Deadline.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

// The cases climb from the tone file's raw samples, through the list of formats and the probe, to
// a player with the real backend and probe. They share one directory but use different file names,
// partly because writeTone refuses to write over a file. Results come from Qt Multimedia through
// the event loop, so the cases wait for them with a deadline.
class PlaybackTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Reads one sample by its index, which must lie within the data. The samples start 8 bytes
    // after the word data, past the chunk's 4-byte name and 4-byte size, so index 25 is read 100
    // bytes further on. The bytes are copied with memcpy because that address need not be aligned
    // for a float.
    static float sampleAt(const QByteArray& wav, int index)
    {
        const int data = int(wav.indexOf("data")) + 8;
        float v;
        std::memcpy(&v, wav.constData() + data + 4 * index, 4);
        return v;
    }

private slots:
    void toneSamples()
    {
        const QString path = m_dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(PlayerFeature::writeTone(path, 1.5, 440));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray wav = f.readAll();
        QVERIFY(wav.startsWith("RIFF"));
        // 1.5 seconds at 44100 samples a second are 66150 samples of one channel, each a 4-byte
        // float.
        QCOMPARE(int(wav.size() - (wav.indexOf("data") + 8)), 66150 * 4);
        QCOMPARE(sampleAt(wav, 0), 0.0f);
        // The tone is a sine of amplitude 0.2. One sample on, the angle is 2 * pi * 440 / 44100,
        // about 0.0627, and 0.2 times its sine is 0.01253. At sample 25 the angle is about 1.567,
        // just short of a quarter turn, so the value is almost the full 0.2.
        QVERIFY(qAbs(sampleAt(wav, 1) - 0.01253f) < 1e-4f);
        QVERIFY(qAbs(sampleAt(wav, 25) - 0.19999f) < 1e-4f);
        float peak = 0;
        for (int i = 0; i < 66150; ++i)
            peak = std::max(peak, std::abs(sampleAt(wav, i)));
        QVERIFY(peak <= 0.2f);
        // An existing file is never overwritten.
        QVERIFY(!PlayerFeature::writeTone(path, 1.5, 880));
    }

    void theBackendReportsTheCommonFormats()
    {
        const QStringList types = QtPlayerBackend::reportedDecodableTypes();
        // Each id doubles as the failure message, so a failed check names the missing format.
        for (const char* id : {"com.microsoft.waveform-audio", "public.mp3", "org.xiph.flac", "com.apple.m4a-audio",
                               "org.xiph.ogg-audio", "public.mpeg-4", "org.webmproject.webm"})
            QVERIFY2(types.contains(QLatin1String(id)), id);
    }

    // Files one after another through one probe: a file the backend cannot
    // open is refused at once, inside the probe's own request, and the
    // probe answers it and goes on to the next request.
    void theProbeAnswersEachFile_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("tone") << QStringList{QStringLiteral("tone")};
        QTest::newRow("tone, then junk") << QStringList{QStringLiteral("tone"), QStringLiteral("junk")};
        QTest::newRow("junk, then tone") << QStringList{QStringLiteral("junk"), QStringLiteral("tone")};
        // The kind called empty is a file of zero bytes, the other sort of file that cannot be
        // opened.
        QTest::newRow("junk twice, then tone")
            << QStringList{QStringLiteral("junk"), QStringLiteral("empty"), QStringLiteral("tone")};
    }
    void theProbeAnswersEachFile()
    {
        QFETCH(QStringList, files);
        // Counts on across all rows, so every file gets a new name. A repeated name would make
        // writeTone fail on the file already there.
        static int serial = 0;
        // One probe serves all the files of a row, so anything left over from a refused file would
        // show in the next answer.
        MediaProbe probe;
        QSignalSpy loaded(&probe, &MetadataProbing::loaded);
        for (const QString& kind : files) {
            const bool tone = kind == QLatin1String("tone");
            const QString path =
                m_dir.filePath(QStringLiteral("probe%1.%2").arg(++serial).arg(QLatin1String(tone ? "wav" : "mp3")));
            if (tone) {
                QVERIFY(PlayerFeature::writeTone(path, 1.5, 440));
            } else {
                // The file is closed at the end of this block, so its content is written out
                // before the probe is asked.
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                if (kind == QLatin1String("junk"))
                    f.write("not audio at all");
            }
            // Emptied for each file, so the counts below concern this request alone.
            loaded.clear();
            const quint64 request = probe.request(QUrl::fromLocalFile(path));
            // Never before the caller holds the request's number.
            QCOMPARE(loaded.count(), 0);
            // Waits one second longer than the probe's own time limit, so an answer given right at
            // that limit still arrives.
            QVERIFY(loaded.wait(MediaProbe::timeLimitMs + 1000));
            QCOMPARE(loaded.count(), 1);
            // The answer carries the number that request returned, which ties it to this file and
            // not to the one before.
            QCOMPARE(loaded.first().at(0).value<quint64>(), request);
            const TrackMetadata md = loaded.first().at(1).value<TrackMetadata>();
            QCOMPARE(md.isPlayable, tone);
            if (md.isPlayable) {
                // The decoder's length may differ slightly from the 1.5 seconds written, so 0.05
                // is allowed either way.
                QVERIFY(qAbs(md.duration - 1.5) < 0.05);
                QVERIFY(!md.hasVideo);
            }
        }
    }

    void theTonePlaysAndTheQueueMovesOn()
    {
        // Settings and workspace are passed by reference, so they are declared before the player
        // and outlive it.
        UserDefaults defaults(m_dir.filePath(QStringLiteral("defaults.json")));
        FakePlayerWorkspace workspace;
        PlayerService player(new QtPlayerBackend, new MediaProbe, defaults, workspace);
        if (!player.hasOutput())
            QSKIP("no sound output: PulseAudio is not installed (scripts/setup installs it)");
        QList<FileItem> tones;
        for (int i = 1; i <= 2; ++i) {
            const QString path = m_dir.filePath(QStringLiteral("play%1.wav").arg(i));
            QVERIFY(PlayerFeature::writeTone(path, 1.5, 440.0 * i));
            tones.append(FileItem::fromPath(path));
            // Type and category are set by hand, so the case does not depend on how the system
            // recognises a WAV file.
            tones.last().contentType = QStringLiteral("com.microsoft.waveform-audio");
            tones.last().categories = FileCategorySet{FileCategory::music};
        }
        player.backend().setMuted(true);
        player.play(tones, tones.first());
        // A position past 0.2 seconds shows that playback really advances and has not merely been
        // started.
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.2, TestSupport::kDeadlineMs);
        QVERIFY(player.isPlaying());
        // The length may become known only after playback starts. Both tones last 1.5 seconds, so
        // the check holds even if the second is already playing.
        QTRY_COMPARE_WITH_TIMEOUT(player.duration(), 1.5, TestSupport::kDeadlineMs);
        // The first tone ends and the second follows by itself.
        QTRY_VERIFY_WITH_TIMEOUT(player.isCurrent(tones[1]), TestSupport::kDeadlineMs);
        QVERIFY(player.isPlaying());
        player.stop();
        QVERIFY(!player.current());
    }

    // A file the backend refuses as it is set is passed over for the next
    // one, which plays.
    void aFileThatDoesNotOpenIsPassedOver()
    {
        // A settings file of its own keeps this case apart from what the other playback case
        // stored.
        UserDefaults defaults(m_dir.filePath(QStringLiteral("defaults-skip.json")));
        FakePlayerWorkspace workspace;
        PlayerService player(new QtPlayerBackend, new MediaProbe, defaults, workspace);
        if (!player.hasOutput())
            QSKIP("no sound output: PulseAudio is not installed (scripts/setup installs it)");
        const QString junk = m_dir.filePath(QStringLiteral("skip-junk.mp3"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not audio at all");
        // Closing writes the buffered text to disk before the player opens the file.
        f.close();
        const QString tone = m_dir.filePath(QStringLiteral("skip-tone.wav"));
        QVERIFY(PlayerFeature::writeTone(tone, 1.5, 440));
        QList<FileItem> queue{FileItem::fromPath(junk), FileItem::fromPath(tone)};
        queue[0].contentType = QStringLiteral("public.mp3");
        queue[1].contentType = QStringLiteral("com.microsoft.waveform-audio");
        for (FileItem& item : queue)
            item.categories = FileCategorySet{FileCategory::music};
        player.backend().setMuted(true);
        player.play(queue, queue.first());
        // Nothing here calls next: the player has to leave the refused file by itself.
        QTRY_VERIFY_WITH_TIMEOUT(player.isCurrent(queue[1]), TestSupport::kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.2, TestSupport::kDeadlineMs);
        QVERIFY(player.isPlaying());
        // The streak of failures must be back at 0 once the tone plays. It is waited for, since
        // the reset need not come at the same moment as the first movement of the clock.
        QTRY_COMPARE_WITH_TIMEOUT(player.failureStreak(), 0, TestSupport::kDeadlineMs);
        player.stop();
    }
};

QTEST_MAIN(PlaybackTest)
#include "tst_playback.moc"
