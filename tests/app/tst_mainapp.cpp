#include "app/MainApp.h"
#include "app/SettingsView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "features/intents/IntentsFeature.h"
#include "features/quicksearch/QuickSearchFeature.h"
#include "features/quicksearch/QuickSearchService.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/MediaPlaying.h"

#include "app/GeneralSettings.h"
#include "app/SidebarView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "platform/workspace/CaretBlinkTimeout.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/CategoryCard.h"
#include "ui/widgets/VisualStylePicker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleHints>
#include <QtTest>

Q_DECLARE_METATYPE(MainApp::LibraryStart)

// The application object: its window, its start task and its lifetime.
class tst_MainApp : public QObject {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        m_features = FeatureList::install();
        m_features->makeServices();
    }

    void caretStopsBlinkingWithoutInput()
    {
        // A focused text field blinks on a timer: left alone, it stops, so
        // that the idle application sleeps; a key brings the blinking back.
        const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        QVERIFY(flashTime > 0);
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        window.activateWindow();
        field->setFocus();
        QVERIFY(TestSupport::windowActive(&window));
        {
            CaretBlinkTimeout timeout(100);
            QTRY_VERIFY(timeout.isStopped());
            QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
            QTest::keyClick(field, Qt::Key_A);
            QVERIFY(!timeout.isStopped());
            QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), flashTime);
            QCOMPARE(field->text(), QStringLiteral("a"));
            QTRY_VERIFY(timeout.isStopped());
        }
        // Gone, it leaves the application's own flash time.
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), flashTime);
    }

    void mainWindowLooksAsExpected()
    {
        MainApp app;
        QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Selvane"));
        QCOMPARE(app.mainWindow()->size(), QSize(1180, 760));
        QCOMPARE(app.mainWindow()->objectName(), QStringLiteral("main"));
        QStringList menus;
        for (QAction* a : app.mainWindow()->menuBar()->actions())
            menus << a->text().remove('&');
        QCOMPARE(menus, (QStringList{"File", "Go", "View"}));
    }

    void theStylePickerReThemesTheOpenWindows()
    {
        MainApp app;
        app.showMainWindow();
        app.showSettings();
        VisualStylePicker* picker = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<SettingsView*>(w))
                picker = w->findChild<VisualStylePicker*>();
        QVERIFY(picker);
        // In the General pane, right after the appearance choice.
        auto* form = qobject_cast<QFormLayout*>(picker->parentWidget()->layout());
        QVERIFY(form);
        int row = -1;
        QFormLayout::ItemRole role;
        form->getWidgetPosition(picker, &row, &role);
        QVERIFY(row >= 1);
        auto* general = picker->window()->findChild<GeneralSettings*>();
        QVERIFY(general);
        QCOMPARE(form->itemAt(row - 1, QFormLayout::FieldRole)->widget(), general->themePicker());

        auto* sidebar = app.mainWindow()->findChild<SidebarView*>();
        QVERIFY(sidebar);
        QCOMPARE(DesignTokensRoot::design(sidebar).style, VisualStyle::playful);
        picker->choose(VisualStyle::minimal);
        QCOMPARE(UserDefaults::standard().string(VisualStyles::settingsKey), std::optional<QString>("minimal"));
        QCOMPARE(DesignTokensRoot::design(sidebar).style, VisualStyle::minimal);
        QCOMPARE(DesignTokensRoot::design(picker).style, VisualStyle::minimal);
        picker->choose(VisualStyle::playful);
        QCOMPARE(DesignTokensRoot::design(sidebar).style, VisualStyle::playful);
        picker->window()->close();
    }

    // A settings write that fails (a folder that cannot be made, a full or
    // read-only disk) is told in the window, not only in the log.
    void aFailedSettingsWriteIsToldInTheWindow()
    {
        MainApp app;
        UserDefaults& defaults = UserDefaults::standard();
        defaults.flush();
        const QString folder = QFileInfo(UserDefaults::standardFilePath()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto restore = qScopeGuard([&] {
            QFile::remove(folder);
            QDir().mkpath(folder);
            defaults.setString(QStringLiteral("test.written"), QStringLiteral("again"));
            defaults.flush();
        });

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Settings: could not save the settings")));
        defaults.setString(QStringLiteral("test.written"), QStringLiteral("lost?"));
        QTRY_VERIFY(app.appState().toast().has_value());
        QCOMPARE(app.appState().toast()->message, QStringLiteral("Couldn\u2019t save your settings"));
        // Kept in memory meanwhile.
        QCOMPARE(defaults.string(QStringLiteral("test.written")), QStringLiteral("lost?"));
    }

    void ctrlCommaOpensTheSettings()
    {
        MainApp app;
        app.showMainWindow();
        QVERIFY(TestSupport::windowActive(app.mainWindow()));
        auto settingsWindow = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<SettingsView*>(w) && w->isVisible())
                    return w;
            return static_cast<QWidget*>(nullptr);
        };
        QVERIFY(!settingsWindow());
        QTest::keyClick(app.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(settingsWindow());
        // Fixed-size, centred on the main window's screen.
        QWidget* settings = settingsWindow();
        QCOMPARE(settings->minimumSize(), settings->maximumSize());
        QVERIFY(settings->size().expandedTo(SettingsView::smallestSize) == settings->size());
        const QPoint centre = app.mainWindow()->screen()->availableGeometry().center();
        // (within the window frame's margins)
        const QSize frame = settings->frameGeometry().size() - settings->size();
        const QPoint off = settings->geometry().center() - centre;
        QVERIFY2(qAbs(off.x()) <= frame.width() && qAbs(off.y()) <= frame.height(),
                 qPrintable(QStringLiteral("off the centre by %1,%2").arg(off.x()).arg(off.y())));
        settingsWindow()->close();
    }

    void startTaskRunsOnEveryShowButLoadsOnce()
    {
        MainApp app;
        int probes = 0;
        app.store().healthProbe = [&probes]() -> QCoro::Task<SpotlightHealth> {
            ++probes;
            co_return SpotlightHealth::disabled;
        };
        // A search asked for from outside before the window existed runs once
        // the start task registers the library.
        auto* intents = dynamic_cast<IntentsFeature*>(FeatureRegistry::find(QStringLiteral("intents")));
        QVERIFY(intents);
        intents->setPendingSearch(QStringLiteral("  pdfs  "));

        app.showMainWindow();
        QTRY_COMPARE(probes, 1);
        QVERIFY(FeatureRegistry::provider<MediaPlaying>());
        // The quick search follows the window's search.
        auto* quickSearch = static_cast<QuickSearchFeature*>(FeatureRegistry::find(QStringLiteral("quick-search")));
        QVERIFY(quickSearch && quickSearch->quickSearch());
        QCOMPARE(quickSearch->quickSearch()->search(), &app.search());
        QCOMPARE(intents->library(), &app.store());
        QCOMPARE(intents->appState(), &app.appState());
        QVERIFY(!intents->pendingSearch());
        QCOMPARE(app.appState().selection(), std::optional<SidebarItem>(SidebarItem::search()));
        QCOMPARE(app.appState().searchFilter().extensions, QStringList{"pdf"});
        QTRY_VERIFY_WITH_TIMEOUT(!app.store().isLoading(), TestSupport::kDeadlineMs);

        // Closing the window keeps the application; showing it again runs the
        // start task again without a second library load.
        app.mainWindow()->close();
        QVERIFY(!app.mainWindow()->isVisible());
        QCoreApplication::processEvents();
        app.showMainWindow();
        QVERIFY(app.mainWindow()->isVisible());
        QTest::qWait(200);
        QCOMPARE(probes, 1);
    }

    void theLibraryEndsCompleteWhenItStartsBeforeTheWindow_data()
    {
        QTest::addColumn<MainApp::LibraryStart>("start");
        QTest::newRow("before the window") << MainApp::LibraryStart::beforeWindow;
        QTest::newRow("with the window") << MainApp::LibraryStart::withWindow;
    }

    // Started as the application is made, the library gathers while the
    // window is built, and the window's views (built on a loading store) end
    // showing the complete library, as when it starts with the window.
    void theLibraryEndsCompleteWhenItStartsBeforeTheWindow()
    {
        QFETCH(MainApp::LibraryStart, start);
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        const auto write = [&home](const char* relative, qsizetype bytes) {
            TestSupport::writeFile(home.filePath(QLatin1String(relative)), QByteArray(bytes, 'x'));
        };
        write("Desktop/Screenshot from 2024-03-02 10-00-00.png", 500);
        write("Pictures/photo.png", 70);
        write("Pictures/2024/trip/beach.jpg", 30);
        write("Videos/clip.mp4", 400);
        write("Music/song.mp3", 300);
        write("Documents/report.pdf", 250);
        write("Documents/notes.txt", 5);
        write("Downloads/archive.zip", 120);
        write("Downloads/setup.deb", 80);
        // Outside every library folder, and hidden inside one.
        write("Elsewhere/other.png", 9);
        write("Pictures/.cache/hidden.png", 9);

        MainApp app(start);
        // Started or not; an index that already knows the folders may have
        // answered within the start.
        const bool started = app.store().isLoading() || app.store().revision() > 0;
        QCOMPARE(started, start == MainApp::LibraryStart::beforeWindow);
        // Thumbnails give way to the first gather until it ends.
        QCOMPARE(ThumbnailGenerator::shared().isHeldBack(), !started || app.store().isLoading());
        app.showMainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!app.store().isLoading() && app.store().collections().size() == 8,
                                 TestSupport::kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(!ThumbnailGenerator::shared().isHeldBack(), TestSupport::kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(app.store().recentsLoaded(), TestSupport::kDeadlineMs);
        QCOMPARE(app.store().dataSource(), LibraryStore::DataSource::spotlight);

        struct Expect {
            FileCategory category;
            QStringList names;
            qint64 bytes;
        };
        const Expect expected[] = {
            {FileCategory::images, {"Screenshot from 2024-03-02 10-00-00.png", "beach.jpg", "photo.png"}, 600},
            {FileCategory::videos, {"clip.mp4"}, 400},
            {FileCategory::music, {"song.mp3"}, 300},
            {FileCategory::documents, {"notes.txt", "report.pdf"}, 255},
            {FileCategory::archives, {"archive.zip"}, 120},
            {FileCategory::apps, {}, 0},
            {FileCategory::screenshots, {"Screenshot from 2024-03-02 10-00-00.png"}, 500},
            {FileCategory::installers, {"setup.deb"}, 80},
        };
        const auto sortedNames = [](const QList<FileItem>& items) {
            QStringList names;
            for (const FileItem& item : items)
                names << item.name;
            names.sort();
            return names;
        };
        QSet<QString> categorised;
        for (const Expect& e : expected) {
            const QString what = e.category.rawValue();
            const LibraryCollection collection = app.store().collections().value(e.category);
            QVERIFY2(collection.isLoaded, qPrintable(what));
            QCOMPARE(sortedNames(collection.items), e.names);
            QCOMPARE(collection.totalCount, e.names.size());
            QCOMPARE(collection.totalBytes, e.bytes);
            for (const QString& name : e.names)
                categorised.insert(name);
        }
        // Every file a category takes is new, so every one is recent.
        QStringList recent(categorised.begin(), categorised.end());
        recent.sort();
        QCOMPARE(sortedNames(app.store().recents()), recent);

        // The home page's cards, made while the library loaded (or before it
        // started), show what it holds.
        const QList<CategoryCard*> cards = app.mainWindow()->findChildren<CategoryCard*>();
        QVERIFY(!cards.isEmpty());
        for (const CategoryCard* card : cards) {
            const LibraryCollection collection = app.store().collections().value(card->category());
            QCOMPARE(card->collection().totalCount, collection.totalCount);
            QCOMPARE(card->collection().totalBytes, collection.totalBytes);
        }
        QVERIFY(app.store().checkConsistency().isEmpty());
    }

    void quittingDuringTheFirstGatherDoesNotHang_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("before the window is shown") << false;
        QTest::newRow("with the window shown") << true;
    }

    // The application goes while the library it started before its window
    // still gathers a home of a few thousand folders: the store's queries
    // and work are stopped and waited for, which returns, and the library's
    // work group is left with nothing running.
    void quittingDuringTheFirstGatherDoesNotHang()
    {
        QFETCH(bool, shown);
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        for (int folder = 0; folder < 3000; ++folder)
            for (int file = 0; file < 4; ++file)
                TestSupport::writeFile(
                    home.filePath(
                        QStringLiteral("Documents/f%1/g%2/note-%3.txt").arg(folder / 100).arg(folder).arg(file)),
                    "x");

        auto app = std::make_unique<MainApp>(MainApp::LibraryStart::beforeWindow);
        if (shown)
            app->showMainWindow();
        // No answer has reached the store yet: its answers come through the
        // event loop, which has not run.
        QVERIFY(app->store().isLoading());
        QElapsedTimer quitting;
        quitting.start();
        app.reset();
        // Only a hang fails: the end of the store waits for its running work.
        QVERIFY2(quitting.elapsed() < TestSupport::kDeadlineMs, qPrintable(QString::number(quitting.elapsed())));
        // The event loop turns on without the gone store's answers.
        QTest::qWait(100);
    }
};

QTEST_MAIN(tst_MainApp)
#include "tst_mainapp.moc"
