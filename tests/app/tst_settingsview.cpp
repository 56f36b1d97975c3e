/*
 * Drives the settings window and its panes with Qt Test, in both directions: a stored value must
 * show in the controls, and a click must come back as a stored value. The fixture is remade around
 * each test, and the views and panes under test are locals built on its m_store and m_defaults.
 * The application's palette and font and the shared theme outlive a test, so init() applies the
 * theme again, and the test that changes the font puts it back. Functions ending in _data supply
 * the rows for the test of the same name.
 */
#include "app/AboutSettings.h"
#include "app/FolderSettings.h"
#include "app/GeneralSettings.h"
#include "app/SettingsView.h"

#include "core/library/LibraryStore.h"
#include "core/model/Brand.h"
#include "core/model/MenuBarVisibility.h"
#include "core/spotlight/LibraryScopes.h"
#include "features/menubardownloads/MenuBarDownloadsFeature.h"
#include "support/Contrast.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/ThemeFixtures.h"
#include "support/WindowFixture.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/VisualStylePicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
const QString extraKey = QStringLiteral("library.extraFolders");
const QString disabledKey = QStringLiteral("library.disabledDefaultFolders");
using TestSupport::paletteNow;

// Collects what the rows announce rather than the labels' text: the accessible name, which holds
// the path with the home folder shortened to "~". Each row must hold a QLabel named "path",
// because the result of findChild is used unchecked.
QStringList pathsShown(const FolderSettings& pane)
{
    QStringList out;
    for (QWidget* row : pane.extraRows())
        out << row->findChild<QLabel*>(QStringLiteral("path"))->accessibleName();
    return out;
}
} // namespace

// The settings window: its tabs, the appearance applied to the application,
// the tray switch and the library's folders, each bound to its setting.
class tst_SettingsView : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    QPalette m_platform;

