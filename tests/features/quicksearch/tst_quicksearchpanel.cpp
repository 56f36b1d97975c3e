#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "core/services/QuickLookController.h"
#include "features/quicksearch/QuickSearchModel.h"
#include "features/quicksearch/QuickSearchPanel.h"
#include "features/quicksearch/QuickSearchPanelController.h"
#include "features/quicksearch/QuickSearchRow.h"
#include "features/quicksearch/QuickSearchView.h"
#include "platform/quicklook/PreviewPanel.h"
#include "platform/workspace/Workspace.h"
#include "support/Contrast.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace std::chrono_literals;

namespace {

class FakeWorkspace : public Workspace {
public:
    QList<QUrl> opened;
    QList<QList<QUrl>> revealed;
    QStringList copied;
    QSet<QString> unopenable;
    bool fileManager = true;
    void open(const QUrl& url) override { opened.append(url); }
    void openFile(const QString& path, QObject* context, std::function<void(OpenStatus)> done) override
    {
        if (unopenable.contains(path))
            return done(OpenStatus::noApplication);
        Workspace::openFile(path, context, std::move(done));
    }
    void reveal(const QList<QUrl>& urls) override { revealed.append(urls); }
    void reveal(const QList<QUrl>& urls, QObject*, std::function<void(RevealStatus)> done) override
    {
        revealed.append(urls);
        done(fileManager ? RevealStatus::shown : RevealStatus::noFileManager);
    }
    void copyText(const QString& text) override { copied.append(text); }
    bool prepareTrash() override { return false; }
    TrashOutcome moveToTrash(const QString&) override { return {false, {}, {}}; }
};

FileItem item(const QString& name, int daysAgo, const QString& folder = QStringLiteral("/data"))
{
    FileItem f;
    f.path = folder + QLatin1Char('/') + name;
    f.name = name;
    f.size = 1000;
    f.modified = QDateTime::currentDateTime().addDays(-daysAgo);
    return f;
}

QStringList names(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& f : items)
        out << f.name;
    return out;
}

} // namespace

// The quick search panel: the model's ranking, highlight and debounced search,
// the panel's place on a screen, and the controller's keys.
class tst_QuickSearchPanel : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    QString home(const QString& rel) const { return m_home->path() + QLatin1Char('/') + rel; }

