#include "app/DetailRouter.h"
#include "app/SidebarView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "features/savedsearches/SaveSearchButton.h"
#include "features/savedsearches/SavedSearchStore.h"
#include "features/savedsearches/SavedSearchesSidebarSection.h"
#include "features/search/SearchFeature.h"
#include "support/Contrast.h"
#include "support/Deadline.h"
#include "support/TestFeature.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/CountBadge.h"

#include <QMenu>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(std::optional<SidebarItem>)

namespace {
// The rows as "kind title [symbol]", kind one of row, header, hint.
QStringList rowsOf(const SidebarList& list)
{
    QStringList out;
    for (int r = 0; r < list.count(); ++r) {
        const QListWidgetItem* row = list.item(r);
        switch (SidebarList::rowKind(row)) {
        case SidebarList::RowKind::destination:
            out << QStringLiteral("row %1 [%2]").arg(row->text(), row->data(SidebarList::SymbolRole).toString());
            break;
        case SidebarList::RowKind::header: out << QStringLiteral("header ") + row->text(); break;
        case SidebarList::RowKind::hint: out << QStringLiteral("hint ") + row->text(); break;
        }
    }
    return out;
}

SearchFilter pdfsLastWeek()
{
    SearchFilter f;
    f.extensions = {QStringLiteral("pdf")};
    f.kindLabel = QStringLiteral("PDFs");
    f.date = DateFilter::lastWeek();
    return f;
}
} // namespace

// The sidebar: its sections and rows, the library's counts in the badges, the
// one selection, and the saved searches it lists, opens and deletes.
class tst_SidebarView : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    std::unique_ptr<SavedSearchStore> m_saved;
    // The tools come from a feature of the test's own.
    std::unique_ptr<FeatureRegistry::Override> m_features;

    // A sidebar in a window that publishes the design tokens of m_defaults.
    std::unique_ptr<QWidget> m_window;
    SidebarView* m_sidebar = nullptr;

    QListWidgetItem* rowFor(const SidebarItem& item) const
    {
        const int r = m_sidebar->rowOf(item);
        return r >= 0 ? m_sidebar->item(r) : nullptr;
    }

    SavedSearchesSidebarSection* savedSearches() const
    {
        return qobject_cast<SavedSearchesSidebarSection*>(m_sidebar->sections().value(0));
    }

    void click(int row)
    {
        const QRect r = m_sidebar->visualItemRect(m_sidebar->item(row));
        QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, {}, r.center());
    }

