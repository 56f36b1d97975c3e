/*
 * Checks the sidebar, the browser, the category page and the downloads page one at a time, each
 * built directly by its test. A test constructs its widget over the fixture's shared store and
 * state, changes the state, a setting or the folder on disk, and reads back texts, rows and
 * counts. Changes of state or style are expected to show at once and are compared directly. A
 * search or a folder refresh ends later, so its result is awaited with QTRY_COMPARE, which keeps
 * the event loop running.
 */
#include "app/BrowserView.h"
#include "app/SidebarView.h"
#include "app/pages/CategoryView.h"
#include "app/pages/DownloadsView.h"
#include "core/model/Fmt.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/PageContext.h"
#include "ui/widgets/CollectionHeader.h"
#include "ui/widgets/EmptyStateView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/theme/DesignTokensRoot.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QtTest>

#include <memory>

// The parts the main window is made of: the sidebar and the browser, each
// following the application state and the library on its own.
class tst_ShellParts : public QObject, TestSupport::WindowFixture {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;

private slots:
    // Qt Test calls this before every test function and again for each data row, so no selection
    // or filter carries over from one to the next.
    void init()
    {
        // The features' pages (search, saved searches) are in the registry.
        m_features = FeatureList::install();
        m_features->makeServices();
        makeWindow();
    }

    // Leaves m_features alone: the set lives on until the next init() replaces it or the test
    // object ends.
    void cleanup() { dropWindow(); }

