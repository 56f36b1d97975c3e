// What the clean-up feature adds to the application: its sidebar row and
// page, its settings pane among the others, and its self-check record.
#include "app/SettingsView.h"
#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/CleanUpFeature.h"
#include "features/cleanup/CleanUpFeatureView.h"
#include "features/cleanup/CleanUpSettingsView.h"
#include "features/cleanup/SmartCleanup.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/feature/FeatureRegistry.h"

#include <QCoro/QCoroTask>
#include <QTabWidget>
#include <QTest>

// Asks the clean-up feature for what it gives the application and compares the answers with fixed
// values. madeFeature builds a new feature for each call and the class has no fields, so no slot
// depends on another having run. The first two slots go from a list entry to the widget it leads
// to, on a window fixture; selfCheck runs the probe on its own engine and catches the printed
// lines; the last slot feeds hand-made cards straight to the line formatters.
class tst_CleanupFeature : public QObject {
    Q_OBJECT

    // The feature with its services made, as the application has it.
    static std::shared_ptr<CleanUpFeature> madeFeature()
    {
        auto feature = std::make_shared<CleanUpFeature>();
        feature->makeServices();
        return feature;
    }

private slots:
    void sidebarRowAndPage()
    {
        const QList<SidebarEntry> entries = madeFeature()->sidebarEntries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].item, SidebarItem::tool(QStringLiteral("cleanup")));
        QCOMPARE(entries[0].title, QStringLiteral("Clean Up"));
        QCOMPARE(entries[0].symbol, QStringLiteral("sparkles"));
        QCOMPARE(entries[0].tint, QColor::fromRgbF(0.92f, 0.38f, 0.62f));
        TestSupport::WindowFixture window;
        window.makeWindow({.search = true});
        // Held in a variable, unlike the temporary above, so the feature and its services outlive
        // the page: locals go in reverse order, page first, then feature, then window.
        const auto feature = madeFeature();
        std::unique_ptr<QWidget> page(feature->sidebarEntries()[0].makePage(window.pageContext(), nullptr));
        QVERIFY(qobject_cast<CleanUpFeatureView*>(page.get()));
    }

    // The Clean Up tab comes after the panes ordered before 50 and before About.
    void settingsPane()
    {
        const QList<SettingsPane> panes = madeFeature()->settingsPanes();
        QCOMPARE(panes.size(), 1);
        QCOMPARE(panes[0].order, 50);
        // Set before the view is built, because the expected tabs count on this feature being the
        // one that adds a pane.
        FeatureRegistry::Override features({madeFeature()});
        TestSupport::WindowFixture window;
        window.makeWindow({.state = false});
        LibraryStore& store = window.store();
        TestSupport::PrivateDefaults& defaults = window.defaults();
        SettingsView view(store, defaults);
        QStringList tabs;
        for (int i = 0; i < view.tabs()->count(); ++i)
            tabs << view.tabs()->tabText(i);
        QCOMPARE(tabs, QStringList({"General", "Folders", "Clean Up", "About"}));
        // Index 2 is the place of "Clean Up" in the list just compared, counting from 0.
        QVERIFY(qobject_cast<CleanUpSettingsView*>(view.tabs()->widget(2)));
    }

    // The probe prints a line per card and one on the automatic clean-up,
    // passes with the five cards, and leaves the published cards alone.
    void selfCheck()
    {
        TestSupport::WindowFixture window;
        QVERIFY(window.makeHome());
        window.makeWindow({.state = false});
        TestSupport::PrivateDefaults& defaults = window.defaults();
        SmartCleanup engine;
        engine.setDefaults(&defaults);
        QStringList lines;
        // The hook writes into lines by reference, so lines is declared first and outlives the
        // override.
        CoreHooks::Override printed(
            [&lines](CoreHooks& h) { h.printLine = [&lines](const QString& l) { lines << l; }; });
        // waitFor runs an event loop until the coroutine ends, so the printed lines are complete
        // when they are compared.
        QVERIFY(QCoro::waitFor(CleanUpFeature::selfCheck(engine, defaults, window.store())));
        const QString zero = ", " + Fmt::bytes(0) + " reclaimable";
        QCOMPARE(lines,
                 QStringList({"  cleanup cards:", "    installers             0 items" + zero,
                              "    screenshots            0 items" + zero, "    videos                 0 items" + zero,
                              "    downloads              0 items" + zero, "    apps                   0 items" + zero,
                              "  auto-cleanup (disabled=true) would move 0 files if enabled"}));
        // The probe counted five cards, yet the engine still has none and no scan time: the result
        // was reported without being published.
        QVERIFY(engine.cards().isEmpty());
        QVERIFY(!engine.lastScan());

        // This feature has had no makeServices call; its list of checks is available without it.
        const QList<SelfCheck::FeatureCheck> checks = CleanUpFeature().selfChecks();
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks[0].order, 6);
        QCOMPARE(checks[0].name, QStringLiteral("cleanup"));
    }

    void lines()
    {
        CleanupSuggestion apps{"apps", {}, {}, {}, {FileItem::fromPath("/h/Applications/A.AppImage")}};
        // The path names no real file, so the size is set by hand.
        apps.items[0].size = 1500;
        const QString line = CleanUpFeature::cardLine(apps);
        QCOMPARE(line, "    apps                   1 item, " + Fmt::bytes(1500) + " reclaimable");
        // Four spaces, a name field of 22 and one space make 27. "apps" holds no digit, so the
        // first 1 found is the count.
        QCOMPARE(line.indexOf(QLatin1Char('1')), 27); // column 28, counting from 1
        CleanupSuggestion many{"a-card-name-longer-than-22", {}, {}, {}, {}};
        many.items.fill(FileItem::fromPath("/h/x"), 1200);
        // The 26-letter name is cut to 22, which keeps the count in its column.
        QVERIFY(
            CleanUpFeature::cardLine(many).startsWith("    a-card-name-longer-tha " + Fmt::number(1200) + " items"));
        QCOMPARE(CleanUpFeature::autoLine(false, 1),
                 QStringLiteral("  auto-cleanup (disabled=false) would move 1 files if enabled"));
        // The count is in plain digits here, while cardLine groups 1200 through Fmt::number.
        QCOMPARE(CleanUpFeature::autoLine(true, 1200),
                 QStringLiteral("  auto-cleanup (disabled=true) would move 1200 files if enabled"));
    }
};

QTEST_MAIN(tst_CleanupFeature)
#include "tst_cleanupfeature.moc"
