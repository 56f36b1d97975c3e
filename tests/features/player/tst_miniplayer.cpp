// The mini player bar's time labels and controls, offscreen, against a player
// with a fake backend.
#include "PlayerFakes.h"
#include "core/model/BrowserState.h"
#include "features/player/MiniPlayerBar.h"
#include "features/player/PlayAllButtons.h"
#include "features/player/PlayerService.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/widgets/ElidingLabel.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Every test gets a fresh player from init, built on a fake backend and a fake probe, so nothing
// is decoded. A test starts playback through the player, hands over track data by answering the
// probe's last request, and moves time by setting the backend's clock and calling tick. Bars and
// buttons live on the test's stack and are gone before cleanup drops the player they refer to.
// Functions ending in _data supply the rows for the test of the same name.
class MiniPlayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The player is built with a reference to these settings, so they must outlive it. Declaring
    // them before the player keeps that order when the members are destroyed.
    std::unique_ptr<UserDefaults> m_defaults;
    FakePlayerWorkspace m_workspace;
    // The backend and probe are passed to the player's constructor and never deleted here. The
    // pointers are kept only to steer the fakes, and must not be used between cleanup and the next
    // init.
    FakePlayerBackend* m_backend = nullptr;
    FakeMetadataProbe* m_probe = nullptr;
    std::unique_ptr<PlayerService> m_player;

    // Finds a descendant at any depth by its object name and type. A missing one ends the whole
    // run through qFatal, so callers can use the result without a null check. Where absence is the
    // expected result, as for the video before anything plays, findChild is called directly.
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
        // The directory lasts for the whole run, so the settings file is removed before each test.
        // Otherwise a stored value such as player.shuffle could carry over into the next one.
        QFile::remove(m_dir.filePath(QStringLiteral("defaults.json")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_backend = new FakePlayerBackend;
        m_probe = new FakeMetadataProbe;
        m_player = std::make_unique<PlayerService>(m_backend, m_probe, *m_defaults, m_workspace);
    }
    void cleanup()
    {
        // The player goes first because it holds a reference to the settings.
        m_player.reset();
        m_defaults.reset();
    }

    void timeLabels_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Hours appear only when needed, and minutes are then padded to two digits: 3725 is 3600 +
        // 2 * 60 + 5, shown as 1:02:05. Fractions are cut, not rounded, so 59.9 stays at 0:59.
        QTest::newRow("75") << 75.0 << "1:15";
        QTest::newRow("3725") << 3725.0 << "1:02:05";
        QTest::newRow("59.9") << 59.9 << "0:59";
        QTest::newRow("zero") << 0.0 << "0:00";
        // Values that are no usable time, whether negative, infinite or not a number, fall back to
        // 0:00.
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

    // One bar is taken through a whole session, from hidden through playing to closed. The steps
    // build on each other, so moving one changes what the later checks see.
    void theBarFollowsThePlayersItemAndDrivesIt()
    {
        MiniPlayerBar bar(*m_player);
        QVERIFY(bar.isHidden());
        // Nothing has played: no video surface yet (making one starts the
        // media framework, which the window's start must not wait for).
        QVERIFY(!bar.findChild<QWidget*>(QStringLiteral("video")));

        const QList<FileItem> list{playerTestItem(QStringLiteral("One.mp3")),
                                   playerTestItem(QStringLiteral("Two.mp3"))};
        // Playback starts at the second of two items, which makes it the last one and sets up the
        // check of the next button below.
        m_player->play(list, list[1]);
        QVERIFY(!bar.isHidden());
        // The probe has not answered yet, so the title is the file name without its extension and
        // the artist label stays hidden.
        QCOMPARE(child<ElidingLabel>(bar, "title")->fullText(), QStringLiteral("Two"));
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
        // Each click moves one step round the cycle off, all, one and back to off. Under repeat
        // all the queue wraps, which gives the last item a next one.
        repeat->click();
        QCOMPARE(repeat->toolTip(), QStringLiteral("Repeat All"));
        QVERIFY(next->isEnabled());
        repeat->click();
        QCOMPARE(repeat->toolTip(), QStringLiteral("Repeat One"));
        repeat->click();
        QCOMPARE(m_player->repeatMode(), PlayerService::RepeatMode::off);

        auto* playPause = child<QToolButton>(bar, "playPause");
        // This tooltip names what a click will do, so it says Pause while playing. The tooltips of
        // repeat and shuffle name the present state instead.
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
        // The answer is given under the number of the latest request, the one for Two.mp3. The bar
        // then replaces the file name with the tags, shows the video and enables the slider
        // without any further call.
        m_probe->answer(m_probe->last, md);
        QCOMPARE(child<ElidingLabel>(bar, "title")->fullText(), QStringLiteral("Second Song"));
        QCOMPARE(child<ElidingLabel>(bar, "artist")->fullText(), QStringLiteral("Someone"));
        QVERIFY(!child<QWidget>(bar, "video")->isHidden());
        QCOMPARE(child<QWidget>(bar, "video")->size(), QSize(300, 169));
        QVERIFY(child<QSlider>(bar, "scrubber")->isEnabled());
        // 200 seconds are 3 * 60 + 20.
        QCOMPARE(child<QLabel>(bar, "length")->text(), QStringLiteral("3:20"));
        // The fake clock does not run by itself. The new position reaches the label through tick,
        // and 75 seconds read as 1:15.
        m_backend->clock = 75;
        m_player->tick();
        QCOMPARE(child<QLabel>(bar, "elapsed")->text(), QStringLiteral("1:15"));

        // Closing ends playback as well as hiding the bar: the player has no current item
        // afterwards.
        child<QToolButton>(bar, "close")->click();
        QVERIFY(!m_player->current());
        QVERIFY(bar.isHidden());
    }

    // Rows: the room of the line and the widths the whole title and artist
    // need → the widths they get.
    void titleAndArtistShareTheLine_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("title");
        QTest::addColumn<int>("artist");
        QTest::addColumn<int>("titleGets");
        QTest::addColumn<int>("artistGets");
        // When both widths together fit the room, each gets what it needs. The next row shows that
        // an exact fit counts: 220 + 80 is 300.
        QTest::newRow("both fit") << 300 << 120 << 80 << 120 << 80;
        QTest::newRow("just fit") << 300 << 220 << 80 << 220 << 80;
        // When they do not fit but one needs no more than half, that one stays whole and the other
        // gets the rest: 300 - 80 leaves 220 for the title, and in the next row 300 - 90 leaves
        // 210 for the artist.
        QTest::newRow("long title, short artist") << 300 << 500 << 80 << 220 << 80;
        QTest::newRow("short title, long artist") << 300 << 90 << 500 << 90 << 210;
        // Both need more than half of 300, so each gets 150. With a room of 301 the odd pixel goes
        // to the title.
        QTest::newRow("both long: halves") << 300 << 500 << 400 << 150 << 150;
        QTest::newRow("both long, odd room") << 301 << 500 << 400 << 151 << 150;
        // A need of exactly half is the border between the two rules, and both give 150 and 150.
        QTest::newRow("artist needs exactly half") << 300 << 500 << 150 << 150 << 150;
        // An artist of no width takes nothing from the title, which gets the whole 300 though it
        // needs 500.
        QTest::newRow("no artist") << 300 << 500 << 0 << 300 << 0;
        // With no room, or a negative one, both widths are 0. A width below zero must never come
        // out.
        QTest::newRow("no room") << 0 << 50 << 50 << 0 << 0;
        QTest::newRow("less than none") << -6 << 50 << 50 << 0 << 0;
    }
    void titleAndArtistShareTheLine()
    {
        QFETCH(int, room);
        QFETCH(int, title);
        QFETCH(int, artist);
        QFETCH(int, titleGets);
        QFETCH(int, artistGets);
        // The pair holds the title's width first and the artist's second. No bar is needed to call
        // this, so the arithmetic is tested apart from fonts and layout.
        QCOMPARE(MiniPlayerBar::shareLine(room, title, artist), std::make_pair(titleGets, artistGets));
    }

    // In the bar, a long title leaves a short artist whole, and two long ones
    // both show a part of their text, each whole in its tooltip.
    void theBarShowsTitleAndArtist_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<bool>("titleCut");
        QTest::addColumn<bool>("artistCut");
        const QString longTitle =
            QStringLiteral("A Very Long Song Title Running Well Past the Width of the Player Bar (Extended Mix)");
        // The ampersand and the bold tags are there for the tooltip check, which must find them as
        // text and not as formatting.
        const QString longArtist = QStringLiteral("The Quietly Glowing Orchestra of Greater Yarmouth & <b>Friends</b>");
        QTest::newRow("short both") << QStringLiteral("Tide") << QStringLiteral("Harbour") << false << false;
        QTest::newRow("long title") << longTitle << QStringLiteral("Harbour") << true << false;
        QTest::newRow("long artist") << QStringLiteral("Tide") << longArtist << false << true;
        QTest::newRow("long both") << longTitle << longArtist << true << true;
    }
    void theBarShowsTitleAndArtist()
    {
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(bool, titleCut);
        QFETCH(bool, artistCut);
        MiniPlayerBar bar(*m_player);
        const FileItem song = playerTestItem(QStringLiteral("song.mp3"));
        m_player->play({song}, song);
        TrackMetadata md;
        md.isPlayable = true;
        md.title = title;
        md.artist = artist;
        md.duration = 245;
        m_probe->answer(m_probe->last, md);
        // The width is fixed at 560 because it decides which texts are cut; the height is the
        // bar's own wish.
        bar.resize(560, bar.sizeHint().height());
        bar.show();
        // The layout settles when the window is shown, so the cut flags and positions are read
        // only after it is exposed.
        QVERIFY(TestSupport::windowExposed(&bar));

        auto* titleLabel = child<ElidingLabel>(bar, "title");
        auto* artistLabel = child<ElidingLabel>(bar, "artist");
        QCOMPARE(titleLabel->isCut(), titleCut);
        QCOMPARE(artistLabel->isCut(), artistCut);
        // The least text to show is six characters or the whole text if that is shorter: Tide must
        // show all 4, a long title at least 6.
        for (ElidingLabel* l : {titleLabel, artistLabel}) {
            // Some of the text shows, not a lone ellipsis.
            QVERIFY2(l->text().size() >= std::min<qsizetype>(6, l->fullText().size()), qPrintable(l->text()));
            // QRect's right is the last column inside the rectangle, so it must be strictly less
            // than the parent's width for the label to lie within it.
            QVERIFY(l->geometry().right() < l->parentWidget()->width());
            // The whole text in the tooltip, as plain text.
            if (l->isCut()) {
                // A Qt tooltip takes text that looks like HTML as rich text. The full text must
                // therefore be present in escaped form, and the raw bold tag must be absent.
                QVERIFY(l->toolTip().contains(l->fullText().toHtmlEscaped()));
                QVERIFY(!l->toolTip().contains(QStringLiteral("<b>")));
            } else {
                QVERIFY(l->toolTip().isEmpty());
            }
        }
        // The title ends before the artist begins, so the two labels never overlap.
        QVERIFY(titleLabel->geometry().right() < artistLabel->geometry().left());
    }

    // The transport's buttons are reached with Tab, in the order shown, each
    // named for a screen reader, and pressed with Space.
    void theTransportTakesTheKeys()
    {
        MiniPlayerBar bar(*m_player);
        const QList<FileItem> songs{playerTestItem(QStringLiteral("One.mp3")),
                                    playerTestItem(QStringLiteral("Two.mp3"))};
        // The first of two songs plays, so next is enabled. Tab passes over a disabled button,
        // which would then be missing from the order below.
        m_player->play(songs, songs[0]);
        bar.show();
        // QApplication reports a focus widget only for an active window, so the window must be
        // active before Tab is sent.
        QApplication::setActiveWindow(&bar);
        QVERIFY(TestSupport::windowActive(&bar));
        QList<QToolButton*> reached;
        auto* first = child<QToolButton>(bar, "shuffle");
        first->setFocus(Qt::TabFocusReason);
        reached << first;
        // Starting on shuffle, five presses of Tab give six stops in all. A stop that is no tool
        // button becomes null and is listed as an empty name, so the comparison fails with the
        // lists shown instead of crashing.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << qobject_cast<QToolButton*>(QApplication::focusWidget());
        }
        QStringList names, spoken;
        for (QToolButton* b : reached) {
            names << (b ? b->objectName() : QString());
            spoken << (b ? b->accessibleName() : QString());
        }
        QCOMPARE(names, (QStringList{"shuffle", "previous", "playPause", "next", "repeat", "close"}));
        // The spoken names follow the state: Pause because a song plays, and Off for shuffle and
        // repeat.
        QCOMPARE(spoken, (QStringList{"Shuffle Off", "Previous", "Pause", "Next", "Repeat Off", "Close player"}));
        QVERIFY(m_player->isPlaying());
        // The key goes straight to the play button, since the focus has moved on to close by now.
        QTest::keyClick(child<QToolButton>(bar, "playPause"), Qt::Key_Space);
        QVERIFY(!m_player->isPlaying());
    }

    void playAllButtonsNeedAPlayableFile()
    {
        // The buttons' function reads this list by reference, so the list is declared before them
        // and outlives them. It starts with a document only, which leaves nothing to play.
        QList<FileItem> items{
            playerTestItem(QStringLiteral("a.pdf"), FileCategory::documents, QStringLiteral("com.adobe.pdf"))};
        PlayAllButtons buttons(*m_player, [&items] { return items; });
        auto* playAll = buttons.findChild<QPushButton*>(QStringLiteral("playAll"));
        auto* shuffle = buttons.findChild<QPushButton*>(QStringLiteral("shuffleAll"));
        QVERIFY(playAll && shuffle);
        QVERIFY(!playAll->isEnabled() && !shuffle->isEnabled());

        items.append(playerTestItem(QStringLiteral("b.mp3")));
        items.append(playerTestItem(QStringLiteral("c.mp3")));
        // Growing the list tells the buttons nothing; refresh makes them look at it again.
        buttons.refresh();
        QVERIFY(playAll->isEnabled() && shuffle->isEnabled());

        shuffle->click();
        QVERIFY(m_player->shuffle());
        // Three files are listed but two are queued, as the document is left out.
        QCOMPARE(m_player->queue().size(), 2);
        playAll->click();
        QVERIFY(!m_player->shuffle());
        // The optional distinguishes a stored false from a value never stored, so this proves that
        // Play All wrote the setting.
        QCOMPARE(m_defaults->boolValue(QStringLiteral("player.shuffle")), std::optional<bool>(false));
        // Index 1 is b.mp3, the first playable file after the document.
        QVERIFY(m_player->isCurrent(items[1]));
    }

    // "Play All" plays the page's list as it is shown, and a list sorted by
    // a date or a size shows files that key holds equal by name: the same
    // tracks in any order from the library show and play in one order.
    void playAllPlaysTheShownOrder_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ascending");
        // "name" or "name@day" or "name@day:seconds": when it was added,
        // counted from one date.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("played");
        // The column holds a plain int, so the keys are taken as ints here and turned back into
        // SortKey::Value by the test.
        const int date = SortKey::date, size = SortKey::size, name = SortKey::name;
        // The album is given out of order and all on one day, so only the tie break by name can
        // bring it into the order of tracks.
        const QStringList album{"03 Three.mp3@0", "01 One.mp3@0", "10 Ten.mp3@0", "02 Two.mp3@0"};
        const QStringList tracks{"01 One.mp3", "02 Two.mp3", "03 Three.mp3", "10 Ten.mp3"};
        QTest::newRow("an album of one date, newest first") << date << false << album << tracks;
        QTest::newRow("an album of one date, oldest first") << date << true << album << tracks;
        // The direction turns the days round but not the names within a day: newest first gives
        // b1, b2, a1, a2, and oldest first a1, a2, b1, b2.
        QTest::newRow("two albums, newest first")
            << date << false << QStringList{"b2.mp3@1", "a1.mp3@0", "b1.mp3@1", "a2.mp3@0"}
            << QStringList{"b1.mp3", "b2.mp3", "a1.mp3", "a2.mp3"};
        QTest::newRow("two albums, oldest first")
            << date << true << QStringList{"b2.mp3@1", "a1.mp3@0", "b1.mp3@1", "a2.mp3@0"}
            << QStringList{"a1.mp3", "a2.mp3", "b1.mp3", "b2.mp3"};
        // The document would sort first by name, yet the queue begins with 01 One.mp3.
        QTest::newRow("documents are passed over")
            << date << false << QStringList{"02 Two.mp3@0", "00 Notes.pdf@0", "01 One.mp3@0"}
            << QStringList{"01 One.mp3", "02 Two.mp3"};
        // Copied one after the other within a minute: a date as shown, so
        // the same order both ways; the next minute is newer.
        const QStringList copied{"10 Ten.mp3@0:41", "01 One.mp3@0:2", "03 Three.mp3@0:30", "02 Two.mp3@0:17"};
        QTest::newRow("an album copied in seconds, newest first") << date << false << copied << tracks;
        QTest::newRow("an album copied in seconds, oldest first") << date << true << copied << tracks;
        // Counted from 12:00:00, seconds 58 and 59 fall in 12:00 and second 61 in 12:01. So 03
        // comes first as the newest, and 01 and 02 follow by name although 02 was added later.
        QTest::newRow("a copy into the next minute, newest first")
            << date << false << QStringList{"02 Two.mp3@0:59", "01 One.mp3@0:58", "03 Three.mp3@0:61"}
            << QStringList{"03 Three.mp3", "01 One.mp3", "02 Two.mp3"};
        // The test gives every file a size of 1000, so the name alone decides.
        QTest::newRow("equal sizes") << size << false << album << tracks;
        // When the name is the sort key itself, it does follow the direction.
        QTest::newRow("by name, Z to A") << name << false << album
                                         << QStringList{"10 Ten.mp3", "03 Three.mp3", "02 Two.mp3", "01 One.mp3"};
    }
    void playAllPlaysTheShownOrder()
    {
        QFETCH(int, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, files);
        QFETCH(QStringList, played);
        // The base lies on a whole minute, so offsets of 0 to 59 seconds stay within the same
        // shown minute.
        const QDateTime day(QDate(2025, 6, 1), QTime(12, 0));
        QList<FileItem> items;
        for (const QString& file : files) {
            const QStringList parts = file.split(u'@');
            FileItem item = parts[0].endsWith(QStringLiteral(".pdf"))
                ? playerTestItem(parts[0], FileCategory::documents, QStringLiteral("com.adobe.pdf"))
                : playerTestItem(parts[0]);
            // For 10 Ten.mp3@0:41 this gives day 0 and 41 seconds. QList::value returns an empty
            // string for a part that is left out, which reads as 0, so the short forms need no
            // special case.
            const QStringList when = parts.value(1).split(u':');
            item.dateAdded = day.addDays(when.value(0).toInt()).addSecs(when.value(1).toInt());
            item.size = 1000;
            items << item;
        }
        BrowserState state;
        state.setSortKey(SortKey::Value(key));
        state.setSortAscending(ascending);
        // The buttons' function refers to the browser and the browser is built on the state, so
        // they are declared in this order and destroyed in reverse.
        FileBrowserView browser(state);
        PlayAllButtons buttons(*m_player, [&browser] { return browser.displayedItems(); });
        auto* playAll = buttons.findChild<QPushButton*>(QStringLiteral("playAll"));
        QVERIFY(playAll);
        // The library gives the files in an order of its own: each order, the same list.
        for (bool reversed : {false, true}) {
            // A copy is turned round so that the row's list stays as it was. A sort that merely
            // left equal files in the order given would pass one round and fail the other.
            QList<FileItem> given = items;
            if (reversed)
                std::reverse(given.begin(), given.end());
            browser.setItems(given);
            // The browser was empty when the buttons were made. Without a refresh they could still
            // be disabled, and click does nothing on a disabled button.
            buttons.refresh();
            playAll->click();
            QStringList queue, shown;
            for (const FileItem& item : m_player->queue())
                queue << item.name;
            // The browser also shows documents, so they are filtered out before its order is
            // compared with the queue's.
            for (const FileItem& item : browser.displayedItems())
                if (PlayerService::isPlayable(item))
                    shown << item.name;
            // Queue and page are each compared with the expected list, not only with each other,
            // so a mistake shared by both still fails.
            QCOMPARE(queue, played);
            QCOMPARE(shown, played);
            QVERIFY(m_player->isCurrent(m_player->queue().first()));
        }
    }
};

// The macro creates the QApplication that the widgets need. The include below it brings in the moc
// code, which a Q_OBJECT class defined in a .cpp requires.
QTEST_MAIN(MiniPlayerTest)
#include "tst_miniplayer.moc"