private slots:
    void initTestCase()
    {
        // A library of two downloads, a report and more images than a
        // category keeps.
        QVERIFY(makeHome());
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Downloads/manual.pdf")), "pdf");
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Downloads/photos.zip")), "zip");
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Documents/report.pdf")), "pdf");
        // A state of its own for each test (init).
        makeWindow({.state = false});
        for (int i = 0; i < m_store->perCategoryLimit() + 5; ++i)
            TestSupport::writeFile(m_home->filePath(QStringLiteral("Pictures/p%1.png").arg(i)));
    }

    void init()
    {
        m_defaults->remove(SavedSearchStore::key);
        m_defaults->remove(QStringLiteral("appearance.visualStyle"));
        m_state = std::make_unique<AppState>(*m_defaults);
        m_saved = std::make_unique<SavedSearchStore>(*m_defaults);
        m_window = std::make_unique<QWidget>();
        // The tools come from a feature of the test's own, the saved searches
        // from the search feature over the test's store.
        m_features = std::make_unique<FeatureRegistry::Override>(QList<std::shared_ptr<Feature>>{
            std::make_shared<TestFeature>(), std::make_shared<SearchFeature>(*m_saved)});
        m_sidebar = new SidebarView(*m_store, *m_state, m_window.get());
        DesignTokensRoot::apply(m_window.get(), *m_defaults);
        m_window->resize(260, 900);
        m_sidebar->resize(260, 900);
    }

    void cleanup()
    {
        m_window.reset();
        m_features.reset();
        m_saved.reset();
        m_state.reset();
    }

    void cleanupTestCase() { dropWindow(); }

    void sectionsAndRowsInOrder()
    {
        // The tools are the features' rows, in the features' order.
        const QStringList tools{"header Tools", "row Test Tool [hammer.fill]", "row Other Tool [globe]"};
        QCOMPARE(
            rowsOf(*m_sidebar),
            (QStringList{"row Home [house]", "row Downloads [arrow.down.circle]", "header Library",
                         "row Images [photo.on.rectangle.angled]", "row Videos [film.stack]",
                         "row Music [music.note.list]", "row Documents [doc.richtext]", "row Archives [archivebox]",
                         "row Apps [app.badge]", "row Screenshots [camera.viewfinder]", "row Installers [shippingbox]"}
             + tools + QStringList{"header Saved Searches", "hint Save a search to pin it here"}));
        // Headers and the hint cannot be chosen.
        for (int r = 0; r < m_sidebar->count(); ++r)
            QCOMPARE(bool(m_sidebar->item(r)->flags() & Qt::ItemIsSelectable),
                     SidebarList::rowKind(m_sidebar->item(r)) == SidebarList::RowKind::destination);
        QCOMPARE(m_sidebar->minimumWidth(), 160);
        QCOMPARE(m_sidebar->maximumWidth(), 300);
        QCOMPARE(m_sidebar->sizeHint().width(), 220);
    }

    // The hint wraps to the sidebar's width, down to its least: every word of
    // it is drawn, none cut off.
    void hintIsDrawnWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("usual") << 220;
        QTest::newRow("least") << 160;
    }
    void hintIsDrawnWhole()
    {
        QFETCH(int, width);
        m_window->resize(width, 900);
        m_sidebar->resize(width, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), TestSupport::kDeadlineMs));
        // The rows are laid out again for the width after a turn of the event loop.
        const auto drawn = [this] {
            QStringList lines;
            for (const TestSupport::DrawnText& t : TestSupport::drawWindow(m_window.get()).texts)
                lines << t.text;
            return lines.join(QLatin1Char(' '));
        };
        QTRY_VERIFY2(drawn().contains(SavedSearchesSidebarSection::hint), qPrintable(drawn()));
    }

    // Keys in the sidebar: the arrows go from row to row past the section
    // headers, each row they reach opens its page; Home and End reach the
    // ends; typed text is not the sidebar's. The current row is marked
    // while the sidebar has the keys.
    void sidebarKeys_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<SidebarItem>("chosen");
        QTest::newRow("down to Downloads") << "Down" << SidebarItem::downloads();
        QTest::newRow("down past the Library header") << "Down Down" << SidebarItem::category(FileCategory::images);
        QTest::newRow("up past it again") << "Down Down Up" << SidebarItem::downloads();
        QTest::newRow("up at the top stays") << "Up" << SidebarItem::home();
        QTest::newRow("end: the last tool") << "End" << TestFeature::otherTool();
        QTest::newRow("end, home") << "End Home" << SidebarItem::home();
        QTest::newRow("typing chooses nothing") << "I M" << SidebarItem::home();
    }
    void sidebarKeys()
    {
        QFETCH(QString, keys);
        QFETCH(SidebarItem, chosen);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(TestSupport::windowActive(m_window.get()));
        m_sidebar->setFocus(Qt::TabFocusReason);
        QCOMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::home()));
        for (const QString& key : keys.split(' '))
            QTest::keyClick(m_sidebar, QKeySequence(key)[0].key());
        QCOMPARE(m_state->selection(), std::optional<SidebarItem>(chosen));
        const QRect current = m_sidebar->visualItemRect(m_sidebar->currentItem());
        const QImage focused = m_sidebar->viewport()->grab(current).toImage();
        m_sidebar->clearFocus();
        QCoreApplication::processEvents();
        QVERIFY(focused != m_sidebar->viewport()->grab(current).toImage());
    }

    void symbolsTintedOrMutedByStyle_data()
    {
        QTest::addColumn<SidebarItem>("item");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("Home") << SidebarItem::home() << QColor::fromRgbF(0.98f, 0.62f, 0.2f);
        QTest::newRow("Downloads") << SidebarItem::downloads() << QColor::fromRgbF(0.2f, 0.55f, 0.95f);
        QTest::newRow("Videos") << SidebarItem::category(FileCategory::videos)
                                << FileCategory(FileCategory::videos).tint();
        QTest::newRow("a feature's tool") << TestFeature::tool() << QColor::fromRgbF(0.55f, 0.4f, 0.95f);
        QTest::newRow("another") << TestFeature::otherTool() << QColor::fromRgbF(0.15f, 0.65f, 0.6f);
    }
    void symbolsTintedOrMutedByStyle()
    {
        QFETCH(SidebarItem, item);
        QFETCH(QColor, tint);
        QCOMPARE(m_sidebar->symbolColor(rowFor(item)), tint);
        m_defaults->setString(QStringLiteral("appearance.visualStyle"), QStringLiteral("minimal"));
        QCOMPARE(m_sidebar->symbolColor(rowFor(item)), DesignColors::secondary(m_sidebar->palette()));
    }

    // Before the library loads no row has a badge; then Downloads counts the
    // folder's files and each category its total, also beyond the files it
    // keeps; Home never counts, a tool what its feature counts.
    void badgesShowTheLibrary_data()
    {
        QTest::addColumn<SidebarItem>("item");
        QTest::addColumn<qint64>("count");
        QTest::newRow("Home") << SidebarItem::home() << qint64(0);
        QTest::newRow("Downloads") << SidebarItem::downloads() << qint64(2);
        QTest::newRow("Images, more than kept") << SidebarItem::category(FileCategory::images) << qint64(3005);
        QTest::newRow("Documents") << SidebarItem::category(FileCategory::documents) << qint64(2);
        QTest::newRow("Videos, none") << SidebarItem::category(FileCategory::videos) << qint64(0);
        QTest::newRow("a tool that counts") << TestFeature::tool() << qint64(7);
        QTest::newRow("a tool that does not") << TestFeature::otherTool() << qint64(0);
    }
    void badgesShowTheLibrary()
    {
        QFETCH(SidebarItem, item);
        QFETCH(qint64, count);
        if (m_store->revision() == 0) {
            QCOMPARE(m_sidebar->badgeCount(item), 0);
            QCOMPARE(rowFor(item)->data(SidebarList::CountRole).toLongLong(), 0);
            m_store->start();
            QTRY_VERIFY_WITH_TIMEOUT(m_store->revision() >= 1 && !m_store->isLoading(), TestSupport::kDeadlineMs);
            QCOMPARE(m_store->collections().value(FileCategory::images).items.size(), m_store->perCategoryLimit());
        }
        QTRY_COMPARE(rowFor(item)->data(SidebarList::CountRole).toLongLong(), count);
    }

    void badgesFollowTheLibrary()
    {
        m_store->start(); // once: no second load when it has started
        QTRY_VERIFY_WITH_TIMEOUT(m_store->revision() >= 1 && !m_store->isLoading(), TestSupport::kDeadlineMs);
        QTRY_COMPARE(rowFor(SidebarItem::downloads())->data(SidebarList::CountRole).toLongLong(), 2);
        m_store->didRemove({QUrl::fromLocalFile(m_home->filePath(QStringLiteral("Downloads/manual.pdf")))});
        QTRY_COMPARE(rowFor(SidebarItem::downloads())->data(SidebarList::CountRole).toLongLong(), 1);
        QTRY_COMPARE(rowFor(SidebarItem::category(FileCategory::documents))->data(SidebarList::CountRole).toLongLong(),
                     1);
        // The file is still on disk: the library loaded again lists it, as
        // the other functions expect.
        m_store->reload();
        QTRY_COMPARE(rowFor(SidebarItem::downloads())->data(SidebarList::CountRole).toLongLong(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isLoading(), TestSupport::kDeadlineMs);
    }

    // The selected row's count reads on the selection's fill as a control's
    // text does (3:1 at least), in both styles and appearances: a number
    // drawn faint over a capsule of the fill's own hue does not.
    void selectedRowsCountReads_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("dark");
        for (const char* style : {"playful", "minimal"})
            for (const bool dark : {false, true})
                QTest::addRow("%s, %s", style, dark ? "dark" : "light") << QString::fromLatin1(style) << dark;
    }
    void selectedRowsCountReads()
    {
        QFETCH(QString, style);
        QFETCH(bool, dark);
        Theme::shared().apply(dark ? ThemeStyle::dark : ThemeStyle::light);
        const auto light = qScopeGuard([] { Theme::shared().apply(ThemeStyle::light); });
        m_defaults->setString(QStringLiteral("appearance.visualStyle"), style);
        m_window->show();
        QVERIFY(TestSupport::windowExposed(m_window.get()));
        m_sidebar->select(TestFeature::tool());
        QListWidgetItem* row = rowFor(TestFeature::tool());
        QVERIFY(row->isSelected());
        QCOMPARE(row->data(SidebarList::CountRole).toLongLong(), 7);
        QCoreApplication::processEvents();

        // Where the badge is drawn: at the trailing end of the row (which
        // stands in from the list's side by the small spacing), that spacing
        // in again, as tall as its text and capsule.
        const DesignTokens& design = DesignTokensRoot::design(m_sidebar);
        const QRect rowRect = m_sidebar->visualItemRect(row);
        const QSizeF size = CountBadge::size(7, design, m_sidebar->font());
        const QRectF badge(rowRect.right() - 2 * design.spacing.s - size.width(),
                           rowRect.center().y() - size.height() / 2, size.width(), size.height());
        const double ratio =
            TestSupport::inkContrast(TestSupport::shownPixels(m_sidebar->viewport(), badge.toAlignedRect()));
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
    }

    void choosingARowSetsTheSelection_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<SidebarItem>("expected");
        QTest::newRow("Images") << "Images" << SidebarItem::category(FileCategory::images);
        QTest::newRow("a feature's tool") << "Test Tool" << TestFeature::tool();
        QTest::newRow("another") << "Other Tool" << TestFeature::otherTool();
    }
    void choosingARowSetsTheSelection()
    {
        QFETCH(QString, title);
        QFETCH(SidebarItem, expected);
        m_window->show();
        QVERIFY(TestSupport::windowExposed(m_window.get()));
        const QList<QListWidgetItem*> rows = m_sidebar->findItems(title, Qt::MatchExactly);
        QCOMPARE(rows.size(), 1);
        click(m_sidebar->row(rows.first()));
        QCOMPARE(m_state->selection(), std::optional(expected));
        QCOMPARE(m_sidebar->currentItem(), rows.first());
        QVERIFY(rows.first()->isSelected());
    }

    // Clicks on a header or a hint, beside the rows, and Ctrl-clicks on the
    // chosen row keep the selection; the keys pass over the headers.
    void theSelectionStaysOnADestination()
    {
        m_window->show();
        QVERIFY(TestSupport::windowExposed(m_window.get()));
        m_state->setSelection(SidebarItem::downloads());
        const int downloads = m_sidebar->rowOf(SidebarItem::downloads());
        QCOMPARE(m_sidebar->currentRow(), downloads);

        click(m_sidebar->rowOf(SidebarItem::category(FileCategory::images)) - 1); // the "Library" header
        click(m_sidebar->count() - 1);                                            // the hint
        QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, {}, QPoint(10, m_sidebar->viewport()->height() - 4));
        QTest::mouseClick(m_sidebar->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          m_sidebar->visualItemRect(m_sidebar->item(downloads)).center());
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::downloads()));
        QVERIFY(m_sidebar->item(downloads)->isSelected());

        m_sidebar->setFocus();
        QTest::keyClick(m_sidebar, Qt::Key_Down);
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::category(FileCategory::images)));
        QTest::keyClick(m_sidebar, Qt::Key_Up);
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::downloads()));
    }

    void rowOfTheSelectionIsCurrent_data()
    {
        QTest::addColumn<std::optional<SidebarItem>>("selection");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("Home") << std::optional(SidebarItem::home()) << true;
        QTest::newRow("a category") << std::optional(SidebarItem::category(FileCategory::installers)) << true;
        QTest::newRow("none") << std::optional<SidebarItem>() << false;
        QTest::newRow("the search page, which has no row") << std::optional(SidebarItem::search()) << false;
        QTest::newRow("a saved search that is gone")
            << std::optional(SidebarItem::savedSearch(QUuid::createUuid())) << false;
    }
    void rowOfTheSelectionIsCurrent()
    {
        QFETCH(std::optional<SidebarItem>, selection);
        QFETCH(bool, highlighted);
        m_state->setSelection(SidebarItem::downloads());
        m_state->setSelection(selection);
        if (highlighted) {
            QCOMPARE(m_sidebar->currentRow(), m_sidebar->rowOf(*selection));
            QCOMPARE(m_sidebar->selectedItems(), QList<QListWidgetItem*>{m_sidebar->currentItem()});
        } else {
            QCOMPARE(m_sidebar->currentRow(), -1);
            QVERIFY(m_sidebar->selectedItems().isEmpty());
        }
        QCOMPARE(m_state->selection(), selection);
    }

    // Saved searches are listed in saving order under their names, shown as
    // written; choosing one opens it, "Delete" removes it at once.
    void savedSearchesAreListedOpenedAndDeleted()
    {
        const QString markup = QStringLiteral("<b>bold</b> & <a href=\"x\">link</a>");
        m_saved->save(markup, markup, pdfsLastWeek());
        m_saved->save(QStringLiteral("pdfs"), QStringLiteral("pdfs"), pdfsLastWeek());
        m_saved->save(QStringLiteral("pdfs"), QStringLiteral("pdfs"), pdfsLastWeek());
        const QList<SavedSearch> saved = m_saved->items();
        QCOMPARE(saved.size(), 3);
        QVERIFY(saved[1].id != saved[2].id);
        const int header = m_sidebar->count() - 4;
        QCOMPARE(rowsOf(*m_sidebar).mid(header),
                 (QStringList{"header Saved Searches", "row " + markup + " [magnifyingglass.circle]",
                              "row pdfs [magnifyingglass.circle]", "row pdfs [magnifyingglass.circle]"}));
        QCOMPARE(savedSearches()->firstRow(), header);
        QCOMPARE(m_sidebar->item(header + 1)->data(Qt::DisplayRole).toString(), markup);
        QCOMPARE(SidebarView::title(SidebarItem::savedSearch(saved[0].id)), saved[0].name); // the feature's store

        m_window->show();
        QVERIFY(TestSupport::windowExposed(m_window.get()));
        click(header + 2);
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::savedSearch(saved[1].id)));

        // Only saved searches have the menu.
        QVERIFY(!savedSearches()->contextMenu(rowFor(SidebarItem::home())));
        QVERIFY(!savedSearches()->contextMenu(m_sidebar->item(header)));
        std::unique_ptr<QMenu> menu(savedSearches()->contextMenu(m_sidebar->item(header + 2)));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Delete"));

        // Deleting the chosen search leaves the others in their places and
        // no row highlighted; the list is written at once.
        menu->actions().first()->trigger();
        QCOMPARE(m_saved->items(), (QList<SavedSearch>{saved[0], saved[2]}));
        QCOMPARE(SavedSearchStore::decode(m_defaults->data(SavedSearchStore::key).value_or(QByteArray())),
                 m_saved->items());
        QCOMPARE(m_sidebar->rowOf(SidebarItem::savedSearch(saved[0].id)), header + 1);
        QCOMPARE(m_sidebar->rowOf(SidebarItem::savedSearch(saved[2].id)), header + 2);
        QCOMPARE(m_sidebar->rowOf(SidebarItem::savedSearch(saved[1].id)), -1);
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::savedSearch(saved[1].id)));
        QVERIFY(m_sidebar->selectedItems().isEmpty());

        // The chosen search survives its section being rebuilt.
        click(header + 2);
        m_saved->save(QStringLiteral("later"), QString(), pdfsLastWeek());
        QCOMPARE(m_sidebar->currentRow(), header + 2);
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::savedSearch(saved[2].id)));

        // With the last one gone, the hint comes back.
        const QList<SavedSearch> left = m_saved->items();
        for (const SavedSearch& s : left)
            m_saved->remove(s.id);
        QCOMPARE(rowsOf(*m_sidebar).mid(header),
                 (QStringList{"header Saved Searches", "hint Save a search to pin it here"}));
    }

    void saveSearchButtonNamesTheSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<SearchFilter>("filter");
        QTest::addColumn<QString>("name");
        SearchFilter textOnly;
        textOnly.text = QStringLiteral("x");
        QTest::newRow("the query, word for word")
            << "  pdfs from LAST week " << pdfsLastWeek() << "  pdfs from LAST week ";
        QTest::newRow("no query: the chips") << "" << pdfsLastWeek() << "PDFs \u00b7 Last week";
        QTest::newRow("no query: text chip") << "" << textOnly << "\u201cx\u201d";
        QTest::newRow("markup stays text") << "<i>a</i>" << pdfsLastWeek() << "<i>a</i>";
    }
    void saveSearchButtonNamesTheSearch()
    {
        QFETCH(QString, query);
        QFETCH(SearchFilter, filter);
        QFETCH(QString, name);
        SaveSearchButton button(query, filter, *m_saved);
        QCOMPARE(button.text(), QStringLiteral("Save Search"));
        QVERIFY(button.isEnabled());
        button.click();
        QCOMPARE(m_saved->items().size(), 1);
        QCOMPARE(m_saved->items()[0].name, name);
        QCOMPARE(m_saved->items()[0].query, query);
        QCOMPARE(m_saved->items()[0].filter, filter);
        QCOMPARE(SidebarList::destination(m_sidebar->item(m_sidebar->count() - 1)),
                 std::optional(SidebarItem::savedSearch(m_saved->items()[0].id)));
        QCOMPARE(m_sidebar->item(m_sidebar->count() - 1)->text(), name);
        // Saved: the button has nothing more to save.
        QVERIFY(!button.isEnabled());
        button.save();
        QCOMPARE(m_saved->items().size(), 1);
    }

    // The button of a search already saved (the same filter, whatever the
    // words typed) is disabled, and enabled again once that search is deleted.
    void saveSearchButtonOnASavedSearch_data()
    {
        QTest::addColumn<QList<SearchFilter>>("saved");
        QTest::addColumn<SearchFilter>("current");
        QTest::addColumn<bool>("enabled");
        SearchFilter pdfs;
        pdfs.category = FileCategory(FileCategory::documents);
        SearchFilter words;
        words.text = QStringLiteral("invoice");
        QTest::newRow("nothing saved") << QList<SearchFilter>{} << pdfsLastWeek() << true;
        QTest::newRow("this search saved") << QList<SearchFilter>{words, pdfsLastWeek()} << pdfsLastWeek() << false;
        QTest::newRow("a narrower one saved") << QList<SearchFilter>{pdfsLastWeek()} << pdfs << true;
        QTest::newRow("a wider one saved") << QList<SearchFilter>{pdfs} << pdfsLastWeek() << true;
        QTest::newRow("empty filter") << QList<SearchFilter>{SearchFilter()} << SearchFilter() << false;
    }
    void saveSearchButtonOnASavedSearch()
    {
        QFETCH(QList<SearchFilter>, saved);
        QFETCH(SearchFilter, current);
        QFETCH(bool, enabled);
        SaveSearchButton button(QStringLiteral("typed"), current, *m_saved);
        QVERIFY(button.isEnabled() == !current.isEmpty());
        for (const SearchFilter& f : saved)
            m_saved->save(QStringLiteral("kept"), QStringLiteral("other words"), f);
        QCOMPARE(button.isEnabled(), enabled); // follows the list as it changes
        SaveSearchButton fresh(QStringLiteral("typed"), current, *m_saved);
        QCOMPARE(fresh.isEnabled(), enabled);
        if (enabled)
            return;
        for (const SavedSearch& s : m_saved->items())
            m_saved->remove(s.id);
        QCOMPARE(button.isEnabled(), !current.isEmpty());
    }

    void saveSearchButtonNeedsAFilter()
    {
        SaveSearchButton button(QStringLiteral("typed words"), SearchFilter(), *m_saved);
        QVERIFY(!button.isEnabled());
        button.click();
        button.save();
        QVERIFY(m_saved->items().isEmpty());
        QCOMPARE(SaveSearchButton::name(QString(), SearchFilter()), QStringLiteral("Search"));
        button.setSearch(QString(), pdfsLastWeek());
        QVERIFY(button.isEnabled());
        button.setSearch(QStringLiteral("typed words"), SearchFilter());
        QVERIFY(!button.isEnabled());
    }
};

QTEST_MAIN(tst_SidebarView)
#include "tst_sidebarview.moc"
