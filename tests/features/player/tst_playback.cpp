// Real playback on Qt Multimedia: the generated test tone, its metadata read
// by the probe, and the tone played through the player (where a sound output
// exists: CI runs the tests under scripts/with-null-audio).
#include "PlayerFakes.h"
#include "features/player/MediaProbe.h"
#include "features/player/PlayerFeature.h"
#include "features/player/PlayerService.h"
#include "features/player/QtPlayerBackend.h"
#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

class PlaybackTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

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
        QCOMPARE(int(wav.size() - (wav.indexOf("data") + 8)), 66150 * 4);
        QCOMPARE(sampleAt(wav, 0), 0.0f);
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
        for (const char* id : {"com.microsoft.waveform-audio", "public.mp3", "org.xiph.flac", "com.apple.m4a-audio",
                               "org.xiph.ogg-audio", "public.mpeg-4", "org.webmproject.webm"})
            QVERIFY2(types.contains(QLatin1String(id)), id);
    }

    void theProbeReadsTheTone()
    {
        const QString path = m_dir.filePath(QStringLiteral("probe.wav"));
        QVERIFY(PlayerFeature::writeTone(path, 1.5, 440));
        MediaProbe probe;
        QSignalSpy loaded(&probe, &MetadataProbing::loaded);
        const quint64 request = probe.request(QUrl::fromLocalFile(path));
        QVERIFY(loaded.wait(10000));
        QCOMPARE(loaded.first().at(0).value<quint64>(), request);
        const TrackMetadata md = loaded.first().at(1).value<TrackMetadata>();
        QVERIFY(md.isPlayable);
        QVERIFY(qAbs(md.duration - 1.5) < 0.05);
        QVERIFY(!md.hasVideo);

        // A file that is not media does not play.
        const QString bad = m_dir.filePath(QStringLiteral("bad.mp3"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not audio at all");
        f.close();
        loaded.clear();
        probe.request(QUrl::fromLocalFile(bad));
        QVERIFY(loaded.wait(11000));
        QVERIFY(!loaded.first().at(1).value<TrackMetadata>().isPlayable);
    }

    void theTonePlaysAndTheQueueMovesOn()
    {
        UserDefaults defaults(m_dir.filePath(QStringLiteral("defaults.json")));
        FakePlayerWorkspace workspace;
        PlayerService player(new QtPlayerBackend, new MediaProbe, defaults, workspace);
        if (!player.hasOutput())
            QSKIP("no sound output (run under scripts/with-null-audio)");
        QList<FileItem> tones;
        for (int i = 1; i <= 2; ++i) {
            const QString path = m_dir.filePath(QStringLiteral("play%1.wav").arg(i));
            QVERIFY(PlayerFeature::writeTone(path, 1.5, 440.0 * i));
            tones.append(FileItem::fromPath(path));
            tones.last().contentType = QStringLiteral("com.microsoft.waveform-audio");
            tones.last().categories = FileCategorySet{FileCategory::music};
        }
        player.backend().setMuted(true);
        player.play(tones, tones.first());
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.2, 5000);
        QVERIFY(player.isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(player.duration(), 1.5, 5000);
        // The first tone ends and the second follows by itself.
        QTRY_VERIFY_WITH_TIMEOUT(player.isCurrent(tones[1]), 5000);
        QVERIFY(player.isPlaying());
        player.stop();
        QVERIFY(!player.current());
    }
};

QTEST_MAIN(PlaybackTest)
#include "tst_playback.moc"
