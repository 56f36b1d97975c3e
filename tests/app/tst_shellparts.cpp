#include "app/BrowserView.h"
#include "app/SidebarView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/NaturalQueryParser.h"
#include "support/TestSupport.h"
#include "ui/theme/DesignTokensRoot.h"

#include <QLabel>
#include <QListWidget>
#include <QtTest>

#include <memory>

// The parts the main window is made of: the sidebar and the browser, each
// following the application state and the library on its own.
class tst_ShellParts : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppState> m_state;

private slots:
    void init()
    {
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        m_store = std::make_unique<LibraryStore>(*m_defaults);
        m_state = std::make_unique<AppState>(*m_defaults);
    }

    void cleanup()
    {
        m_state.reset();
        m_store.reset();
        m_defaults.reset();
    }

    void sidebarListsTheDestinationsAndFollowsTheSelection()
    {
        SidebarView sidebar(*m_store, *m_state);
        const QList<SidebarItem> destinations = SidebarView::destinations();
        QCOMPARE(destinations.first(), SidebarItem::home());
        QCOMPARE(destinations.last(), SidebarItem::sources());
        for (const SidebarItem& item : destinations)
            QVERIFY(sidebar.rowOf(item) >= 0);
        QCOMPARE(sidebar.item(0)->text(), QStringLiteral("Home"));
        QCOMPARE(sidebar.item(1)->text(), QStringLiteral("Downloads"));
        QCOMPARE(sidebar.currentRow(), 0);

        // Choosing a row sets the selection…
        sidebar.setCurrentRow(1);
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::downloads()));
        // …and the current row follows a selection made elsewhere.
        m_state->setSelection(SidebarItem::sources());
        QCOMPARE(sidebar.currentRow(), sidebar.rowOf(SidebarItem::sources()));
        m_state->setSelection(std::nullopt);
        QCOMPARE(sidebar.currentRow(), -1);
    }

    void sidebarSymbolsFollowTheStyle()
    {
        QWidget window;
        auto* sidebar = new SidebarView(*m_store, *m_state, &window);
        DesignTokensRoot::apply(&window, *m_defaults);
        const int images = sidebar->rowOf(SidebarItem::category(FileCategory::images));
        QVERIFY(images > 0);
        // The share of the symbol's painted pixels that are coloured.
        auto colouredShare = [&] {
            const QImage img = sidebar->item(images)->icon().pixmap(18).toImage().convertToFormat(QImage::Format_ARGB32);
            int painted = 0, coloured = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QRgb px = img.pixel(x, y);
                    if (qAlpha(px) < 128)
                        continue;
                    ++painted;
                    coloured += qAbs(qRed(px) - qBlue(px)) > 40;
                }
            return painted ? double(coloured) / painted : -1.0;
        };
        QVERIFY(colouredShare() > 0.9);                                          // the category's tint
        QCOMPARE(sidebar->item(images)->data(SidebarView::TintRole).value<QColor>(), FileCategory(FileCategory::images).tint());
        m_defaults->setString(QStringLiteral("appearance.visualStyle"), QStringLiteral("minimal"));
        QCOMPARE(colouredShare(), 0.0);                                          // muted, whatever the tint
        // No badge for an empty Downloads list or a category not loaded yet.
        QCOMPARE(sidebar->item(1)->data(SidebarView::CountRole).toLongLong(), 0);
        QCOMPARE(sidebar->item(images)->data(SidebarView::CountRole).toLongLong(), 0);
        QCOMPARE(sidebar->item(images)->text(), FileCategory(FileCategory::images).title());
    }

    void browserShowsTheChosenDestination()
    {
        BrowserView browser(*m_store, *m_state);
        // Typed words are shown as they are, never as markup.
        QCOMPARE(browser.titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(browser.statusLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(browser.titleLabel()->text(), QStringLiteral("Recent files"));
        QCOMPARE(browser.statusLabel()->text(), QStringLiteral("0 files"));

        m_state->setSelection(SidebarItem::downloads());
        QCOMPARE(browser.titleLabel()->text(), QStringLiteral("Downloads"));

        m_state->setSelection(SidebarItem::search());
        QCOMPARE(browser.titleLabel()->text(), QStringLiteral("Search"));
        m_state->setSearchFilter(NaturalQueryParser::parse(QStringLiteral("nothing-like-this")));
        m_store->search(m_state->searchFilter());
        // Searching, then (in a library with nothing) the empty-results title.
        QVERIFY(m_store->isSearching());
        browser.refresh();
        QCOMPARE(browser.statusLabel()->text(), QStringLiteral("Searching\u2026"));
        QTRY_COMPARE(browser.statusLabel()->text(), m_state->searchFilter().emptyResultsTitle());
        QCOMPARE(browser.fileList()->count(), 0);
    }
};

QTEST_MAIN(tst_ShellParts)
#include "tst_shellparts.moc"
