// The mini player bar's time labels and controls, offscreen, against a player
// with a fake backend.
#include "PlayerFakes.h"
#include "features/player/MiniPlayerBar.h"
#include "features/player/PlayAllButtons.h"
#include "features/player/PlayerService.h"
#include "platform/defaults/UserDefaults.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

class MiniPlayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    FakePlayerWorkspace m_workspace;
    FakePlayerBackend* m_backend = nullptr;
    FakeMetadataProbe* m_probe = nullptr;
    std::unique_ptr<PlayerService> m_player;

    template <typename T>
    T* child(QWidget& w, const char* name)
    {
        T* c = w.findChild<T*>(QString::fromLatin1(name));
        if (!c)
            qFatal("no child %s", name);
        return c;
    }

private slots:
    void init()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_backend = new FakePlayerBackend;
        m_probe = new FakeMetadataProbe;
        m_player = std::make_unique<PlayerService>(m_backend, m_probe, *m_defaults, m_workspace);
    }
    void cleanup()
    {
        m_player.reset();
        m_defaults.reset();
    }

    void timeLabels_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("75") << 75.0 << "1:15";
        QTest::newRow("3725") << 3725.0 << "1:02:05";
        QTest::newRow("59.9") << 59.9 << "0:59";
        QTest::newRow("zero") << 0.0 << "0:00";
        QTest::newRow("negative") << -4.0 << "0:00";
        QTest::newRow("infinite") << qInf() << "0:00";
        QTest::newRow("not a number") << qQNaN() << "0:00";
    }
    void timeLabels()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MiniPlayerBar::time(seconds), text);
    }

    void theBarFollowsThePlayersItemAndDrivesIt()
    {
        MiniPlayerBar bar(*m_player);
        QVERIFY(bar.isHidden());
        // Nothing has played: no video surface yet (making one starts the
        // media framework, which the window's start must not wait for).
        QVERIFY(!bar.findChild<QWidget*>(QStringLiteral("video")));

        const QList<FileItem> list{playerTestItem(QStringLiteral("One.mp3")),
                                   playerTestItem(QStringLiteral("Two.mp3"))};
        m_player->play(list, list[1]);
        QVERIFY(!bar.isHidden());
        QCOMPARE(child<QLabel>(bar, "title")->text(), QStringLiteral("Two"));
        QVERIFY(child<QLabel>(bar, "artist")->isHidden());
        QVERIFY(child<QWidget>(bar, "video")->isHidden());
        // A length not known yet: the slider is disabled and shows 0:00.
        QVERIFY(!child<QSlider>(bar, "scrubber")->isEnabled());
        QCOMPARE(child<QLabel>(bar, "length")->text(), QStringLiteral("0:00"));

        // On the last item with repeat off, next is disabled; repeat all enables it.
        auto* next = child<QToolButton>(bar, "next");
        auto* repeat = child<QToolButton>(bar, "repeat");
        QVERIFY(!next->isEnabled());
        QCOMPARE(repeat->toolTip(), QStringLiteral("Repeat Off"));
        repeat->click();
        QCOMPARE(repeat->toolTip(), QStringLiteral("Repeat All"));
        QVERIFY(next->isEnabled());
        repeat->click();
        QCOMPARE(repeat->toolTip(), QStringLiteral("Repeat One"));
        repeat->click();
        QCOMPARE(m_player->repeatMode(), PlayerService::RepeatMode::off);

        auto* playPause = child<QToolButton>(bar, "playPause");
        QCOMPARE(playPause->toolTip(), QStringLiteral("Pause"));
        playPause->click();
        QVERIFY(!m_player->isPlaying());
        QCOMPARE(playPause->toolTip(), QStringLiteral("Play"));

        auto* shuffle = child<QToolButton>(bar, "shuffle");
        QCOMPARE(shuffle->toolTip(), QStringLiteral("Shuffle Off"));
        shuffle->click();
        QVERIFY(m_player->shuffle());
        QCOMPARE(shuffle->toolTip(), QStringLiteral("Shuffle On"));

        TrackMetadata md;
        md.isPlayable = true;
        md.title = QStringLiteral("Second Song");
        md.artist = QStringLiteral("Someone");
        md.duration = 200;
        md.hasVideo = true;
        m_probe->answer(m_probe->last, md);
        QCOMPARE(child<QLabel>(bar, "title")->text(), QStringLiteral("Second Song"));
        QCOMPARE(child<QLabel>(bar, "artist")->text(), QStringLiteral("Someone"));
        QVERIFY(!child<QWidget>(bar, "video")->isHidden());
        QCOMPARE(child<QWidget>(bar, "video")->size(), QSize(300, 169));
        QVERIFY(child<QSlider>(bar, "scrubber")->isEnabled());
        QCOMPARE(child<QLabel>(bar, "length")->text(), QStringLiteral("3:20"));
        m_backend->clock = 75;
        m_player->tick();
        QCOMPARE(child<QLabel>(bar, "elapsed")->text(), QStringLiteral("1:15"));

        child<QToolButton>(bar, "close")->click();
        QVERIFY(!m_player->current());
        QVERIFY(bar.isHidden());
    }

    void playAllButtonsNeedAPlayableFile()
    {
        QList<FileItem> items{
            playerTestItem(QStringLiteral("a.pdf"), FileCategory::documents, QStringLiteral("com.adobe.pdf"))};
        PlayAllButtons buttons(*m_player, [&items] { return items; });
        auto* playAll = buttons.findChild<QPushButton*>(QStringLiteral("playAll"));
        auto* shuffle = buttons.findChild<QPushButton*>(QStringLiteral("shuffleAll"));
        QVERIFY(playAll && shuffle);
        QVERIFY(!playAll->isEnabled() && !shuffle->isEnabled());

        items.append(playerTestItem(QStringLiteral("b.mp3")));
        items.append(playerTestItem(QStringLiteral("c.mp3")));
        buttons.refresh();
        QVERIFY(playAll->isEnabled() && shuffle->isEnabled());

        shuffle->click();
        QVERIFY(m_player->shuffle());
        QCOMPARE(m_player->queue().size(), 2);
        playAll->click();
        QVERIFY(!m_player->shuffle());
        QCOMPARE(m_defaults->boolValue(QStringLiteral("player.shuffle")), std::optional<bool>(false));
        QVERIFY(m_player->isCurrent(items[1]));
    }
};

QTEST_MAIN(MiniPlayerTest)
#include "tst_miniplayer.moc"
