#include "support/TestSupport.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "features/quicksearch/HotKeyCombo.h"
#include "features/quicksearch/QuickSearchService.h"
#include "platform/defaults/UserDefaults.h"

#include <QTest>
#include <QWidget>

#include <memory>

class tst_QuickSearchService : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;

private slots:
    void init() { m_defaults = std::make_unique<TestSupport::PrivateDefaults>(); }
    void cleanup() { m_defaults.reset(); }

    void parseCombo_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("label");
        QTest::newRow("default") << "11|4352|B" << true << "B";
        QTest::newRow("empty label") << "11|4352|" << true << "";
        QTest::newRow("bar in label") << "11|4352|B|x" << true << "B|x";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("two pieces") << "11|4352" << false << "";
        QTest::newRow("no key code") << "|4352|B" << false << "";
        QTest::newRow("no modifiers") << "11||B" << false << "";
        QTest::newRow("word for key code") << "x|4352|B" << false << "";
        QTest::newRow("beyond 32 bits") << "4294967296|256|A" << false << "";
        QTest::newRow("sign") << "+11|4352|B" << false << "";
    }
    void parseCombo()
    {
        QFETCH(QString, raw);
        QFETCH(bool, parses);
        QFETCH(QString, label);
        const auto combo = HotKeyCombo::fromRawValue(raw);
        QCOMPARE(bool(combo), parses);
        if (combo) {
            QCOMPARE(combo->keyLabel, label);
            QCOMPARE(combo->rawValue(), raw);
        }
    }

    // Every apply rewrites "quickSearch.hotkey" with the stored shortcut's text.
    void applyStoredHotKey_data()
    {
        QTest::addColumn<QVariant>("combo"); // invalid: absent
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("status");

        const int notRegistered = int(HotKeyStatus::Kind::notRegistered), disabled = int(HotKeyStatus::Kind::disabled);
        QTest::newRow("nothing stored: the default") << QVariant() << QVariant() << "Super+Ctrl+B" << notRegistered;
        QTest::newRow("empty: no shortcut") << QVariant("") << QVariant() << "" << notRegistered;
        QTest::newRow("unparsable: the default") << QVariant("ctrl-b") << QVariant() << "Super+Ctrl+B" << notRegistered;
        QTest::newRow("not text: the default") << QVariant(qint64(11)) << QVariant() << "Super+Ctrl+B" << notRegistered;
        QTest::newRow("function key alone") << QVariant("96|0|F5") << QVariant() << "F5" << notRegistered;
        QTest::newRow("all modifiers") << QVariant("0|6912|A") << QVariant() << "Super+Alt+Shift+Ctrl+A" << notRegistered;
        QTest::newRow("turned off") << QVariant("49|4096|Space") << QVariant(false) << "Super+Space" << disabled;
        QTest::newRow("enabled not a Boolean") << QVariant() << QVariant("no") << "Super+Ctrl+B" << notRegistered;
    }
    void applyStoredHotKey()
    {
        QFETCH(QVariant, combo);
        QFETCH(QVariant, enabled);
        QFETCH(QString, shown);
        QFETCH(int, status);
        m_defaults->setValue(QuickSearchService::hotkeyComboKey, combo);
        m_defaults->setValue(QuickSearchService::enabledKey, enabled);
        QuickSearchService service(*m_defaults);
        QCOMPARE(int(service.applyStoredHotKey().kind()), status);
        QCOMPARE(int(service.status().kind()), status);
        QCOMPARE(m_defaults->string(QuickSearchService::hotkeyKey), std::optional<QString>(shown));
    }

    void suspendedKeepsStatus()
    {
        m_defaults->setBool(QuickSearchService::enabledKey, false);
        QuickSearchService service(*m_defaults);
        service.applyStoredHotKey();
        service.setSuspended(true);
        m_defaults->setBool(QuickSearchService::enabledKey, true);
        m_defaults->setString(QuickSearchService::hotkeyComboKey, QStringLiteral("96|0|F5"));
        QCOMPARE(service.applyStoredHotKey(), HotKeyStatus::disabled());
        QCOMPARE(m_defaults->string(QuickSearchService::hotkeyKey), std::optional<QString>("F5"));
    }

    // Before a library is attached, toggling brings the main window forward and
    // shows its search page.
    void toggleWithoutLibrary()
    {
        QWidget panel(nullptr, Qt::Tool);
        panel.setWindowTitle(QStringLiteral("Selvane"));
        QWidget main;
        main.setWindowTitle(QStringLiteral("Selvane"));
        main.showMinimized();
        QVERIFY(main.isMinimized());

        LibraryStore store(*m_defaults);
        AppState state(*m_defaults);
        SearchController search(store, state);
        QuickSearchService service(*m_defaults);
        service.toggle(); // before start: no application state to change
        QVERIFY(main.isVisible() && !main.isMinimized());
        QCOMPARE(state.selection(), std::optional(SidebarItem::home()));
        QVERIFY(!panel.isVisible());

        service.start(&search);
        QCOMPARE(service.search(), &search);
        QVERIFY(!state.toast()); // nothing registered, so no notice
        QVERIFY(!m_defaults->contains(QuickSearchService::noticeShownKey));
        main.hide();
        service.toggle();
        QVERIFY(main.isVisible());
        QCOMPARE(state.selection(), std::optional(SidebarItem::search()));
    }
};

QTEST_MAIN(tst_QuickSearchService)
#include "tst_quicksearchservice.moc"