private slots:
    void initTestCase()
    {
        // A home of our own, so that the library walk sees only the files made here.
        QVERIFY(makeHome());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home(dir)));
        TestSupport::writeFile(home("Documents/budget-2024.txt"), "numbers");
        TestSupport::writeFile(home("Documents/old budget.txt"), "numbers");
        TestSupport::writeFile(home("Documents/holiday.txt"), "sun");
        makeWindow({.state = false});
        QVERIFY(StoreTestSupport::load(*m_store));
    }

    void cleanupTestCase() { dropWindow(); }

    void rank_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("order");
        // Input order: summary (newest), old-report, Report, report-b (oldest).
        QTest::newRow("prefix, then inside, then none")
            << "rep" << QStringList{"Report.pdf", "report-b.pdf", "old-report.txt", "summary.doc"};
        QTest::newRow("upper-case text") << "REP"
                                         << QStringList{"Report.pdf", "report-b.pdf", "old-report.txt", "summary.doc"};
        QTest::newRow("padded text") << "  rep\t"
                                     << QStringList{"Report.pdf", "report-b.pdf", "old-report.txt", "summary.doc"};
        QTest::newRow("empty: newest first")
            << "" << QStringList{"summary.doc", "old-report.txt", "Report.pdf", "report-b.pdf"};
    }
    void rank()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, order);
        const QList<FileItem> items = {item(QStringLiteral("summary.doc"), 1),
                                       item(QStringLiteral("old-report.txt"), 2), item(QStringLiteral("Report.pdf"), 3),
                                       item(QStringLiteral("report-b.pdf"), 4)};
        QCOMPARE(names(QuickSearchModel::rank(items, text)), order);
    }

    void moveStopsAtTheEnds()
    {
        QuickSearchModel model(*m_store);
        model.move(1);
        QVERIFY(!model.isNavigating()); // nothing listed: nothing moves
        QVERIFY(!model.selectedItem());
        model.setResults({item(QStringLiteral("a"), 1), item(QStringLiteral("b"), 2), item(QStringLiteral("c"), 3)});
        model.move(-1);
        QCOMPARE(model.selectedIndex(), 0);
        QVERIFY(model.isNavigating());
        model.move(1);
        model.move(1);
        model.move(1);
        QCOMPARE(model.selectedIndex(), 2);
        QCOMPARE(model.selectedItem()->name, QStringLiteral("c"));
        model.prepareForShow();
        QVERIFY(!model.isNavigating());
    }

    // Typing within the pause asks the library once, for the last phrase; a
    // trailing space parses to the same filter and asks nothing.
    void debounce()
    {
        QuickSearchModel model(*m_store);
        model.setSearchPause(40ms);
        int started = 0;
        connect(model.session(), &SearchSession::isSearchingChanged, this, [&] {
            if (model.session()->isSearching())
                ++started;
        });
        QSignalSpy finished(&model, &QuickSearchModel::searchFinished);
        model.setQuery(QStringLiteral("bud"));
        model.setQuery(QStringLiteral("budg"));
        model.setQuery(QStringLiteral("budget"));
        QCOMPARE(started, 0);
        QVERIFY(finished.wait(TestSupport::kDeadlineMs));
        QCOMPARE(started, 1);
        QCOMPARE(model.session()->filter().text, QStringLiteral("budget"));
        QCOMPARE(names(model.results()), (QStringList{"budget-2024.txt", "old budget.txt"}));
        QVERIFY(!model.isSearching());

        QSignalSpy filter(&model, &QuickSearchModel::filterChanged);
        model.setQuery(QStringLiteral("budget "));
        QCOMPARE(filter.count(), 0);
        QTest::qWait(120);
        QCOMPARE(started, 1);

        // Nothing typed: the newest files, without a search.
        model.setQuery(QStringLiteral("   "));
        QVERIFY(finished.wait(TestSupport::kDeadlineMs));
        QCOMPARE(started, 1);
        QCOMPARE(model.results(), m_store->recents().mid(0, QuickSearchModel::recentFiles));
    }

    // The recent files that come back after a query are laid out as whole as
    // they were before it: the list does not scroll sideways, and each row,
    // its date and size included, is drawn inside the list's view.
    void recentsComeBackWholeAfterAQuery()
    {
        TestSupport::WindowFixture fixture;
        QVERIFY(fixture.makeHome());
        // Two files the query finds, fewer than fill the list, and more recent
        // files than it shows at once.
        QStringList files{QStringLiteral("lease-agreement.pdf"), QStringLiteral("release notes.txt")};
        for (int i = 0; i < QuickSearchModel::recentFiles; ++i)
            files << QStringLiteral("note-%1.txt").arg(i);
        for (const QString& name : std::as_const(files))
            TestSupport::writeFile(fixture.home().filePath(QStringLiteral("Documents/") + name), "text");
        fixture.makeWindow({.state = false});
        QVERIFY(StoreTestSupport::load(fixture.store()));

        QuickSearchPanelController controller(fixture.store(), nullptr, nullptr, [] {});
        controller.model().setSearchPause(10ms);
        controller.show();
        QVERIFY(TestSupport::windowActive(controller.panel()));
        QTRY_COMPARE(int(controller.model().results().size()), QuickSearchModel::recentFiles);
        QWindow* window = controller.panel()->windowHandle();
        for (const char key : {'l', 'e', 'a', 's', 'e'})
            QTest::keyClick(window, key);
        QTRY_COMPARE(int(controller.model().results().size()), 2);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        QTRY_COMPARE(int(controller.model().results().size()), QuickSearchModel::recentFiles);
        QVERIFY(controller.view()->field()->text().isEmpty());
        QCoreApplication::processEvents();

        QListWidget* list = controller.view()->list();
        QVERIFY(list->verticalScrollBar()->isVisible()); // the recent files run past the view
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        const QRect view(list->viewport()->mapTo(controller.panel(), QPoint(0, 0)), list->viewport()->size());
        for (int i = 0; i < list->count(); ++i)
            QVERIFY2(list->visualItemRect(list->item(i)).right() < view.width(), qPrintable(QString::number(i)));
        const TestSupport::Drawing drawing = TestSupport::drawWindow(controller.panel());
        int inView = 0;
        for (const TestSupport::DrawnText& text : drawing.texts) {
            if (!text.box.intersects(view))
                continue;
            ++inView;
            QVERIFY2(view.contains(QRect(text.box.left(), view.top(), text.box.width(), 1)),
                     qPrintable(QStringLiteral("“%1” at %2–%3, the view ends at %4")
                                    .arg(text.text)
                                    .arg(text.box.left())
                                    .arg(text.box.right())
                                    .arg(view.right())));
        }
        QVERIFY(inView > 0);
        controller.close();
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("frame");
        // Centred across; its middle at 68 % of the height from the bottom.
        QTest::newRow("1080p") << QRect(0, 0, 1920, 1050) << QRect(620, 106, 680, 460);
        // Its middle 680 above the area's bottom edge at 1030: 350, so its top at 120.
        QTest::newRow("second screen") << QRect(1920, 30, 1280, 1000) << QRect(2220, 120, 680, 460);
        // Too low for 68 %: the top stays inside.
        QTest::newRow("short") << QRect(0, 0, 1000, 500) << QRect(160, 0, 680, 460);
        // Lower than the panel: its bottom on the area's bottom, its top above.
        QTest::newRow("lower than the panel") << QRect(0, 100, 800, 400) << QRect(60, 40, 680, 460);
    }
    void placement()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, frame);
        QCOMPARE(QuickSearchPanelController::frameFor(area), frame);
    }

    // Without a compositor the panel is opaque to its corners; with one its
    // corners are rounded (see-through).
    void panelCorners_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("composited") << true;
        QTest::newRow("not composited") << false;
    }
    void panelCorners()
    {
        QFETCH(bool, composited);
        QuickSearchPanel panel;
        panel.setCornerRadius(16);
        panel.resize(200, 120);
        panel.setComposited(composited);
        QCOMPARE(panel.shownCornerRadius(), composited ? 16.0 : 0.0);
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel.render(&image, {}, {}, QWidget::DrawWindowBackground);
        for (const QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 119), QPoint(199, 119), QPoint(1, 1)})
            QCOMPARE(qAlpha(image.pixel(corner)), composited ? 0 : 255);
        // The middle is opaque either way.
        QCOMPARE(qAlpha(image.pixel(100, 60)), 255);
    }

    void rowFolderLine_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::newRow("in home") << "/home/ann/a.txt"
                                 << "~";
        QTest::newRow("below home") << "/home/ann/Documents/a.txt"
                                    << "~/Documents";
        QTest::newRow("outside") << "/srv/data/a.txt"
                                 << "/srv/data";
        QTest::newRow("home's name is a prefix") << "/home/annie/Photos/a.jpg"
                                                 << "/home/annie/Photos";
        QTest::newRow("home further in") << "/srv/home/ann/a.txt"
                                         << "/srv/home/ann";
    }
    void rowFolderLine()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        FileItem f;
        f.path = path;
        QCOMPARE(QuickSearchRow::folderLine(f, QStringLiteral("/home/ann")), line);
    }

    // The keys, through the panel as a user types them into the field.
    // The painted rows as a screen reader reads them: each by its name, then
    // its folder, age and size; the row the arrows highlight (while the keys
    // stay in the field) is the list's current one, announced as it moves.
    void rowsAreReadByScreenReaders()
    {
        QuickSearchPanelController controller(*m_store, nullptr, nullptr, [] {});
        controller.model().setSearchPause(10ms);
        controller.show();
        QLineEdit* field = controller.view()->field();
        QSignalSpy finished(&controller.model(), &QuickSearchModel::searchFinished);
        QTest::keyClicks(field, QStringLiteral("budget"));
        QVERIFY(finished.wait(TestSupport::kDeadlineMs));
        const QList<FileItem> results = controller.model().results();
        QCOMPARE(results.size(), 2);

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(controller.view()->list());
        QVERIFY(list);
        QCOMPARE(list->childCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface* row = list->child(i);
            QCOMPARE(row->role(), QAccessible::ListItem);
            QCOMPARE(row->text(QAccessible::Name), results[i].name);
            QVERIFY2(row->text(QAccessible::Description).startsWith(QStringLiteral("~/Documents, ")),
                     qPrintable(row->text(QAccessible::Description)));
        }
        for (const auto& [key, index] : {std::pair{Qt::Key_Down, 1}, std::pair{Qt::Key_Up, 0}}) {
            QTest::keyClick(field, key);
            QCOMPARE(controller.model().selectedIndex(), index);
            QCOMPARE(controller.view()->list()->currentRow(), index);
        }
        controller.close();
    }

    // Quick Look from the panel opens over it: a window kept above the
    // panel (transient for it) and on top of others as the panel is, which
    // takes the keys; closing it gives them back to the panel's field.
    // Opened from an ordinary window afterwards, it stays on top no more.
    void quickLookStandsAboveThePanel()
    {
        QuickSearchPanelController controller(*m_store, nullptr, nullptr, [] {});
        controller.model().setSearchPause(10ms);
        QuickSearchPanel* panel = controller.panel();
        controller.show();
        QVERIFY(TestSupport::windowActive(panel));
        QLineEdit* field = controller.view()->field();
        QSignalSpy finished(&controller.model(), &QuickSearchModel::searchFinished);
        QTest::keyClicks(field, QStringLiteral("budget"));
        QVERIFY(finished.wait(TestSupport::kDeadlineMs));
        QCOMPARE(controller.model().results().size(), 2);

        QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
        PreviewPanel* preview = PreviewPanel::shared();
        QVERIFY(preview && preview->isVisible());
        QWidget* window = preview->window();
        QVERIFY(window->windowHandle());
        QCOMPARE(window->windowHandle()->transientParent(), panel->windowHandle());
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QVERIFY(panel->isVisible());

        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!preview->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(panel));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        QVERIFY(panel->isVisible());
        controller.close();

        QWidget ordinary;
        ordinary.resize(300, 200);
        ordinary.show();
        ordinary.activateWindow();
        QVERIFY(TestSupport::windowActive(&ordinary));
        QuickLookController::shared().show(controller.model().results());
        QVERIFY(preview->isVisible());
        QCOMPARE(window->windowHandle()->transientParent(), ordinary.windowHandle());
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QTRY_COMPARE(QApplication::activeWindow(), window);
        preview->orderOut();
    }

    void keys()
    {
        AppState state(*m_defaults);
        SearchController search(*m_store, state);
        int mainShown = 0;
        QuickSearchPanelController controller(*m_store, &search, nullptr, [&mainShown] { ++mainShown; });
        FakeWorkspace workspace;
        controller.setWorkspace(workspace);
        controller.model().setSearchPause(10ms);
        QuickSearchPanel* panel = controller.panel();
        QVERIFY(panel->isFloatingPanel());
        controller.show();
        QVERIFY(panel->isVisible());
        QLineEdit* field = controller.view()->field();

        // Return with nothing listed: consumed, nothing opens.
        QTest::keyClicks(field, QStringLiteral("nothing-like-this"));
        QSignalSpy finished(&controller.model(), &QuickSearchModel::searchFinished);
        QVERIFY(finished.wait(TestSupport::kDeadlineMs));
        QCOMPARE(controller.view()->emptyState()->text(), QStringLiteral("No matches"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(panel->isVisible());
        QVERIFY(workspace.opened.isEmpty());

        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("budget"));
        QCOMPARE(controller.model().query(), QStringLiteral("budget"));
        QVERIFY(finished.wait(TestSupport::kDeadlineMs));
        QCOMPARE(controller.model().results().size(), 2);
        QVERIFY(controller.view()->showAllButton()->isEnabled());

        // Arrows move the highlight; Space then previews instead of typing.
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(controller.model().selectedIndex(), 1);
        QVERIFY(controller.model().isNavigating());
        QCOMPARE(controller.view()->quickLookHint(), QStringLiteral("Space"));
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(controller.model().selectedIndex(), 0);
        QTest::keyClick(field, Qt::Key_A); // a typed letter ends navigating
        QVERIFY(!controller.model().isNavigating());
        QCOMPARE(field->text(), QStringLiteral("budgeta"));
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(finished.wait(TestSupport::kDeadlineMs));

        // Ctrl+C with text selected in the field copies the text, not the path.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(workspace.copied.isEmpty());
        field->deselect();
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        const FileItem first = controller.model().results().first();
        QCOMPARE(workspace.copied, QStringList{first.path});
        QCOMPARE(controller.model().flashMessage(),
                 std::optional<QString>(QStringLiteral("Copied path of “") + first.name + QStringLiteral("”")));
        QVERIFY(panel->isVisible());

        // Shift+Return: passed on, nothing opens; Return opens and hides.
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QVERIFY(workspace.opened.isEmpty());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!panel->isVisible());
        QCOMPARE(workspace.opened, QList<QUrl>{first.url()});

        // Shown again on the same search, the query selected: typing
        // replaces it. Ctrl+Return reveals.
        controller.show();
        QCOMPARE(field->text(), QStringLiteral("budget"));
        QCOMPARE(field->selectedText(), QStringLiteral("budget"));
        QCOMPARE(controller.model().results().size(), 2);
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!panel->isVisible());
        QCOMPARE(workspace.revealed, QList<QList<QUrl>>{{first.url()}});

        // A file no application opens: the panel stays and says so.
        controller.show();
        workspace.unopenable.insert(first.path);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(panel->isVisible());
        QCOMPARE(workspace.opened.size(), 1);
        QCOMPARE(controller.model().flashMessage(),
                 std::optional<QString>(QStringLiteral("Couldn\u2019t open \u201c") + first.name
                                        + QStringLiteral("\u201d: no application opens this kind of file")));
        QVERIFY(controller.model().flashIsFailure());
        QVERIFY(controller.view()->flashLabel()->isVisible());
        workspace.unopenable.clear();

        // Without a file manager, Ctrl+Return keeps the panel and says so.
        workspace.fileManager = false;
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(panel->isVisible());
        QCOMPARE(controller.model().flashMessage(),
                 std::optional<QString>(QStringLiteral("Couldn\u2019t show \u201c") + first.name
                                        + QStringLiteral("\u201d in the file manager: no file manager is installed")));
        workspace.fileManager = true;
        // The failure goes with the next query.
        QTest::keyClick(field, Qt::Key_Space);
        QVERIFY(!controller.model().flashMessage());
        QVERIFY(!controller.view()->flashLabel()->isVisible());
        controller.close();

        // Reopened and typed into: the new query replaces the last.
        controller.show();
        QTest::keyClicks(field, QStringLiteral("holiday"));
        QCOMPARE(controller.model().query(), QStringLiteral("holiday"));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("budget"));
        QVERIFY(finished.wait(TestSupport::kDeadlineMs));
        controller.close();

        // Ctrl+F hands the search to the main window.
        controller.show();
        QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!panel->isVisible());
        QCOMPARE(mainShown, 1);
        QCOMPARE(search.searchText(), QStringLiteral("budget"));
        QCOMPARE(state.searchFilter(), controller.model().filter());

        // Escape hides.
        controller.show();
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!panel->isVisible());
    }
};

QTEST_MAIN(tst_QuickSearchPanel)
#include "tst_quicksearchpanel.moc"
