/*
 * Drives the shortcut recorder inside its settings pane with synthetic key events and checks what
 * reaches a private settings store. Each test gets a fresh chain from init(): the store, key grabs
 * on an absent display, the service over both, and a window holding the pane and a plain line
 * edit. Keys go to that line edit, not to the recorder, so a recording has to catch keys meant for
 * other widgets. The service is suspended while a recording runs, and storing a combination,
 * hiding the pane or destroying it has to lift that.
 */
#include "features/quicksearch/HotKeyRecorder.h"
#include "features/quicksearch/QuickSearchService.h"
#include "features/quicksearch/QuickSearchShortcutSettings.h"
#include "platform/hotkey/X11KeyGrabs.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// The shortcut recorder and the Shortcuts pane: what a recording stores, what
// it refuses, and that the application's keys are never left swallowed.
class tst_HotKeyRecorder : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    // Declared ahead of the service, which is handed a bare pointer to it, so that member
    // destruction also drops the service first.
    std::unique_ptr<X11KeyGrabs> m_grabs;
    std::unique_ptr<QuickSearchService> m_service;
    std::unique_ptr<QWidget> m_window;
    // This and m_elsewhere are children of m_window, which deletes them; init() sets both anew for
    // each test.
    QuickSearchShortcutSettings* m_pane = nullptr;
    QLineEdit* m_elsewhere = nullptr;

    HotKeyRecorder* recorder() const { return m_pane->recorder(); }
    // std::nullopt means that no entry exists, which is a different result from an entry holding
    // an empty string.
    std::optional<QString> stored() const { return m_defaults->string(QuickSearchService::hotkeyComboKey); }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(m_elsewhere, Qt::Key(key), mods);
    }
    // One event of a modifier key alone, with the modifiers held before it as
    // X reports them (QTest's own press and release add events of the held
    // modifiers around it).
    void modifierKey(QEvent::Type type, int key, Qt::KeyboardModifiers heldBefore)
    {
        QKeyEvent event(type, key, heldBefore);
        QApplication::sendEvent(m_elsewhere, &event);
    }