    void sidebarListsTheDestinationsAndFollowsTheSelection()
    {
        SidebarView sidebar(*m_store, *m_state);
        const QList<SidebarItem> destinations = SidebarView::destinations();
        QCOMPARE(destinations.first(), SidebarItem::home());
        // The library's categories, then the tools the features offer.
        QVERIFY(destinations.contains(SidebarItem::category(FileCategory::allCases().last())));
        // Everything behind the last category must come from a feature, so its index is where the
        // check of the registry's entries starts.
        const qsizetype lastCategory = destinations.indexOf(SidebarItem::category(FileCategory::allCases().last()));
        for (qsizetype i = lastCategory + 1; i < destinations.size(); ++i)
            QVERIFY(FeatureRegistry::sidebarEntry(destinations[i]).has_value());
        for (const SidebarItem& item : destinations)
            QVERIFY(sidebar.rowOf(item) >= 0);
        QCOMPARE(sidebar.item(0)->text(), QStringLiteral("Home"));
        QCOMPARE(sidebar.item(1)->text(), QStringLiteral("Downloads"));
        QCOMPARE(sidebar.currentRow(), 0);

        // Choosing a row sets the selection…
        sidebar.setCurrentRow(1);
        // selection() is optional and QCOMPARE wants the same type on both sides, hence the
        // wrapping.
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::downloads()));
        // …and the current row follows a selection made elsewhere.
        m_state->setSelection(SidebarItem::category(FileCategory::music));
        QCOMPARE(sidebar.currentRow(), sidebar.rowOf(SidebarItem::category(FileCategory::music)));
        // With no selection there must be no current row either, which Qt reports as -1.
        m_state->setSelection(std::nullopt);
        QCOMPARE(sidebar.currentRow(), -1);
    }

    void sidebarSymbolsFollowTheStyle()
    {
        // Declared first and made the sidebar's parent: it deletes the sidebar when the test ends.
        QWidget window;
        auto* sidebar = new SidebarView(*m_store, *m_state, &window);
        DesignTokensRoot::apply(&window, *m_defaults);
        const int images = sidebar->rowOf(SidebarItem::category(FileCategory::images));
        // Row 0 is Home, so a category found in the list has a row above 0; this also rules out a
        // negative "not found".
        QVERIFY(images > 0);
        // The share of the symbol's painted pixels that are coloured.
        auto colouredShare = [&] {
            // ARGB32 is not premultiplied, so red and blue keep their full values in
            // half-transparent pixels and can be compared.
            const QImage img =
                sidebar->item(images)->icon().pixmap(18).toImage().convertToFormat(QImage::Format_ARGB32);
            int painted = 0, coloured = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QRgb px = img.pixel(x, y);
                    // Skips the faint pixels at the symbol's edges and the empty background.
                    if (qAlpha(px) < 128)
                        continue;
                    ++painted;
                    // Adds 1 for a pixel whose red and blue lie more than 40 apart: (200, 100, 60)
                    // differs by 140 and counts, a grey (120, 120, 120) differs by 0 and does not.
                    // A tint with nearly equal red and blue would go unnoticed.
                    coloured += qAbs(qRed(px) - qBlue(px)) > 40;
                }
            // An icon with nothing painted gives -1, which fails both the check for more than 0.9
            // and the one for exactly 0, so a blank symbol cannot pass as muted.
            return painted ? double(coloured) / painted : -1.0;
        };
        QVERIFY(colouredShare() > 0.9); // the category's tint
        QCOMPARE(sidebar->item(images)->data(SidebarView::TintRole).value<QColor>(),
                 FileCategory(FileCategory::images).tint());
        m_defaults->setString(QStringLiteral("appearance.visualStyle"), QStringLiteral("minimal"));
        QCOMPARE(colouredShare(), 0.0); // muted, whatever the tint
        // No badge for an empty Downloads list or a category not loaded yet.
        QCOMPARE(sidebar->item(1)->data(SidebarView::CountRole).toLongLong(), 0);
        QCOMPARE(sidebar->item(images)->data(SidebarView::CountRole).toLongLong(), 0);
        QCOMPARE(sidebar->item(images)->text(), FileCategory(FileCategory::images).title());
    }

    void browserShowsTheChosenDestination()
    {
        // Declared before the browser that refers to it, so it is destroyed after it.
        SearchController search(*m_store, *m_state);
        BrowserView browser({*m_store, *m_state, search});
        // Typed words are shown as they are, never as markup.
        QCOMPARE(browser.titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(browser.statusLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(browser.titleLabel()->text(), QStringLiteral("Recent files"));
        QCOMPARE(browser.statusLabel()->text(), QStringLiteral("0 files"));

        m_state->setSelection(SidebarItem::downloads());
        QCOMPARE(browser.titleLabel()->text(), QStringLiteral("Downloads"));

        m_state->setSelection(SidebarItem::search());
        QCOMPARE(browser.titleLabel()->text(), QStringLiteral("Search"));
        // The window's search runs the new filter: searching, then (in a
        // library with nothing) the empty-results title.
        m_state->setSearchFilter(NaturalQueryParser::parse(QStringLiteral("nothing-like-this")));
        // Must be checked before the event loop runs again, since the search could finish there;
        // the same holds for the "Searching…" text below.
        QVERIFY(search.session().isSearching());
        browser.refresh();
        QCOMPARE(browser.statusLabel()->text(), QStringLiteral("Searching\u2026"));
        // Waiting here lets the search end; the expected title is taken from the filter now in the
        // state.
        QTRY_COMPARE(browser.statusLabel()->text(), m_state->searchFilter().emptyResultsTitle());
        QVERIFY(browser.fileBrowser()->displayedItems().isEmpty());
    }

    void categorySummary_data()
    {
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("counted");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        // Numbers and sizes go through Fmt, so these rows test the wording and not the number
        // format: singular for 1, plural otherwise.
        QTest::newRow("one file") << 1 << 1 << qint64(2048) << Fmt::number(1) + " file \u00b7 " + Fmt::bytes(2048);
        QTest::newRow("none") << 0 << 0 << qint64(0) << "No files";
        // 4521 files counted but only 3000 kept: the total leads, and the suffix names the number
        // kept.
        QTest::newRow("newest of more") << 3000 << 4521 << qint64(10'000'000)
                                        << Fmt::number(4521) + " files \u00b7 " + Fmt::bytes(10'000'000)
                + " \u00b7 showing newest " + Fmt::number(3000);
    }
    void categorySummary()
    {
        QFETCH(int, kept);
        QFETCH(int, counted);
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        LibraryCollection c;
        // The paths only supply the right number of items; the count and size expected in the text
        // come from the totals set below.
        for (int i = 0; i < kept; ++i)
            c.items << FileItem::fromPath(QStringLiteral("/x/%1").arg(i));
        c.totalCount = counted;
        c.totalBytes = bytes;
        c.isLoaded = true;
        QCOMPARE(CategoryView::summary(c), expected);
    }

    // A category the store has not delivered yet: "Loading…" and the spinner.
    void categoryPageWhileLoading()
    {
        // Nothing in this test asks the store to load, so each page stays in its waiting state.
        for (FileCategory c : FileCategory::allCases()) {
            CategoryView page(c, *m_store, *m_state);
            QCOMPARE(page.header()->titleLabel()->text(), c.title());
            QCOMPARE(page.header()->titleLabel()->textFormat(), Qt::PlainText);
            QCOMPARE(page.header()->subtitle(), QStringLiteral("Loading\u2026"));
            QVERIFY(!page.isShowingBrowser());
            QCOMPARE(page.browser()->prefersLargeThumbnails(),
                     c == FileCategory::images || c == FileCategory::videos || c == FileCategory::screenshots);
            // The title is lowercased inside the sentence: "Music" gives "No music found".
            QCOMPARE(page.browser()->emptyState()->title(),
                     QStringLiteral("No ") + c.title().toLower() + QStringLiteral(" found"));
            QCOMPARE(page.browser()->emptyState()->message(),
                     QStringLiteral("Add more folders in Settings \u25b8 Folders."));
        }
    }

    void downloadsPageFollowsTheFolder()
    {
        DownloadsView page(*m_store, *m_state);
        QCOMPARE(page.header()->subtitle(), QStringLiteral("No items"));
        // The cast gives both sides the type QWidget*, which QCOMPARE needs to compare the two
        // pointers.
        QCOMPARE(page.browser()->currentContent(), static_cast<QWidget*>(page.browser()->emptyState()));
        QCOMPARE(page.browser()->emptyState()->title(), QStringLiteral("Downloads is empty"));
        // The page is never shown, so isVisible() would be false for any label. isVisibleTo()
        // tells whether the label itself would appear if its parent did.
        QVERIFY(!page.browser()->emptyState()->messageLabel()->isVisibleTo(page.browser()->emptyState()));
        QVERIFY(page.browser()->prefersLargeThumbnails());

        // The test writes to this folder and finally deletes it whole, so the home directory must
        // be the fixture's own.
        const QString downloads = QDir::homePath() + QStringLiteral("/Downloads");
        TestSupport::writeFile(downloads + QStringLiteral("/one.zip"), QByteArray(1000, 'x'));
        m_store->refreshDownloads();
        QTRY_COMPARE(page.header()->subtitle(), Fmt::number(1) + QStringLiteral(" item \u00b7 ") + Fmt::bytes(1000));
        TestSupport::writeFile(downloads + QStringLiteral("/two.pdf"), QByteArray(500, 'x'));
        m_store->refreshDownloads();
        // The size is the sum of both files, 1000 + 500 = 1500 bytes, and two files take the
        // plural.
        QTRY_COMPARE(page.header()->subtitle(), QStringLiteral("2 items \u00b7 ") + Fmt::bytes(1500));
        QCOMPARE(page.browser()->displayedItems().size(), 2);
        QDir(downloads).removeRecursively();
    }
};

QTEST_MAIN(tst_ShellParts)
#include "tst_shellparts.moc"
