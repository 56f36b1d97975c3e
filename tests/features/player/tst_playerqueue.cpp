// The player's queue, play order, transport and settings against a fake
// backend, and the item loading rules (metadata, unplayable files, end of item).
#include "PlayerFakes.h"
#include "features/player/PlayerFeature.h"
#include "features/player/PlayerService.h"
#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Repeat = PlayerService::RepeatMode;

namespace {
QList<FileItem> songs(int count)
{
    QList<FileItem> out;
    for (int i = 0; i < count; ++i)
        out.append(playerTestItem(QStringLiteral("song%1.mp3").arg(i)));
    return out;
}
} // namespace

class PlayerQueueTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    FakePlayerWorkspace m_workspace;
    FakePlayerBackend* m_backend = nullptr;
    FakeMetadataProbe* m_probe = nullptr;
    std::unique_ptr<PlayerService> m_player;

    PlayerService& make()
    {
        m_player.reset();
        m_backend = new FakePlayerBackend;
        m_probe = new FakeMetadataProbe;
        m_player = std::make_unique<PlayerService>(m_backend, m_probe, *m_defaults, m_workspace);
        return *m_player;
    }

    static QList<int> sorted(QList<int> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    static QList<int> natural(int n)
    {
        QList<int> v;
        for (int i = 0; i < n; ++i)
            v.append(i);
        return v;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_workspace.opened.clear();
    }
    void cleanup()
    {
        m_player.reset();
        m_defaults.reset();
    }

    void playKeepsOnlyPlayableFilesAndStartsAtTheChosenOne_data()
    {
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<int>("startAt"); // index into the playable songs; -1: none; -2: a PDF
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("firstInOrder"); // -1: any
        QTest::newRow("natural, third") << false << 2 << 2 << 0;
        QTest::newRow("natural, none") << false << -1 << 0 << 0;
        QTest::newRow("natural, unplayable start") << false << -2 << 0 << 0;
        QTest::newRow("shuffled, third") << true << 2 << 0 << 2;
        QTest::newRow("shuffled, none") << true << -1 << 0 << -1;
        QTest::newRow("shuffled, unplayable start") << true << -2 << 0 << -1;
    }
    void playKeepsOnlyPlayableFilesAndStartsAtTheChosenOne()
    {
        QFETCH(bool, shuffle);
        QFETCH(int, startAt);
        QFETCH(int, position);
        QFETCH(int, firstInOrder);
        m_defaults->setBool(QStringLiteral("player.shuffle"), shuffle);
        PlayerService& p = make();
        const QList<FileItem> music = songs(5);
        const FileItem pdf =
            playerTestItem(QStringLiteral("a.pdf"), FileCategory::documents, QStringLiteral("com.adobe.pdf"));
        const FileItem video = playerTestItem(QStringLiteral("clip.wmv"), FileCategory::videos,
                                              QStringLiteral("com.microsoft.windows-media-wmv"));
        QList<FileItem> items{music[0], pdf, music[1], video, music[2], music[3], music[4]};
        std::optional<FileItem> start;
        if (startAt >= 0)
            start = music[startAt];
        else if (startAt == -2)
            start = pdf;
        p.play(items, start);

        QCOMPARE(p.queue(), music); // the PDF and the WMV the backend does not decode are left out
        QCOMPARE(sorted(p.order()), natural(5));
        if (!shuffle)
            QCOMPARE(p.order(), natural(5));
        QCOMPARE(p.position(), position);
        if (firstInOrder >= 0)
            QCOMPARE(p.order().first(), firstInOrder);
        QVERIFY(p.isPlaying());
        QCOMPARE(m_backend->sources.last(), p.current()->url());
        QVERIFY(m_backend->playing);
        QVERIFY(m_workspace.opened.isEmpty());
    }

    void nothingPlayableOpensTheFileAndLeavesPlaybackAlone()
    {
        PlayerService& p = make();
        p.play(songs(2), std::nullopt);
        const int loads = int(m_backend->sources.size());
        const FileItem a =
            playerTestItem(QStringLiteral("a.pdf"), FileCategory::documents, QStringLiteral("com.adobe.pdf"));
        const FileItem b =
            playerTestItem(QStringLiteral("b.pdf"), FileCategory::documents, QStringLiteral("com.adobe.pdf"));
        p.play({a, b}, b);
        QCOMPARE(m_workspace.opened, QList<QUrl>{b.url()});
        p.play({a, b}, std::nullopt);
        QCOMPARE(m_workspace.opened.last(), a.url());
        p.play({}, std::nullopt);
        QCOMPARE(m_workspace.opened.size(), 2);
        QCOMPARE(p.queue(), songs(2));
        QVERIFY(p.isPlaying());
        QCOMPARE(m_backend->sources.size(), loads);
    }

    // Without a sound output the player says so; what it held stays, and
    // files it does not take still open in their own application.
    void withoutASoundOutputThePlayerSaysSoAndKeepsItsQueue()
    {
        PlayerService& p = make();
        p.play(songs(2), std::nullopt);
        const qsizetype loads = m_backend->sources.size();
        m_backend->output = false;
        QSignalSpy unavailable(&p, &PlayerService::unavailable);
        p.play(songs(3), playerTestItem(QStringLiteral("song2.mp3")));
        p.playAll(songs(3), false);
        QCOMPARE(unavailable.count(), 2);
        QCOMPARE(p.queue(), songs(2));
        QCOMPARE(m_backend->sources.size(), loads);
        const FileItem pdf =
            playerTestItem(QStringLiteral("a.pdf"), FileCategory::documents, QStringLiteral("com.adobe.pdf"));
        p.play({pdf}, std::nullopt);
        QCOMPARE(m_workspace.opened, QList<QUrl>{pdf.url()});
        QCOMPARE(unavailable.count(), 2);
    }

    // The files' context menu leads with the player's entry when some of
    // its files are playable music or video: it plays those from the first.
    void contextMenuEntryPlaysThePlayableFiles_data()
    {
        QTest::addColumn<QList<FileItem>>("items");
        QTest::addColumn<QString>("title"); // empty: not offered
        QTest::addColumn<QStringList>("played");
        const FileItem song = playerTestItem(QStringLiteral("a.mp3"));
        const FileItem video = playerTestItem(QStringLiteral("b.mp4"), FileCategory::videos, "public.mpeg-4");
        const FileItem pdf = playerTestItem(QStringLiteral("c.pdf"), FileCategory::documents, "com.adobe.pdf");
        const FileItem odd = playerTestItem(QStringLiteral("d.xyz"), FileCategory::music, "public.data");
        QTest::newRow("documents only") << QList<FileItem>{pdf} << "" << QStringList{};
        QTest::newRow("music of no playable type") << QList<FileItem>{odd} << "" << QStringList{};
        QTest::newRow("one song among others") << QList<FileItem>{pdf, song, odd} << "Play" << QStringList{"a.mp3"};
        QTest::newRow("a song and a video")
            << QList<FileItem>{video, pdf, song} << "Play 2 Items" << QStringList{"b.mp4", "a.mp3"};
    }
    void contextMenuEntryPlaysThePlayableFiles()
    {
        QFETCH(QList<FileItem>, items);
        QFETCH(QString, title);
        QFETCH(QStringList, played);
        PlayerService& player = make();
        const ContextMenuEntry entry = PlayerFeature::playEntry(player);
        QVERIFY(entry.leading);
        QCOMPARE(entry.appliesTo(items), !title.isEmpty());
        if (title.isEmpty())
            return;
        QCOMPARE(entry.titleFor(items), title);
        entry.run(items);
        QStringList queued;
        for (const FileItem& item : player.queue())
            queued << item.name;
        QCOMPARE(queued, played);
        QCOMPARE(player.current()->name, played.first());
    }

    void transport_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("reloaded");
        QTest::addColumn<bool>("seekedToStart");
        QTest::newRow("next moves on") << 3 << 0 << "off" << 0.0 << "next" << 1 << true << false;
        QTest::newRow("next at end, repeat off") << 3 << 2 << "off" << 0.0 << "next" << 2 << false << false;
        QTest::newRow("next at end, repeat one") << 3 << 2 << "one" << 0.0 << "next" << 2 << false << false;
        QTest::newRow("next at end, repeat all") << 3 << 2 << "all" << 0.0 << "next" << 0 << true << false;
        QTest::newRow("previous at 3.0 s") << 3 << 2 << "off" << 3.0 << "previous" << 1 << true << false;
        QTest::newRow("previous at 3.1 s") << 3 << 2 << "off" << 3.1 << "previous" << 2 << false << true;
        QTest::newRow("previous on first") << 3 << 0 << "all" << 0.5 << "previous" << 0 << false << true;
        QTest::newRow("end of item, more follow") << 3 << 0 << "off" << 0.0 << "end" << 1 << true << false;
        QTest::newRow("end of item, repeat one") << 3 << 1 << "one" << 0.0 << "end" << 1 << false << true;
        QTest::newRow("end of only item, repeat all") << 1 << 0 << "all" << 0.0 << "end" << 0 << true << false;
    }
    void transport()
    {
        QFETCH(int, count);
        QFETCH(int, start);
        QFETCH(QString, repeat);
        QFETCH(double, time);
        QFETCH(QString, op);
        QFETCH(int, position);
        QFETCH(bool, reloaded);
        QFETCH(bool, seekedToStart);
        m_defaults->setString(QStringLiteral("player.repeat"), repeat);
        PlayerService& p = make();
        const QList<FileItem> list = songs(count);
        p.play(list, list[start]);
        m_backend->clock = time;
        p.tick();
        const qsizetype loads = m_backend->sources.size();
        m_backend->seeks.clear();
        if (op == QLatin1String("next"))
            p.next();
        else if (op == QLatin1String("previous"))
            p.previous();
        else
            m_backend->end();
        QCOMPARE(p.position(), position);
        QCOMPARE(m_backend->sources.size() > loads, reloaded);
        QCOMPARE(m_backend->seeks == QList<double>{0.0}, seekedToStart);
        QVERIFY(p.isPlaying());
    }

    // The clock takes the position each time the item's own time passes a
    // half second, or jumps to another one; reports in between change
    // nothing.
    void theClockTicksEachHalfSecondOfTheItem()
    {
        PlayerService& p = make();
        p.play(songs(2), std::nullopt);
        const QList<std::pair<double, double>> steps{
            {0.1, 0.1}, {0.3, 0.1}, {0.49, 0.1}, {0.5, 0.5}, {0.9, 0.5}, {1.2, 1.2}, {1.4, 1.2}, {0.2, 0.2}, {3.0, 3.0},
        };
        for (const auto& [reported, shown] : steps) {
            m_backend->report(reported);
            QCOMPARE(p.currentTime(), shown);
        }
        // A pause shows where the item stopped.
        m_backend->report(3.2);
        QCOMPARE(p.currentTime(), 3.0);
        p.pause();
        QCOMPARE(p.currentTime(), 3.2);
        // The next item starts its clock again.
        p.next();
        QCOMPARE(p.currentTime(), 0.0);
        m_backend->report(0.05);
        QCOMPARE(p.currentTime(), 0.05);
    }

    void nextAfterTheLastItemWithShuffleDrawsANewOrder()
    {
        m_defaults->setBool(QStringLiteral("player.shuffle"), true);
        m_defaults->setString(QStringLiteral("player.repeat"), QStringLiteral("all"));
        PlayerService& p = make();
        p.play(songs(40), std::nullopt);
        const QList<int> before = p.order();
        for (int i = 0; i < 40; ++i)
            p.next();
        QCOMPARE(p.position(), 0);
        QCOMPARE(sorted(p.order()), natural(40));
        QVERIFY(p.order() != before); // 40! orders: the same one again is not a real outcome
    }

    void hasNext_data()
    {
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<bool>("expected");
        QTest::newRow("off") << "off" << false;
        QTest::newRow("one") << "one" << false;
        QTest::newRow("all") << "all" << true;
    }
    void hasNext()
    {
        QFETCH(QString, repeat);
        QFETCH(bool, expected);
        PlayerService& p = make();
        QVERIFY(!p.hasNext());
        const QList<FileItem> list = songs(3);
        p.play(list, list[1]);
        QVERIFY(p.hasNext());
        p.next();
        p.setRepeatMode(*PlayerService::repeatModeFromName(repeat));
        QCOMPARE(p.hasNext(), expected);
    }

    void seekClamps_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("expected");
        QTest::newRow("past the end") << 200.0 << 500.0 << 200.0;
        QTest::newRow("negative") << 200.0 << -3.0 << 0.0;
        QTest::newRow("not a number") << 200.0 << qQNaN() << 0.0;
        QTest::newRow("length unknown") << 0.0 << 500.0 << 500.0;
    }
    void seekClamps()
    {
        QFETCH(double, duration);
        QFETCH(double, target);
        QFETCH(double, expected);
        PlayerService& p = make();
        p.play(songs(1), std::nullopt);
        m_probe->answerPlayable(duration);
        p.seek(target);
        QCOMPARE(p.currentTime(), expected);
        QCOMPARE(m_backend->seeks.last(), expected);
    }

    void resumeNearTheEndStartsOver_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("199.8 of 200") << 199.8 << true;
        QTest::newRow("199.7 of 200") << 199.7 << false;
    }
    void resumeNearTheEndStartsOver()
    {
        QFETCH(double, time);
        QFETCH(bool, restarts);
        PlayerService& p = make();
        p.play(songs(1), std::nullopt);
        m_probe->answerPlayable(200);
        p.pause();
        QVERIFY(!p.isPlaying() && !m_backend->playing);
        m_backend->clock = time;
        p.tick();
        m_backend->seeks.clear();
        p.resume();
        QCOMPARE(m_backend->seeks == QList<double>{0.0}, restarts);
        QVERIFY(p.isPlaying() && m_backend->playing);
    }

    void endOfTheLastItemLeavesItEndedAndResumeReplaysIt()
    {
        PlayerService& p = make();
        const QList<FileItem> list = songs(2);
        p.play(list, list[1]);
        m_probe->answerPlayable(120);
        const qsizetype loads = m_backend->sources.size();
        m_backend->end();
        QVERIFY(!p.isPlaying());
        QCOMPARE(p.currentTime(), 120.0);
        QCOMPARE(p.queue(), list);
        QVERIFY(p.isCurrent(list[1]));
        p.togglePause();
        QVERIFY(p.isPlaying());
        QCOMPARE(m_backend->seeks.last(), 0.0);
        QCOMPARE(m_backend->sources.size(), loads);
    }

    void stopEmptiesTheQueueAndKeepsTheSettings()
    {
        m_defaults->setBool(QStringLiteral("player.shuffle"), true);
        m_defaults->setString(QStringLiteral("player.repeat"), QStringLiteral("one"));
        m_defaults->setDouble(QStringLiteral("player.volume"), 0.4);
        PlayerService& p = make();
        QSignalSpy cleared(&p, &PlayerService::nowPlayingCleared);
        p.play(songs(3), std::nullopt);
        p.stop();
        QVERIFY(p.queue().isEmpty() && p.order().isEmpty());
        QCOMPARE(p.position(), 0);
        QVERIFY(!p.current() && !p.isPlaying());
        QCOMPARE(p.title(), QString());
        QVERIFY(!m_backend->hasSource());
        QCOMPARE(cleared.size(), 1);
        QVERIFY(p.shuffle());
        QCOMPARE(p.repeatMode(), Repeat::one);
        QCOMPARE(p.volume(), 0.4f);
        p.togglePause(); // nothing to resume
        QVERIFY(!p.isPlaying());
    }

    void turningShuffleKeepsTheCurrentFilePlaying()
    {
        PlayerService& p = make();
        const QList<FileItem> list = songs(6);
        p.play(list, list[3]);
        const qsizetype loads = m_backend->sources.size();
        p.setShuffle(true);
        QCOMPARE(p.position(), 0);
        QCOMPARE(p.order().first(), 3);
        QVERIFY(p.isCurrent(list[3]));
        p.setShuffle(false);
        QCOMPARE(p.order(), natural(6));
        QCOMPARE(p.position(), 3);
        QCOMPARE(m_backend->sources.size(), loads);
        QCOMPARE(m_defaults->boolValue(QStringLiteral("player.shuffle")), std::optional<bool>(false));
    }

    void playAllSetsShuffleForGood()
    {
        PlayerService& p = make();
        const QList<FileItem> list = songs(4);
        p.playAll(list, true);
        QVERIFY(p.shuffle());
        QCOMPARE(m_defaults->boolValue(QStringLiteral("player.shuffle")), std::optional<bool>(true));
        QVERIFY(p.current());
        p.playAll(list, false);
        QVERIFY(!p.shuffle());
        QCOMPARE(p.order(), natural(4));
        QCOMPARE(p.position(), 0);
    }

    void storedSettings_data()
    {
        QTest::addColumn<QVariant>("volume");
        QTest::addColumn<QVariant>("repeat");
        QTest::addColumn<float>("expectedVolume");
        QTest::addColumn<int>("expectedRepeat");
        QTest::newRow("absent") << QVariant() << QVariant() << 1.0f << int(Repeat::off);
        QTest::newRow("above one") << QVariant(1.7) << QVariant(QStringLiteral("all")) << 1.0f << int(Repeat::all);
        QTest::newRow("negative") << QVariant(-0.3) << QVariant(QStringLiteral("one")) << 0.0f << int(Repeat::one);
        QTest::newRow("text, capitals") << QVariant(QStringLiteral("loud")) << QVariant(QStringLiteral("ALL")) << 1.0f
                                        << int(Repeat::off);
        QTest::newRow("half") << QVariant(0.5) << QVariant(qint64(2)) << 0.5f << int(Repeat::off);
    }
    void storedSettings()
    {
        QFETCH(QVariant, volume);
        QFETCH(QVariant, repeat);
        QFETCH(float, expectedVolume);
        QFETCH(int, expectedRepeat);
        m_defaults->setValue(QStringLiteral("player.volume"), volume);
        m_defaults->setValue(QStringLiteral("player.repeat"), repeat);
        PlayerService& p = make();
        QCOMPARE(p.volume(), expectedVolume);
        QCOMPARE(m_backend->volume, expectedVolume);
        QCOMPARE(int(p.repeatMode()), expectedRepeat);
        // Nothing is written back until assigned.
        QCOMPARE(m_defaults->value(QStringLiteral("player.volume")), volume);
        p.setVolume(0.25f);
        QCOMPARE(m_defaults->doubleValue(QStringLiteral("player.volume")), std::optional<double>(0.25));
        QCOMPARE(m_backend->volume, 0.25f);
        p.setRepeatMode(PlayerService::nextRepeatMode(p.repeatMode()));
        QCOMPARE(m_defaults->string(QStringLiteral("player.repeat")),
                 std::optional<QString>(PlayerService::repeatModeName(p.repeatMode())));
    }

    void repeatModeCycles()
    {
        QCOMPARE(PlayerService::nextRepeatMode(Repeat::off), Repeat::all);
        QCOMPARE(PlayerService::nextRepeatMode(Repeat::all), Repeat::one);
        QCOMPARE(PlayerService::nextRepeatMode(Repeat::one), Repeat::off);
    }

    void metadataFillsTheFieldsAndALateAnswerIsDropped()
    {
        PlayerService& p = make();
        FileItem first = playerTestItem(QStringLiteral("Blue Song.mp3"));
        first.durationSeconds = 90;
        const QList<FileItem> list{first, playerTestItem(QStringLiteral("b.mp3"))};
        p.play(list, std::nullopt);
        QCOMPARE(p.title(), QStringLiteral("Blue Song"));
        QCOMPARE(p.duration(), 90.0);
        const quint64 firstRequest = m_probe->last;
        p.next();
        TrackMetadata md;
        md.isPlayable = true;
        md.title = QStringLiteral("Late");
        md.duration = 33;
        m_probe->answer(firstRequest, md); // for an item the player moved on from
        QCOMPARE(p.title(), QStringLiteral("b"));
        md.title = std::nullopt;
        md.artist = QStringLiteral("Album Name");
        md.hasVideo = true;
        m_probe->answer(m_probe->last, md);
        QCOMPARE(p.title(), QStringLiteral("b"));
        QCOMPARE(p.artist(), std::optional<QString>(QStringLiteral("Album Name")));
        QCOMPARE(p.duration(), 33.0);
        QVERIFY(p.hasVideo());
        QCOMPARE(TrackMetadata::trimmed(QStringLiteral("   ")), std::nullopt);
        QCOMPARE(TrackMetadata::trimmed(QStringLiteral(" A \n")), std::optional<QString>(QStringLiteral("A")));
    }

    void tickReplacesTheLengthOnlyWhenFarOff_data()
    {
        QTest::addColumn<double>("reported");
        QTest::addColumn<double>("expected");
        QTest::newRow("0.3 off") << 180.5 << 180.2;
        QTest::newRow("0.8 off") << 181.0 << 181.0;
        QTest::newRow("unknown") << 0.0 << 180.2;
        QTest::newRow("infinite") << qInf() << 180.2;
    }
    void tickReplacesTheLengthOnlyWhenFarOff()
    {
        QFETCH(double, reported);
        QFETCH(double, expected);
        PlayerService& p = make();
        p.play(songs(1), std::nullopt);
        m_probe->answerPlayable(180.2);
        QSignalSpy published(&p, &PlayerService::nowPlayingChanged);
        m_backend->length = reported;
        m_backend->clock = 12;
        p.tick();
        QCOMPARE(p.duration(), expected);
        QCOMPARE(p.currentTime(), 12.0);
        QCOMPARE(published.size(), expected == 180.2 ? 0 : 1);
    }

    void unplayableFilesAreSkipped_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<int>("tries");
        QTest::addColumn<QString>("logged");
        QTest::newRow("three, repeat all") << 3 << "all" << 3 << "song2.mp3";
        QTest::newRow("ten, repeat off") << 10 << "off" << 5 << "song4.mp3";
        QTest::newRow("one") << 1 << "off" << 1 << "song0.mp3";
    }
    void unplayableFilesAreSkipped()
    {
        QFETCH(int, count);
        QFETCH(QString, repeat);
        QFETCH(int, tries);
        QFETCH(QString, logged);
        m_defaults->setString(QStringLiteral("player.repeat"), repeat);
        PlayerService& p = make();
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Player] could not play ") + logged));
        QSignalSpy gaveUp(&p, &PlayerService::couldNotPlay);
        p.play(songs(count), std::nullopt);
        int answered = 0;
        while (p.current() && answered < 20) {
            m_probe->answerUnplayable();
            ++answered;
        }
        QCOMPARE(answered, tries);
        QVERIFY(!p.current());
        QVERIFY(p.queue().isEmpty());
        // Once it stops, the player says so, naming the last file it tried
        // (the beep alone is not heard without sound).
        QCOMPARE(gaveUp.count(), 1);
        QCOMPARE(gaveUp.first().first().toString(), logged);
    }

    void aFailureOfThePlayingPlayerSkipsOnce()
    {
        PlayerService& p = make();
        const QList<FileItem> list = songs(3);
        p.play(list, std::nullopt);
        m_backend->fail();
        QVERIFY(p.isCurrent(list[1]));
        QCOMPARE(p.failureStreak(), 1);
        m_probe->answerPlayable(10);
        QCOMPARE(p.failureStreak(), 0);
        m_backend->fail(); // after the probe said it plays, a decoder error still skips it
        QVERIFY(p.isCurrent(list[2]));
        QCOMPARE(p.failureStreak(), 1);
    }

    void logLinesEscapeControlCharacters()
    {
        PlayerService& p = make();
        QTest::ignoreMessage(QtWarningMsg, "[Player] could not play a\\u000abad%s.mp3");
        p.play({playerTestItem(QStringLiteral("a\nbad%s.mp3"))}, std::nullopt);
        m_probe->answerUnplayable();
        QVERIFY(!p.current());
    }

    void aLargeQueueShufflesIntoAPermutation()
    {
        m_defaults->setBool(QStringLiteral("player.shuffle"), true);
        PlayerService& p = make();
        const QList<FileItem> list = songs(10000);
        p.play(list, list[1234]);
        QCOMPARE(p.order().first(), 1234);
        QCOMPARE(sorted(p.order()), natural(10000));
    }
};

QTEST_MAIN(PlayerQueueTest)
#include "tst_playerqueue.moc"