private slots:
    // Qt Test calls this once, ahead of the first init(), so the palette is taken before
    // applyStored() has had a chance to change it. The later checks for "platform" compare against
    // this copy.
    void initTestCase() { m_platform = QApplication::palette(); }

    // Runs before each test and again before each data row. The theme is shared by the whole
    // process, so without the call below a dark palette left by one row would still be in force in
    // the next.
    void init()
    {
        makeWindow({.state = false});
        // The appearance follows these settings (nothing stored: system), as
        // the application's follows the standard ones.
        Theme::applyStored(*m_defaults);
    }

    // Runs after a failed test too, since QVERIFY and QCOMPARE merely return from the test
    // function. Views and panes are locals there, so they are destroyed before the fixture they
    // were built on is dropped.
    void cleanup() { dropWindow(); }

    void tabsInOrder()
    {
        SettingsView view(*m_store, *m_defaults);
        // The window is not shown in this test, so the layout has to be activated by hand before
        // its sizes mean anything.
        view.layout()->activate();
        // Fixed, never below 520 by 380, and as large as its content asks.
        QCOMPARE(view.minimumSize(), view.maximumSize());
        QCOMPARE(view.size(), view.minimumSize());
        // expandedTo() takes the larger width and the larger height, so getting the same size back
        // proves that both are big enough. 600 by 400 against 520 by 380 stays 600 by 400 and
        // passes; 500 by 400 would become 520 by 400 and fail.
        QVERIFY(view.size().expandedTo(SettingsView::smallestSize) == view.size());
        QVERIFY(view.size().expandedTo(view.layout()->sizeHint()) == view.size());
        // The window system adds the application's name once.
        QCOMPARE(view.windowTitle(), QStringLiteral("Settings"));
        QStringList titles;
        for (int i = 0; i < view.tabs()->count(); ++i) {
            titles << view.tabs()->tabText(i);
            QVERIFY(!view.tabs()->tabIcon(i).isNull());
        }
        // No features are installed here, so the window has just its own three tabs;
        // holdsAllItsTabs() covers the longer row, where the features' panes come between Folders
        // and About.
        QCOMPARE(titles, (QStringList{"General", "Folders", "About"}));
        // The accessors must return the tab pages themselves, in the order of the titles, and not
        // widgets nested inside the pages.
        QCOMPARE(view.tabs()->widget(0), view.general());
        QCOMPARE(view.tabs()->widget(1), view.folders());
        QCOMPARE(view.tabs()->widget(2), view.about());
        QVERIFY(view.general()->visualStylePicker());
    }

    // Every pane lies on the tab page's surface: none fills a ground of its
    // own, in light or in dark.
    void panesShareTheirSurface_data()
    {
        QTest::addColumn<ThemeStyle>("appearance");
        QTest::newRow("light") << ThemeStyle::light;
        QTest::newRow("dark") << ThemeStyle::dark;
    }
    void panesShareTheirSurface()
    {
        QFETCH(ThemeStyle, appearance);
        // Applied to the shared theme directly and not stored. The next init() undoes it by
        // applying the stored appearance again.
        Theme::shared().apply(appearance);
        SettingsView view(*m_store, *m_defaults);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, TestSupport::kDeadlineMs));
        QTabWidget* tabs = view.tabs();
        QStringList grounds;
        for (int i = 0; i < tabs->count(); ++i) {
            // A tab widget shows one page at a time, so each pane is made current, and its pending
            // events handled, before its pixels are read.
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            // In the pane's margin, clear of what it holds.
            const QWidget* pane = tabs->currentWidget();
            // A square of 2 by 2 pixels that starts 4 in from the right and bottom edges: in a
            // pane of 500 by 300 it covers x 496 to 497 and y 296 to 297. Content that reached
            // into that corner would spoil the reading.
            const QRect corner(pane->width() - 4, pane->height() - 4, 2, 2);
            grounds << TestSupport::groundColour(TestSupport::shownPixels(pane, corner)).name();
        }
        // Compares the panes with one another, by repeating the first colour once per tab. No
        // colour is fixed here, so the theme's shades can change without breaking the test.
        QCOMPARE(grounds, QStringList(tabs->count(), grounds.constFirst()));
    }

    // Every tab title shows whole, with no scroll arrows, and no pane needs
    // to scroll, at the default font and at a quarter larger.
    void holdsAllItsTabs_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("default font") << 1.0;
        QTest::newRow("font 1.25x") << 1.25;
    }
    void holdsAllItsTabs()
    {
        QFETCH(double, scale);
        // The features' panes (Shortcuts, Text Search, Clean Up) too.
        const std::unique_ptr<FeatureSet> features = FeatureList::install();
        // The services and the feature set come before the view, so the features' panes are there
        // when the tabs are built, and the set, declared first, outlives the view.
        features->makeServices();
        const QFont before = QApplication::font();
        // The font belongs to the whole application. The guard restores it on every way out,
        // including the early return of a failed check, so a larger font can't leak into later
        // tests.
        auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        // A font of 10 points becomes 12.5 in the second row. It is set before the view is built,
        // so the window's fixed size is worked out from the scaled font.
        font.setPointSizeF(before.pointSizeF() * scale);
        QApplication::setFont(font);

        SettingsView view(*m_store, *m_defaults);
        view.show();
        QVERIFY(TestSupport::windowExposed(&view));
        QTabWidget* tabs = view.tabs();
        QTabBar* bar = tabs->tabBar();
        // The shell's tabs and the features' panes, by their order.
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, (QStringList{"General", "Folders", "Shortcuts", "Text Search", "Clean Up", "About"}));
        QCOMPARE(view.minimumSize(), view.maximumSize());
        QVERIFY(tabs->rect().contains(bar->geometry()));
        // The bar is as wide as all its tabs ask for, so none is elided.
        QVERIFY2(bar->width() >= bar->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(bar->width()).arg(bar->sizeHint().width())));
        // QTabBar keeps its scroll arrows as child tool buttons even when they aren't needed, so
        // the check is on their visibility and not on their existence.
        for (QToolButton* arrow : bar->findChildren<QToolButton*>())
            QVERIFY2(!arrow->isVisible(), "the tab bar shows scroll arrows");
        for (int i = 0; i < tabs->count(); ++i) {
            const QString title = tabs->tabText(i);
            const QRect tab = bar->tabRect(i);
            // Two separate demands: the tab lies wholly within the bar, and it is strictly wider
            // than its title's text, which leaves some room around the words.
            QVERIFY2(bar->rect().contains(tab), qPrintable(title));
            QVERIFY2(tab.width() > bar->fontMetrics().horizontalAdvance(title), qPrintable(title));
        }
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QWidget* pane = tabs->widget(i);
            QTRY_VERIFY(pane->isVisible());
            // Delivers layout requests still in the queue, so the pane has its final size before
            // it is measured against its minimum hint.
            QCoreApplication::sendPostedEvents();
            const QString title = tabs->tabText(i);
            const QSize least = pane->minimumSizeHint();
            QVERIFY2(pane->width() >= least.width() && pane->height() >= least.height(),
                     qPrintable(QStringLiteral("%1: %2x%3 < %4x%5")
                                    .arg(title)
                                    .arg(pane->width())
                                    .arg(pane->height())
                                    .arg(least.width())
                                    .arg(least.height())));
            // A scroll bar whose maximum is 0 has nowhere to go, which means the content fits the
            // viewport's height.
            for (QScrollArea* scroll : pane->findChildren<QScrollArea*>())
                QVERIFY2(
                    scroll->verticalScrollBar()->maximum() == 0,
                    qPrintable(title + QStringLiteral(" scrolls by %1").arg(scroll->verticalScrollBar()->maximum())));
        }
    }

    // Key and modifiers travel as int columns and are cast back to their Qt types at the key
    // click.
    void escapeAndCtrlWClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }
    void escapeAndCtrlWClose()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        SettingsView view(*m_store, *m_defaults);
        view.show();
        // The window must be active first: QApplication::focusWidget() gives null when no window
        // of the application has the focus, and the key click needs a target.
        QVERIFY(TestSupport::windowActive(&view));
        // Puts the focus on a child, so the test shows that the keys close the window from inside
        // it and not just when the window itself receives them.
        view.tabs()->tabBar()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!view.isVisible());
    }

    // At launch and in the picker, only "light" and "dark" are themselves;
    // anything else stored, of any type, is system.
    void storedAppearance_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("palette");
        // An invalid QVariant stands for a missing setting. The last check of the test expects to
        // read an invalid one back, so showing the pane must not fill in a default.
        QTest::newRow("absent") << QVariant() << int(ThemeStyle::system) << "platform";
        QTest::newRow("light") << QVariant(QStringLiteral("light")) << int(ThemeStyle::light) << "light";
        QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << int(ThemeStyle::dark) << "dark";
        // Matching is case-sensitive, so "Dark" falls back to system.
        QTest::newRow("Dark, capitalised") << QVariant(QStringLiteral("Dark")) << int(ThemeStyle::system) << "platform";
        QTest::newRow("a Boolean") << QVariant(true) << int(ThemeStyle::system) << "platform";
        QTest::newRow("a number") << QVariant(qint64(2)) << int(ThemeStyle::system) << "platform";
        // QVariant turns a list of one text into that text, so a reader that merely called
        // toString() would take this for dark. The stored type has to be a string.
        QTest::newRow("a list") << QVariant(QStringList{"dark"}) << int(ThemeStyle::system) << "platform";
    }
    void storedAppearance()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, style);
        QFETCH(QString, palette);
        m_defaults->setValue(ThemeStyles::settingsKey, stored);
        // Takes the launch path by hand. The pane further down reads the same setting for itself,
        // and both must arrive at the same style.
        Theme::applyStored(*m_defaults);
        QCOMPARE(int(Theme::shared().style()), style);
        QCOMPARE(paletteNow(m_platform), palette);

        GeneralSettings pane(*m_defaults);
        QCOMPARE(int(pane.theme()), style);
        QVERIFY(pane.themeButton(ThemeStyle(style))->isChecked());
        QCOMPARE(m_defaults->value(ThemeStyles::settingsKey), stored); // showing it writes nothing
    }

    void choosingAnAppearanceAppliesItAtOnce()
    {
        GeneralSettings pane(*m_defaults);
        QStringList labels;
        for (ThemeStyle s : ThemeStyles::allCases())
            labels << pane.themeButton(s)->text();
        QCOMPARE(labels, (QStringList{"System", "Light", "Dark"}));

        // Nothing here calls applyStored() after a click, so the palette check proves that the
        // choice reaches the application without a restart.
        pane.themeButton(ThemeStyle::dark)->click();
        QCOMPARE(m_defaults->string(ThemeStyles::settingsKey), std::optional<QString>("dark"));
        QCOMPARE(paletteNow(m_platform), QStringLiteral("dark"));
        pane.themeButton(ThemeStyle::light)->click();
        QCOMPARE(paletteNow(m_platform), QStringLiteral("light"));
        pane.themeButton(ThemeStyle::system)->click();
        // Choosing System stores the word "system"; it doesn't remove the setting.
        QCOMPARE(m_defaults->string(ThemeStyles::settingsKey), std::optional<QString>("system"));
        QCOMPARE(paletteNow(m_platform), QStringLiteral("platform"));

        // A change stored elsewhere moves the picker and is applied too.
        m_defaults->setString(ThemeStyles::settingsKey, QStringLiteral("dark"));
        QCOMPARE(pane.theme(), ThemeStyle::dark);
        QVERIFY(pane.themeButton(ThemeStyle::dark)->isChecked());
        QCOMPARE(paletteNow(m_platform), QStringLiteral("dark"));
        // An unknown word arriving while the pane is open is treated as at launch: the picker goes
        // to System and the dark palette gives way to the platform's.
        m_defaults->setString(ThemeStyles::settingsKey, QStringLiteral("nonsense"));
        QCOMPARE(pane.theme(), ThemeStyle::system);
        QCOMPARE(paletteNow(m_platform), QStringLiteral("platform"));
    }

    // Only a real Boolean false hides the tray. The text "false" and the number 0 would both
    // convert to false through QVariant::toBool(), yet here they count as not set and leave the
    // switch on.
    void trayShownByDefaultAndFollowed_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("a text") << QVariant(QStringLiteral("false")) << true;
        QTest::newRow("a number") << QVariant(qint64(0)) << true;
    }
    void trayShownByDefaultAndFollowed()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, on);
        const QString key = QString::fromLatin1(MenuBarVisibility::settingsKey);
        m_defaults->setValue(key, stored);
        MenuBarVisibility tray(*m_defaults);
        // The switch is the tray feature's row of the General pane.
        const FeatureRegistry::Override features({std::make_shared<MenuBarDownloadsFeature>()});
        // Built while the override is in force, since the pane's tray row comes from the
        // registered feature. The override is declared earlier and so outlives the pane.
        GeneralSettings pane(*m_defaults);
        auto* traySwitch = pane.findChild<QCheckBox*>(QStringLiteral("menuBarSwitch"));
        QVERIFY(traySwitch);
        QCOMPARE(traySwitch->text(), QStringLiteral("Show downloads in the system tray"));
        QCOMPARE(traySwitch->isChecked(), on);
        // Showing a value of the wrong type must not rewrite it; it is replaced by a real Boolean
        // at the click below.
        QCOMPARE(m_defaults->value(key), stored);

        traySwitch->click();
        QCOMPARE(m_defaults->boolValue(key), std::optional<bool>(!on));
        QCOMPARE(tray.isInserted(), !on);
        // Goes the other way: the change is made through the tray object, and the open pane must
        // follow. Both were built on the same m_defaults.
        tray.set(on);
        QCOMPARE(traySwitch->isChecked(), on);
    }

    void standardFolderSwitches()
    {
        QList<QUrl> standard = LibraryScopes::defaultFolders();
        QVERIFY(standard.size() >= 6);
        const QString desktop = standard.first().toLocalFile();
        const QString stale = QStringLiteral("/no/longer/a/standard/folder");
        // Starts with one real folder switched off and one path that matches no standard folder,
        // so the stale entry can be followed through later writes.
        m_defaults->setStringArray(disabledKey, {desktop, stale});
        FolderSettings pane(*m_store, *m_defaults);
        QVERIFY(!pane.isDirty());
        // isHidden() is used because the pane itself isn't shown: isVisible() would be false for
        // any child and prove nothing.
        QVERIFY(pane.rescanButton()->isHidden());
        for (const QUrl& url : standard) {
            QCheckBox* s = pane.standardSwitch(url.toLocalFile());
            QVERIFY(s);
            QCOMPARE(s->text(), url.fileName());
            QCOMPARE(s->isChecked(), url.toLocalFile() != desktop);
        }

        // Every folder off stores all their paths; one back on drops only its own.
        for (const QUrl& url : standard)
            if (pane.standardSwitch(url.toLocalFile())->isChecked())
                pane.standardSwitch(url.toLocalFile())->click();
        // The expected list is the stale path, which has no switch but must survive the writes,
        // plus each standard folder. The desktop was off already and its switch was left alone,
        // since a click would have turned it back on.
        QStringList all{stale};
        for (const QUrl& url : standard)
            all << url.toLocalFile();
        all.sort();
        // Both lists are sorted before they are compared, so the order in which the paths are
        // stored is left open.
        QStringList stored = m_defaults->stringArray(disabledKey).value_or(QStringList());
        stored.sort();
        QCOMPARE(stored, all);
        QVERIFY(pane.isDirty());
        QVERIFY(!pane.rescanButton()->isHidden());

        pane.standardSwitch(desktop)->click();
        all.removeAll(desktop);
        stored = m_defaults->stringArray(disabledKey).value_or(QStringList());
        stored.sort();
        QCOMPARE(stored, all);

        // The library takes the change when it reloads from here.
        pane.rescanButton()->click();
        QVERIFY(!pane.isDirty());
        QVERIFY(pane.rescanButton()->isHidden());
        // The desktop is the one folder still on, so it is the whole scope. The scope changes at
        // once, while the loading it starts may go on.
        QCOMPARE(m_store->scopes().urls, QList<QUrl>{LibraryScopes::folderUrl(desktop)});
        // Waits for the load to end, so the fixture isn't taken down in the middle of it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isLoading(), TestSupport::kDeadlineMs);
    }

    void displayPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("inside home") << "/home/ann/Projects/a"
                                     << "~/Projects/a";
        // The home folder alone becomes "~", with no slash after it.
        QTest::newRow("home itself") << "/home/ann"
                                     << "~";
        QTest::newRow("outside") << "/srv/media"
                                 << "/srv/media";
        // "/home/anna/x" begins with the text "/home/ann", but the next character is "a" and not a
        // slash, so it isn't inside home and stays whole. A plain prefix test would have made it
        // "~a/x".
        QTest::newRow("a sibling that starts alike") << "/home/anna/x"
                                                     << "/home/anna/x";
        QTest::newRow("home further in") << "/mnt/home/ann/x"
                                         << "/mnt/home/ann/x";
    }
    void displayPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        // The home folder is passed in, so the rows don't depend on who runs the test.
        QCOMPARE(FolderSettings::displayPath(path, QStringLiteral("/home/ann")), shown);
    }

    void additionalFolders()
    {
        const QString gone = QDir::homePath() + QStringLiteral("/gone <b>folder</b>");
        const QString media = QStringLiteral("/srv/media");
        // The same folder is stored twice on purpose. Reading keeps both entries, each with its
        // own row; doubles are dropped when folders are picked, and removed together by the remove
        // button.
        m_defaults->setStringArray(extraKey, {gone, media, gone});
        FolderSettings pane(*m_store, *m_defaults);
        QCOMPARE(pathsShown(pane), (QStringList{"~/gone <b>folder</b>", media, "~/gone <b>folder</b>"}));
        for (QWidget* row : pane.extraRows())
            QCOMPARE(row->findChild<QLabel*>(QStringLiteral("path"))->textFormat(), Qt::PlainText);

        // A cancelled pick changes nothing.
        int asked = 0;
        // Replaces the folder dialog, which would otherwise wait for a user. nullopt means the
        // pick was cancelled, as distinct from a list of folders.
        pane.chooseFolders = [&asked](QWidget*) -> std::optional<QStringList> {
            ++asked;
            return std::nullopt;
        };
        pane.addButton()->click();
        QCOMPARE(asked, 1);
        QVERIFY(!pane.isDirty());
        QCOMPARE(m_defaults->stringArray(extraKey), std::optional(QStringList{gone, media, gone}));

        // Chosen folders come in pick order, each once; a pick of folders that
        // are all listed still stores and offers the rescan.
        pane.chooseFolders = [&](QWidget*) -> std::optional<QStringList> {
            // Of these four, media is listed already and the second "/b" repeats the first, so
            // "/b" and "/a" are appended, in that order. The older double entry is left as it is.
            return QStringList{"/b", media, "/a", "/b"};
        };
        pane.addFolder();
        QCOMPARE(pane.extra(), (QStringList{gone, media, gone, "/b", "/a"}));
        QCOMPARE(m_defaults->stringArray(extraKey), std::optional(pane.extra()));
        // Clears the dirty state, so that the check after the next pick shows that a pick which
        // adds nothing sets it again.
        pane.rescan();
        pane.chooseFolders = [&](QWidget*) -> std::optional<QStringList> { return QStringList{media}; };
        pane.addFolder();
        QCOMPARE(pane.extra(), (QStringList{gone, media, gone, "/b", "/a"}));
        QVERIFY(pane.isDirty());

        // The row's own button removes every equal entry (also a folder that
        // no longer exists).
        pane.extraRows().first()->findChild<QToolButton*>(QStringLiteral("remove"))->click();
        // One click on the first row took out both equal entries, and the rest kept their order.
        QCOMPARE(pane.extra(), (QStringList{media, "/b", "/a"}));
        QCOMPARE(m_defaults->stringArray(extraKey), std::optional(pane.extra()));
        QCOMPARE(pathsShown(pane), (QStringList{media, "/b", "/a"}));
        // Carries out deletions still pending from deleteLater(), which would otherwise wait for
        // an event loop. The pane must go on working once they are done.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pane.remove(QStringLiteral("/not/listed"));
        QCOMPARE(pane.extra(), (QStringList{media, "/b", "/a"}));
    }

    void extraFoldersOfTheWrongType()
    {
        // A single text isn't taken as a list of one, and a Boolean isn't taken as a list of
        // disabled folders. Both read as empty, so there are no extra rows and all the standard
        // switches are on.
        m_defaults->setString(extraKey, QStringLiteral("/srv/media"));
        m_defaults->setBool(disabledKey, true);
        FolderSettings pane(*m_store, *m_defaults);
        QVERIFY(pane.extra().isEmpty());
        QVERIFY(pane.disabled().isEmpty());
        QVERIFY(pane.extraRows().isEmpty());
        for (const QUrl& url : LibraryScopes::defaultFolders())
            QVERIFY(pane.standardSwitch(url.toLocalFile())->isChecked());
        // The path isn't in the list, which reads as empty, but removing it still writes: the text
        // of the wrong type is replaced by a proper empty array.
        pane.remove(QStringLiteral("/srv/media"));
        QCOMPARE(m_defaults->stringArray(extraKey), std::optional(QStringList()));
    }

    // The folder dialog takes several folders at once, with "Add".
    void folderDialogPicksSeveralFolders()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("one")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("two")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("three")));
        // The dialog is made without a parent, so the caller owns it. It is declared after the
        // temporary folder and therefore goes first.
        std::unique_ptr<QFileDialog> dialog(FolderSettings::makeFolderDialog(nullptr));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        // Qt's own dialog is required: a native one has no child widgets for the list to be found
        // among.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Add"));
        dialog->setDirectory(root.path());
        dialog->show();
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list);
        // QFileDialog::Directory by itself allows one folder. Picking several rests on the
        // selection mode of the inner list.
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        auto* model = qobject_cast<QFileSystemModel*>(list->model());
        QVERIFY(model);
        const QModelIndex one = model->index(root.filePath(QStringLiteral("one")));
        const QModelIndex three = model->index(root.filePath(QStringLiteral("three")));
        // QFileSystemModel reads folders in the background, so the rows get valid rectangles only
        // after a while; a click sent earlier would miss them.
        QTRY_VERIFY(list->visualRect(one).isValid() && list->visualRect(three).isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(one).center());
        // Ctrl adds to the selection where a plain click would replace it. Folder "two" is left
        // out, to show that the result is the selection and not everything in the folder.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(three).center());
        QSignalSpy chosen(dialog.get(), &QFileDialog::filesSelected);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QVERIFY(QMetaObject::invokeMethod(dialog.get(), "accept"));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QStringList picked = dialog->selectedFiles();
        picked.sort();
        QCOMPARE(picked, (QStringList{root.filePath("one"), root.filePath("three")}));
        // Both folders arrive in one signal. The spy was attached after the clicks, so it counts
        // what accepting the dialog sends.
        QCOMPARE(chosen.size(), 1);
    }

    void aboutVersionText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("numbered build") << "2.1.0"
                                        << "417"
                                        << "Version 2.1.0 (417)";
        QTest::newRow("no build number") << "0.1.0"
                                         << "0"
                                         << "Version 0.1.0";
        QTest::newRow("empty build number") << "0.1.0"
                                            << ""
                                            << "Version 0.1.0";
        // The build is left out when it is empty or exactly "0". "10" contains a zero but must
        // still be shown.
        QTest::newRow("build 10 is a number") << "1.0"
                                              << "10"
                                              << "Version 1.0 (10)";
        QTest::newRow("development build") << "dev"
                                           << "0"
                                           << "Version dev";
    }

    void aboutVersionText()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, text);
        QCOMPARE(AboutSettings::versionText(version, build), text);
    }

    void aboutPane()
    {
        AboutSettings about;
        QCOMPARE(about.versionLabel()->text(), AboutSettings::versionText(Brand::version(), Brand::build()));
        // This build carries no number of its own: no " (0)".
        if (Brand::build() == QLatin1String("0"))
            QCOMPARE(about.versionLabel()->text(), QStringLiteral("Version ") + Brand::version());
        QStringList texts;
        // The website link is the one label allowed markup, as its text holds an anchor. The
        // others must be plain text, so that nothing in them is read as HTML.
        for (QLabel* l : about.findChildren<QLabel*>())
            if (l != about.websiteLink()) {
                QCOMPARE(l->textFormat(), Qt::PlainText);
                texts << l->text();
            }
        QVERIFY(texts.contains(QStringLiteral("Selvane")));
        QVERIFY(texts.contains(QStringLiteral("Every file, beautifully found.")));
        QVERIFY(about.websiteLink()->text().contains(QStringLiteral(">Website</a>")));
    }
};

int main(int argc, char** argv)
{
    // No desktop portal: "system" keeps the platform's own palette.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // Created after the variable is set, because the connection to the session bus is looked up
    // from the environment once the application starts.
    QApplication app(argc, argv);
    tst_SettingsView t;
    // qExec() returns the number of failed tests, so the process exits with 0 only when they all
    // pass.
    return QTest::qExec(&t, argc, argv);
}
#include "tst_settingsview.moc"