private slots:
    void init()
    {
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        m_grabs = std::make_unique<X11KeyGrabs>(QByteArrayLiteral(":9999")); // no X server
        m_service = std::make_unique<QuickSearchService>(*m_defaults);
        m_service->setKeyGrabs(m_grabs.get());
        // Runs after setKeyGrabs() and before the pane is built, so the pane starts out with a
        // service that has already dealt with the stored shortcut.
        m_service->applyStoredHotKey();
        m_window = std::make_unique<QWidget>();
        m_pane = new QuickSearchShortcutSettings(*m_defaults, *m_service, m_window.get());
        m_elsewhere = new QLineEdit(m_window.get());
        m_window->show();
        m_elsewhere->setFocus();
    }
    void cleanup()
    {
        // Teardown runs against the order of construction: the pane refers to the service and the
        // store, and the service to the grabs.
        m_window.reset();
        m_service.reset();
        m_grabs.reset();
        m_defaults.reset();
    }

    void untouched()
    {
        QCOMPARE(recorder()->keyCap()->text(), QStringLiteral("Super+Ctrl+B"));
        QVERIFY(!m_pane->resetButton()->isVisible());
        // Compared with the service's own message, so the wording for an unreachable display is
        // not fixed here.
        QCOMPARE(m_pane->statusLine()->text(), m_service->status().message());
        QVERIFY(m_pane->statusLine()->isVisible());
    }

    void recordsACombination()
    {
        recorder()->keyCap()->click();
        QVERIFY(recorder()->isRecording());
        QVERIFY(m_service->isSuspended());
        QVERIFY(!m_pane->statusLine()->isVisible());
        QCOMPARE(recorder()->label(), QStringLiteral("Type shortcut…"));
        // Modifiers held show while recording.
        modifierKey(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        QCOMPARE(recorder()->label(), QStringLiteral("Ctrl"));
        modifierKey(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier);
        QCOMPARE(recorder()->label(), QStringLiteral("Alt+Ctrl"));
        // The state sent with a release still includes the key going up, so the recorder has to
        // take Alt away itself: Ctrl+Alt held, Alt released, leaves "Ctrl".
        modifierKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(recorder()->label(), QStringLiteral("Ctrl"));
        press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        // The middle field is a sum of modifier bits: 256 for Ctrl plus 2048 for Alt gives 2304.
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("40|2304|K")));
        QVERIFY(!recorder()->isRecording());
        QVERIFY(!m_service->isSuspended());
        QCOMPARE(recorder()->keyCap()->text(), QStringLiteral("Alt+Ctrl+K"));
        QVERIFY(m_pane->resetButton()->isVisible());
        QVERIFY(m_pane->statusLine()->isVisible());
        QVERIFY(m_elsewhere->text().isEmpty()); // no key reached the application
        m_pane->resetButton()->click();
        // Reset writes the default out as an entry instead of removing it; 4352 is 4096 for Super
        // plus 256 for Ctrl.
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("11|4352|B")));
        QVERIFY(!m_pane->resetButton()->isVisible());
    }

    void refusesWithoutModifier()
    {
        recorder()->keyCap()->click();
        press(Qt::Key_K);
        QVERIFY(recorder()->isRecording());
        QCOMPARE(recorder()->rejection(), std::optional<QString>(QStringLiteral("Add Ctrl, Alt or Super to K.")));
        press(Qt::Key_Escape);
        QVERIFY(!recorder()->isRecording());
        // Neither the refused key nor Escape may write anything, so the store still has no entry.
        QCOMPARE(stored(), std::nullopt);
        QVERIFY(recorder()->rejection()); // stays until the next recording
        recorder()->keyCap()->click();
        QVERIFY(!recorder()->rejection());
        press(Qt::Key_F6); // a function key needs no modifier
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("97|0|F6")));
    }

    void deleteClears()
    {
        recorder()->keyCap()->click();
        press(Qt::Key_Backspace, Qt::ControlModifier); // with a modifier: an ordinary key
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("51|256|Delete")));
        recorder()->keyCap()->click();
        press(Qt::Key_Delete);
        // Clearing leaves an entry behind, unlike the std::nullopt of a recording that was
        // abandoned.
        QCOMPARE(stored(), std::optional<QString>(QString()));
        QCOMPARE(recorder()->keyCap()->text(), QStringLiteral("None"));
        QCOMPARE(m_pane->statusLine()->text(), QStringLiteral("No shortcut set."));
    }

    void switchOff()
    {
        m_pane->enabledSwitch()->click();
        QCOMPARE(m_defaults->boolValue(QuickSearchService::enabledKey), std::optional<bool>(false));
        QCOMPARE(m_pane->statusLine()->text(), QStringLiteral("Quick Search shortcut is turned off."));
        QVERIFY(!recorder()->parentWidget()->isEnabled());
    }

    void unparsableStored()
    {
        m_defaults->setString(QuickSearchService::hotkeyComboKey, QStringLiteral("ctrl-b"));
        // The pane from init() was built before the malformed value was written, so a second one
        // is built to start from it.
        QuickSearchShortcutSettings pane(*m_defaults, *m_service);
        pane.show();
        QCOMPARE(pane.recorder()->keyCap()->text(), QStringLiteral("None"));
        QVERIFY(pane.resetButton()->isVisible());
    }

    // Hidden or destroyed mid-recording: the keys reach the application again
    // and the suspension is lifted.
    void neverLeavesKeysSwallowed_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("hidden") << false;
        QTest::newRow("destroyed") << true;
    }
    void neverLeavesKeysSwallowed()
    {
        QFETCH(bool, destroy);
        recorder()->keyCap()->click();
        // Checked first, since the later check would also pass if the recording had never
        // suspended the service.
        QVERIFY(m_service->isSuspended());
        // Deleting the pane takes it out of m_window's children, so cleanup() does not delete it
        // again. From here on m_pane and recorder() must not be used in this case.
        if (destroy)
            delete m_pane;
        else
            m_pane->hide();
        QVERIFY(!m_service->isSuspended());
        press(Qt::Key_X);
        QCOMPARE(m_elsewhere->text(), QStringLiteral("x"));
    }
};

QTEST_MAIN(tst_HotKeyRecorder)
#include "tst_hotkeyrecorder.moc"
