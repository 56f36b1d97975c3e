#include "features/intents/IntentsFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

// Requests from outside reach the library through the search controller, with
// no window at all.
class tst_IntentsFeature : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<SearchController> m_search;

private slots:
    void init()
    {
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        m_store = std::make_unique<LibraryStore>(*m_defaults);
        m_state = std::make_unique<AppState>(*m_defaults);
        m_search = std::make_unique<SearchController>(*m_store, *m_state);
    }

    void cleanup()
    {
        IntentsFeature::setPendingSearch(std::nullopt);
        m_search.reset();
        m_state.reset();
        m_store.reset();
        m_defaults.reset();
    }

    void aSearchBeforeRegistrationWaitsForIt()
    {
        QVERIFY(!IntentsFeature::search());
        QVERIFY(!IntentsFeature::library());
        QVERIFY(!IntentsFeature::appState());
        IntentsFeature::runSearch(QStringLiteral("  pdfs  "));
        QCOMPARE(IntentsFeature::pendingSearch(), std::optional<QString>(QStringLiteral("  pdfs  ")));
        QVERIFY(m_state->searchFilter().isEmpty());

        IntentsFeature::register_(m_search.get());
        QCOMPARE(IntentsFeature::search(), m_search.get());
        QCOMPARE(IntentsFeature::library(), m_store.get());
        QCOMPARE(IntentsFeature::appState(), m_state.get());
        QVERIFY(!IntentsFeature::pendingSearch());
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));
        QCOMPARE(m_state->searchFilter().extensions, QStringList{"pdf"});
        // The library searched, with no window.
        QCOMPARE(m_store->lastSearch(), std::optional(m_state->searchFilter()));

        // It ran once: registering again runs nothing.
        m_state->setSelection(SidebarItem::home());
        IntentsFeature::register_(m_search.get());
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::home()));
    }

    void aSearchAfterRegistrationRunsAtOnce()
    {
        IntentsFeature::register_(m_search.get());
        IntentsFeature::runSearch(QStringLiteral("videos"));
        QVERIFY(!IntentsFeature::pendingSearch());
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));
        QCOMPARE(m_store->lastSearch(), std::optional(m_state->searchFilter()));
        QVERIFY(!m_state->searchFilter().isEmpty());
    }

    void theControllerIsHeldWeakly()
    {
        IntentsFeature::register_(m_search.get());
        m_search.reset();
        QVERIFY(!IntentsFeature::search());
        QVERIFY(!IntentsFeature::library());
        QVERIFY(!IntentsFeature::appState());
        IntentsFeature::runSearch(QStringLiteral("music"));
        QCOMPARE(IntentsFeature::pendingSearch(), std::optional<QString>(QStringLiteral("music")));
    }
};

QTEST_GUILESS_MAIN(tst_IntentsFeature)
#include "tst_intentsfeature.moc"
