// The Clean Up page and its cards, over a library of the test's own home and
// the shared clean-up engine.
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "features/cleanup/CleanUpFeatureView.h"
#include "features/cleanup/CleanupCardView.h"
#include "features/cleanup/CleanupResultBanner.h"
#include "features/cleanup/CleanupReviewSheet.h"
#include "features/cleanup/SmartCleanup.h"
#include "support/Await.h"
#include "support/Deadline.h"
#include "support/RecordingWorkspace.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "support/WindowFixture.h"
#include "ui/feature/PageWidth.h"
#include "ui/theme/DesignColors.h"
#include "ui/widgets/ProgressSpinner.h"
#include "ui/widgets/ThumbnailView.h"

#include <QAction>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using StoreTestSupport::Gate;

class tst_CleanupScreen : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    RecordingWorkspace m_workspace;
    Gate m_gate;
    bool m_started = false;
    int m_scans = 0;

    PageContext context() { return PageContext{*m_store, *m_state, *m_search}; }
    std::unique_ptr<SmartCleanup> m_engine;
    SmartCleanup& engine() { return *m_engine; }

    // A library that loads once the test opens the gate, not started yet, and
    // an engine that has not scanned: what a first visit finds.
    void freshLibrary()
    {
        if (m_engine)
            m_engine->setDefaults(nullptr);
        m_engine.reset();
        makeWindow({.probe =
                        [g = QPointer<Gate>(&m_gate)] {
                            return StoreTestSupport::answerWhenOpened(g, SpotlightHealth::disabled);
                        },
                    .search = true});
        m_started = false;
        m_scans = 0;
        m_engine = std::make_unique<SmartCleanup>();
        engine().setDefaults(m_defaults.get());
        connect(&engine(), &SmartCleanup::isScanningChanged, this, [this] {
            if (engine().isScanning())
                ++m_scans;
        });
    }

    // The library loaded and scanned once, as a first visit leaves it
    // (whichever test function ran before, if any): a page shown after this
    // keeps the cards it is given instead of scanning over them.
    void scannedOnce()
    {
        if (!m_started) {
            m_store->start();
            m_started = true;
            emit m_gate.opened();
        }
        QTRY_VERIFY(!m_store->isLoading());
        if (!engine().lastScan())
            TestSupport::await(engine().refresh(m_store.get()));
        QVERIFY(engine().lastScan());
    }

    FileItem file(const QString& relative, const QByteArray& contents = "data")
    {
        return *FileItem::fromDisk(TestSupport::writeFile(m_home->filePath(relative), contents));
    }
    static CleanupSuggestion card(const QString& id, int files)
    {
        CleanupSuggestion c{id, "Title " + id, "Detail of " + id, QStringLiteral("sparkles"), {}};
        for (int i = 0; i < files; ++i) {
            FileItem f = FileItem::fromPath(QStringLiteral("/nowhere/%1-%2.bin").arg(id).arg(i));
            f.size = 1000;
            c.items << f;
        }
        return c;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(makeHome());
        // A large download and an installer of an installed application.
        QFile big(TestSupport::writeFile(m_home->filePath("Downloads/backup.bin")));
        QVERIFY(big.open(QIODevice::ReadWrite));
        QVERIFY(big.resize(1'200'000'000)); // sparse
        big.close();
        file("Downloads/ZetaNotes-3.0.dmg", "dmg");
        file("Applications/ZetaNotes.AppImage", "ELF");
        file("Documents/notes.txt", "words");
        freshLibrary();
    }
    void cleanupTestCase()
    {
        engine().setDefaults(nullptr);
        m_engine.reset();
        dropWindow();
        m_home.reset();
    }
    void init() { m_workspace = RecordingWorkspace(); }

    // While the library loads no scan starts; when it has loaded, one scan
    // runs, with the placeholder while there are no cards yet.
    void firstVisitWaitsForTheLibrary()
    {
        freshLibrary();
        m_store->start();
        m_started = true;
        QVERIFY(m_store->isLoading());
        CleanUpFeatureView page(context(), engine(), m_workspace);
        page.resize(900, 700);
        page.show();
        QVERIFY(TestSupport::windowExposed(&page));
        QCOMPARE(m_scans, 0);
        QCOMPARE(page.subtitle(), QStringLiteral("Smart suggestions for reclaiming space."));
        QVERIFY(page.placeholder()->isHidden());

        bool placeholderWhileScanning = false;
        connect(&engine(), &SmartCleanup::isScanningChanged, &page, [&] {
            if (engine().isScanning())
                placeholderWhileScanning =
                    page.placeholder()->isVisible() && !page.rescanButton()->isEnabled() && page.spinner()->isVisible();
        });
        emit m_gate.opened();
        QTRY_VERIFY_WITH_TIMEOUT(engine().lastScan().has_value(), TestSupport::kDeadlineMs);
        QVERIFY(!m_store->isLoading());
        QCOMPARE(m_scans, 1);
        QVERIFY(placeholderWhileScanning);
        QVERIFY(page.placeholder()->isHidden());
        QVERIFY(page.rescanButton()->isEnabled());

        QStringList ids;
        for (CleanupCardView* v : page.cardViews())
            ids << v->card().id;
        QCOMPARE(ids, QStringList({"installers", "screenshots", "videos", "downloads", "apps"}));
        QCOMPARE(StoreTestSupport::names(engine().cards()[0].items), QStringList{"ZetaNotes-3.0.dmg"});
        QCOMPARE(StoreTestSupport::names(engine().cards()[3].items), QStringList{"backup.bin"});
        QCOMPARE(page.pageTotal(), qint64(1'200'000'000 + 3));
        QCOMPARE(page.subtitle(),
                 "Up to " + Fmt::byteBound(page.pageTotal())
                     + " could be reclaimed. Nothing is removed until you review it.");
    }

    // Coming back, or a library reload, keeps the cards of the earlier scan;
    // only "Rescan" scans again, and an open banner stays through it.
    void laterVisitsKeepTheCards()
    {
        scannedOnce();
        const int scans = m_scans;
        const auto scanned = engine().lastScan();
        CleanUpFeatureView page(context(), engine(), m_workspace);
        page.show();
        QVERIFY(TestSupport::windowExposed(&page));
        m_store->healthProbe = [] { return StoreTestSupport::answer(SpotlightHealth::disabled); };
        bool wasLoading = false;
        connect(m_store.get(), &LibraryStore::isLoadingChanged, &page, [&] { wasLoading |= m_store->isLoading(); });
        m_store->reload();
        QTRY_VERIFY_WITH_TIMEOUT(wasLoading && !m_store->isLoading(), TestSupport::kDeadlineMs);
        QTest::qWait(50);
        QCOMPARE(m_scans, scans);
        QCOMPARE(engine().lastScan(), scanned);
        QCOMPARE(page.cardViews().size(), 5);

        page.reviewDone(CleanupTrashResult{{QUrl::fromLocalFile("/x/a")}, {"/t/a"}, 10, 0});
        // The page as it is while the scan runs, seen when the scan starts: a
        // quick scan may be over before rescan() returns.
        bool busyWithCards = false;
        connect(&engine(), &SmartCleanup::isScanningChanged, &page, [&] {
            if (engine().isScanning())
                busyWithCards = !page.rescanButton()->isEnabled() && page.spinner()->isVisible()
                    && page.placeholder()->isHidden() && page.cardViews().size() == 5; // the cards stay meanwhile
        });
        page.rescan();
        QCOMPARE(m_scans, scans + 1); // it started at once
        QVERIFY(busyWithCards);
        QTRY_VERIFY_WITH_TIMEOUT(!engine().isScanning(), TestSupport::kDeadlineMs);
        QCOMPARE(m_scans, scans + 1);
        QVERIFY(page.rescanButton()->isEnabled());
        QVERIFY(page.spinner()->isHidden());
        QVERIFY(engine().lastScan() > scanned);
        QVERIFY(page.banner()->isVisible());
    }

    void subtitle_data()
    {
        QTest::addColumn<QList<int>>("files");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no scan yet") << QList<int>{} << "Smart suggestions for reclaiming space.";
        QTest::newRow("every card empty") << QList<int>{0, 0, 0} << "Nothing to reclaim.";
        QTest::newRow("one file") << QList<int>{0, 1}
                                  << "Up to 1 kB could be reclaimed. Nothing is removed until you review it.";
        QTest::newRow("many") << QList<int>{3, 0, 1500}
                              << "Up to " + Fmt::byteBound(1'503'000)
                + " could be reclaimed. Nothing is removed until you review it.";
    }
    void subtitle()
    {
        QFETCH(QList<int>, files);
        QFETCH(QString, expected);
        QList<CleanupSuggestion> cards;
        for (int n : files)
            cards << card(QStringLiteral("c%1").arg(cards.size()), n);
        QCOMPARE(CleanUpFeatureView::subtitle(cards), expected);
    }

    void cards_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("thumbnails");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("none") << 0 << "0 items" << 0 << "";
        QTest::newRow("one") << 1 << "1 item" << 1 << "1.0 kB";
        QTest::newRow("seven") << 7 << "7 items" << 5 << "7.0 kB";
    }
    void cards()
    {
        QFETCH(int, files);
        QFETCH(QString, count);
        QFETCH(int, thumbnails);
        QFETCH(QString, bytes);
        int reviews = 0;
        CleanupCardView view(card("videos", files), [&] { ++reviews; });
        view.resize(300, 260);
        view.show();
        QVERIFY(TestSupport::windowExposed(&view));
        QCOMPARE(view.countText(), count);
        QCOMPARE(view.bytesText(), bytes);
        QCOMPARE(view.previews().size(), thumbnails);
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("Title videos"));
        QCOMPARE(view.isDimmed(), files == 0);
        QCOMPARE(view.surfaceOpacity(), files == 0 ? 0.6 : 1.0);
        QCOMPARE(view.reviewButton()->isEnabled(), files > 0);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&view, &enter);
        QVERIFY(view.isHovering());
        QCOMPARE(view.modifier().highlighted, files > 0);
        view.reviewButton()->click();
        QCOMPARE(reviews, files > 0 ? 1 : 0);
        // The strip overlaps: each thumbnail starts before the last one ends.
        for (qsizetype i = 1; i < view.previews().size(); ++i)
            QCOMPARE(view.previews()[i]->parentWidget()->x() - view.previews()[i - 1]->parentWidget()->x(),
                     int(CleanupCardView::stripHeight - CleanupCardView::previewOverlap));
    }

    void tint_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("named");
        using N = DesignColors::Named;
        QTest::newRow("apps") << "apps" << int(N::purple);
        QTest::newRow("installers") << "installers" << int(N::blue);
        QTest::newRow("screenshots") << "screenshots" << int(N::blue);
        QTest::newRow("videos") << "videos" << int(N::indigo);
        QTest::newRow("downloads") << "downloads" << int(N::green);
        QTest::newRow("empty") << "" << int(N::orange);
    }
    void tint()
    {
        QFETCH(QString, id);
        QFETCH(int, named);
        QCOMPARE(CleanupCardView::tint(id), DesignColors::named(DesignColors::Named(named)));
    }

    // "Review…" opens the sheet; its outcome closes it and, for a move,
    // shows the banner and a toast; a cancel changes nothing else.
    void reviewAndResult()
    {
        scannedOnce();
        const FileItem a = file("Downloads/old-setup.pkg", "1234");
        SmartCleanup::Run run;
        run.cards = SmartCleanup::emptyCards(CleanupThresholds{});
        run.cards[0].items = {a};
        run.stamps.insert(a.path, FileStamp::of(a.path));
        engine().publish(run);
        CleanUpFeatureView page(context(), engine(), m_workspace);
        page.show();
        QVERIFY(TestSupport::windowExposed(&page));

        QSignalSpy toasts(m_state.get(), &AppState::toastChanged);
        page.cardViews()[0]->reviewButton()->click();
        QCOMPARE(page.reviewing(), std::optional<QString>("installers"));
        QPointer<CleanupReviewSheet> sheet = page.sheet();
        QVERIFY(sheet && sheet->isVisible());
        sheet->cancelButton()->click();
        QVERIFY(!page.reviewing());
        QTRY_VERIFY(!sheet);
        QCOMPARE(toasts.size(), 0);
        QVERIFY(page.banner()->isHidden());

        page.cardViews()[0]->reviewButton()->click();
        page.sheet()->trash();
        QTRY_VERIFY(!page.sheet());
        QVERIFY(!QFile::exists(a.path));
        QVERIFY(page.banner()->isVisible());
        QCOMPARE(page.banner()->headline(), "Moved 1 item (" + Fmt::bytes(4) + ") to the Trash");
        QCOMPARE(page.banner()->message(),
                 QStringLiteral("Changed your mind? Open the Trash, select the files and choose Restore."));
        QCOMPARE(m_state->toast()->message, QStringLiteral("Moved 1 item to the Trash"));
        QCOMPARE(m_state->toast()->symbol, QStringLiteral("trash"));
        // The card shrank without a rescan.
        QVERIFY(page.cardViews()[0]->card().items.isEmpty());
        QVERIFY(page.cardViews()[0]->isDimmed());
        // "Show in Trash" shows that very file where it landed.
        page.banner()->showInTrashButton()->click();
        QCOMPARE(m_workspace.revealed.size(), 1);
        QCOMPARE(m_workspace.revealed[0], QList<QUrl>{QUrl::fromLocalFile(page.lastResult()->landed[0])});

        // Some failed: the count follows the sentence.
        page.reviewDone(CleanupTrashResult{{QUrl::fromLocalFile("/x/a"), QUrl::fromLocalFile("/x/b")}, {}, 30, 2});
        QCOMPARE(page.banner()->headline(), "Moved 2 items (" + Fmt::bytes(30) + ") to the Trash");
        QVERIFY(page.banner()->message().endsWith(QStringLiteral("choose Restore. 2 item(s) couldn't be moved.")));
        // A cancel keeps the banner.
        page.reviewDone(std::nullopt);
        QCOMPARE(page.lastResult()->failed, 2);
        QVERIFY(page.banner()->isVisible());

        // Nothing moved: a warning, not a green "Moved 0 items".
        page.reviewDone(CleanupTrashResult{{}, {}, 0, 3});
        QVERIFY(page.banner()->isWarning());
        QCOMPARE(page.banner()->headline(), QStringLiteral("Nothing was moved to the Trash"));
        QVERIFY(page.banner()->message().startsWith(QStringLiteral("3 item(s) couldn't be moved.")));
        QVERIFY(page.banner()->showInTrashButton()->isHidden());
        QCOMPARE(m_state->toast()->message, QStringLiteral("Couldn't move 3 item(s) to the Trash"));
        QCOMPARE(m_state->toast()->symbol, QStringLiteral("exclamationmark.triangle.fill"));

        page.banner()->closeButton()->click();
        QVERIFY(page.banner()->isHidden());
        QVERIFY(!page.lastResult());
    }

    // A scroll bar only where the page scrolls: none while every card is in
    // sight, one as soon as they run past the bottom. At the page column's
    // least width, at the default font and a quarter larger, the cards go one
    // to a row and nothing is cut: the header's buttons, a card's size and
    // "Review…", the banner.
    void fitsItsRoom_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width"); // 0: the page column's least width
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("1400 x 900") << 1.0 << 1400 << 900 << false;
        QTest::newRow("1400 x 900 at 1.25x") << 1.25 << 1400 << 900 << false;
        QTest::newRow("1400 x 300") << 1.0 << 1400 << 300 << true;
        QTest::newRow("least width") << 1.0 << 0 << 900 << true;
        QTest::newRow("least width at 1.25x") << 1.25 << 0 << 900 << true;
    }
    void fitsItsRoom()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        scannedOnce();
        const QFont before = QApplication::font();
        auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        font.setPointSizeF(before.pointSizeF() * scale);
        QApplication::setFont(font);
        SmartCleanup::Run run;
        run.cards = SmartCleanup::emptyCards(CleanupThresholds{});
        for (int i = 0; i < 3; ++i) {
            FileItem f = FileItem::fromPath(QStringLiteral("/nowhere/big-%1.mov").arg(i));
            f.size = 250'000'000'000LL + i;
            run.cards[i].items << f;
        }
        engine().publish(run);
        CleanUpFeatureView page(context(), engine(), m_workspace);
        page.reviewDone(CleanupTrashResult{{QUrl::fromLocalFile("/x/a")}, {}, 123'456'789, 2});
        page.resize(width > 0 ? width : PageWidth::least(font), height);
        page.show();
        QVERIFY(TestSupport::windowExposed(&page));
        QCoreApplication::processEvents();
        QCOMPARE(page.scrollArea()->verticalScrollBar()->isVisible(), scrolls);
        QCOMPARE(page.width(), width > 0 ? width : PageWidth::least(font));
        if (width == 0)
            QCOMPARE(page.cardViews().first()->width(), page.cardViews().last()->width());
        // The subtitle takes two lines at most: beside the buttons where it
        // fits so, under them where it would not.
        QTRY_VERIFY2(page.subtitleLabel()->height() < 3 * page.subtitleLabel()->fontMetrics().lineSpacing(),
                     qPrintable(QString::number(page.subtitleLabel()->height())));
        const QStringList faults = TestSupport::layoutFaults(&page) + TestSupport::textFitFaults(&page);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // "Rules…" runs the window's Settings command.
    void rulesOpenTheSettings()
    {
        QMainWindow window;
        auto* settings = new QAction(QStringLiteral("Settings…"), &window);
        settings->setMenuRole(QAction::PreferencesRole);
        int opened = 0;
        connect(settings, &QAction::triggered, this, [&] { ++opened; });
        auto* page = new CleanUpFeatureView(context(), engine(), m_workspace);
        window.setCentralWidget(page);
        page->rulesButton()->click();
        QCOMPARE(opened, 1);
    }

    // A scan sees Downloads as it is: a file listed while it was being
    // written (a download tool writes in place) counts at the size it has
    // now, not the one it was listed at.
    void aScanSeesDownloadsAsTheyAre()
    {
        m_store->start();
        emit m_gate.opened();
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isLoading(), TestSupport::kDeadlineMs);
        const QString path = TestSupport::writeFile(m_home->filePath("Downloads/movie.mkv"), "start");
        m_store->refreshDownloads();
        const auto listedSize = [&]() -> qint64 {
            for (const FileItem& i : m_store->downloads())
                if (i.path == path)
                    return i.size;
            return -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(listedSize(), qint64(5), TestSupport::kDeadlineMs);
        QFile grown(path);
        QVERIFY(grown.open(QIODevice::ReadWrite));
        QVERIFY(grown.resize(1'100'000'000)); // sparse
        grown.close();

        SmartCleanup scan;
        scan.setDefaults(m_defaults.get());
        QCoro::waitFor(scan.refresh(m_store.get()));
        QVERIFY(StoreTestSupport::names(scan.cards()[3].items).contains("movie.mkv"));
        QCOMPARE(scan.reason("downloads", *FileItem::fromDisk(path)), std::optional<QString>("Large file"));
        QCOMPARE(listedSize(), qint64(1'100'000'000));
        QVERIFY(QFile::remove(path));
    }
};

QTEST_MAIN(tst_CleanupScreen)
#include "tst_cleanupscreen.moc"
