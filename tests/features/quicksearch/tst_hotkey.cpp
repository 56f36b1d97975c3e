/*
 * Checks the shortcut code at two levels: table-driven conversions between the stored form, X key
 * codes, Qt keys, portal triggers and status texts, then live grabs on an Xvfb server that
 * initTestCase starts once and the X tests share. In those, a GlobalHotKey registers through an
 * X11KeyGrabs connection while OtherClient probes from a second connection which combinations are
 * held. Presses come either as hand-built events passed to handleEvent or from xdotool through the
 * server. The stored modifier bits are 256 for Ctrl, 512 for Shift, 2048 for Alt and 4096 for
 * Super.
 */
#include "features/quicksearch/GlobalHotKey.h"
#include "features/quicksearch/HotKeyCombo.h"
#include "features/quicksearch/HotKeyKeys.h"
#include "features/quicksearch/HotKeyStatus.h"
#include "features/quicksearch/SystemHotKeys.h"
#include "platform/hotkey/X11KeyGrabs.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QKeyEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// A failed comparison of statuses shows their status lines.
char* toString(const HotKeyStatus& status) { return QTest::toString(status.message()); }

// Combinations, their keys on a Linux keyboard, the desktop's own shortcuts,
// and registration as key grabs on an X server of the test's own.
class tst_HotKey : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::XvfbServer> m_x;

    // A second X client, as another program would be.
    struct OtherClient {
        // Owned by this struct from connect to disconnect. The implicit copy would disconnect it
        // twice, so pass the struct by reference.
        xcb_connection_t* c;
        explicit OtherClient(const QByteArray& display) : c(xcb_connect(display.constData(), nullptr)) {}
        ~OtherClient()
        {
            // Its grabs end before the next test's requests, not whenever the
            // server takes up the closed connection.
            xcb_ungrab_key(c, XCB_GRAB_ANY, root(), XCB_MOD_MASK_ANY);
            // The focus itself is of no interest. The server works through one client's requests
            // in order, so once this reply is back the ungrab before it has been carried out. The
            // reply is allocated by xcb and freed here.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            xcb_disconnect(c);
        }
        // The first screen's root window; key grabs are made there so that they apply whichever
        // window has the focus. The connection must have succeeded, as there is no setup to read
        // otherwise.
        xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
        // Whether this client could grab the key (and lets it go again).
        bool canGrab(quint8 keycode, quint16 mods)
        {
            // The checked form keeps the error for xcb_request_check below; an unchecked request
            // would deliver it later among the events. A combination that another client holds
            // comes back as an access error, and a null pointer means the grab was made.
            auto cookie = xcb_grab_key_checked(c, 1, root(), mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            xcb_generic_error_t* e = xcb_request_check(c, cookie);
            const bool ok = !e;
            std::free(e);
            if (ok) {
                // Let go with the same modifiers as it was taken with: X treats each modifier set
                // as a grab of its own, so other sets held by this client stay.
                xcb_ungrab_key(c, keycode, root(), mods);
                // Taken up before the next request of any other client.
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            }
            return ok;
        }
        // Like canGrab, but the grab is kept until the destructor drops everything this client
        // holds.
        bool grab(quint8 keycode, quint16 mods)
        {
            auto cookie = xcb_grab_key_checked(c, 1, root(), mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            xcb_generic_error_t* e = xcb_request_check(c, cookie);
            const bool ok = !e;
            std::free(e);
            return ok;
        }
    };

    // Builds an event for feeding X11KeyGrabs::handleEvent directly, without a server round trip.
    // Fields not set here are zero. The time is in milliseconds, as in X, and matters because a
    // release and a press at the same time count as auto-repeat.
    static xcb_key_press_event_t keyEvent(bool press, quint8 keycode, quint16 state, quint32 time)
    {
        xcb_key_press_event_t e{};
        e.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        e.detail = keycode;
        e.state = state;
        e.time = time;
        return e;
    }

private slots:
    // The raw form is key code, modifier bits and label, split by bars. In the default row 4352 is
    // 4096 + 256, so Super and Ctrl. The shown order is fixed as Super, Alt, Shift, Ctrl, whatever
    // the values of the bits.
    void display_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("default") << "11|4352|B"
                                 << "Super+Ctrl+B" << true;
        // An empty label is still accepted when read back; the text then simply ends in the plus
        // sign.
        QTest::newRow("empty label") << "11|4352|"
                                     << "Super+Ctrl+" << true;
        QTest::newRow("function key alone") << "96|0|F5"
                                            << "F5" << true;
        QTest::newRow("function key with shift") << "96|512|F5"
                                                 << "Shift+F5" << true;
        // Shift with a letter is ordinary typing, so it doesn't count as a modifier that makes a
        // combination acceptable. The F5 rows above show that a function key needs none.
        QTest::newRow("shift alone") << "0|512|A"
                                     << "Shift+A" << false;
        QTest::newRow("no modifier") << "0|0|A"
                                     << "A" << false;
        QTest::newRow("option") << "0|2048|A"
                                << "Alt+A" << true;
        // 6912 is 4096 + 2048 + 512 + 256, all four modifiers at once.
        QTest::newRow("all four, in order") << "80|6912|F19"
                                            << "Super+Alt+Shift+Ctrl+F19" << true;
        // Bit 65536 belongs to none of the four modifiers. It is neither shown nor counted, so the
        // letter is judged as if it stood alone.
        QTest::newRow("unknown bits only") << "0|65536|A"
                                           << "A" << false;
    }
    void display()
    {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QFETCH(bool, acceptable);
        const auto combo = HotKeyCombo::fromRawValue(raw);
        // fromRawValue gives an optional, so this check has to come before the two uses of combo
        // below.
        QVERIFY(combo);
        QCOMPARE(combo->displayString(), shown);
        QCOMPARE(combo->isAcceptable(), acceptable);
    }

    void sameKeysOtherLabelDiffer()
    {
        // The label takes part in equality: the same key and modifiers with B and b stay two
        // elements of the set.
        const QSet<HotKeyCombo> set = {{11, 4352, QStringLiteral("B")}, {11, 4352, QStringLiteral("b")}};
        QCOMPARE(set.size(), 2);
    }

    // Named keys take their name from the key code, even where characters are given, as for space.
    // Other keys show their characters in upper case, and those without printable characters fall
    // back to the key code, as in Key 10.
    void label_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("characters");
        QTest::addColumn<QString>("label");
        QTest::newRow("space") << 49 << " "
                               << "Space";
        QTest::newRow("F19 without characters") << 80 << ""
                                                << "F19";
        QTest::newRow("F1") << 122 << ""
                            << "F1";
        QTest::newRow("letter") << 0 << "a"
                                << "A";
        QTest::newRow("no characters") << 10 << ""
                                       << "Key 10";
        // White space would be an invisible label, so it counts as no characters at all.
        QTest::newRow("only white space") << 10 << " \n"
                                          << "Key 10";
        QTest::newRow("forward delete") << 117 << ""
                                        << "Fwd Delete";
        QTest::newRow("arrow") << 123 << ""
                               << "←";
    }
    void label()
    {
        QFETCH(int, keyCode);
        QFETCH(QString, characters);
        QFETCH(QString, label);
        QCOMPARE(HotKeyCombo::label(quint32(keyCode), characters), label);
    }

    void statusMessages_data()
    {
        QTest::addColumn<HotKeyStatus>("status");
        QTest::addColumn<QString>("message");
        // Super+Ctrl+B, the combination that most of the messages below name.
        const HotKeyCombo d = HotKeyCombo::defaultCombo();
        QTest::newRow("registered") << HotKeyStatus::registered(d) << "Super+Ctrl+B opens Quick Search from any app.";
        QTest::newRow("desktop's") << HotKeyStatus::conflictsWithSystem(d, QStringLiteral("Lock screen"))
                                   << "Super+Ctrl+B is already used by the desktop for “Lock screen”. Pick another "
                                      "shortcut or turn that one off in the desktop’s keyboard settings.";
        QTest::newRow("in use") << HotKeyStatus::inUse(d)
                                << "Super+Ctrl+B is already taken by another app. Pick a different shortcut.";
        // The message is about the refused combination itself, so the status carries it: 512 is
        // Shift alone, which an ordinary letter can't be used with.
        QTest::newRow("invalid") << HotKeyStatus::invalid({0, 512, QStringLiteral("A")})
                                 << "Shift+A needs Ctrl, Alt or Super (only F-keys can be used alone).";
        // The number is put into the text as it is, sign included.
        QTest::newRow("failed") << HotKeyStatus::failed(d, -50) << "Couldn’t register Super+Ctrl+B (error -50).";
        QTest::newRow("none") << HotKeyStatus::notRegistered() << "No shortcut set.";
        QTest::newRow("off") << HotKeyStatus::disabled() << "Quick Search shortcut is turned off.";
        QTest::newRow("wayland") << HotKeyStatus::unavailable(
            d) << "Super+Ctrl+B can’t be used: this desktop gives apps no global shortcuts (Wayland).";
        // Through the portal: the keys the desktop assigned, which may differ.
        QTest::newRow("portal registered") << HotKeyStatus::registered(d, QStringLiteral("Meta+Ctrl+B"))
                                           << "Meta+Ctrl+B opens Quick Search from any app.";
        // A registration that is still open has its own text, so that it reads neither as a
        // success nor as a failure.
        QTest::newRow("portal pending") << HotKeyStatus::pending(d)
                                        << "Waiting for the desktop to confirm Super+Ctrl+B…";
    }
    void statusMessages()
    {
        QFETCH(HotKeyStatus, status);
        QFETCH(QString, message);
        QCOMPARE(status.message(), message);
    }

    // The trigger has its own spelling and order, CTRL, ALT, SHIFT, LOGO, unlike the displayed
    // Super, Alt, Shift, Ctrl. So 0x1100 with key 11 becomes CTRL+LOGO+b, with the letter in lower
    // case, where the display says Super+Ctrl+B.
    void portalTrigger_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("default") << 11 << 0x1100 << "CTRL+LOGO+b";
        QTest::newRow("all four, F19") << 80 << 0x1B00 << "CTRL+ALT+SHIFT+LOGO+F19";
        QTest::newRow("F-key alone") << 96 << 0 << "F5";
        QTest::newRow("digit") << 18 << 0x100 << "CTRL+1";
        QTest::newRow("space") << 49 << 0x800 << "ALT+space";
        QTest::newRow("arrow") << 123 << 0x1000 << "LOGO+Left";
        QTest::newRow("page down") << 121 << 0x100 << "CTRL+Page_Down";
        // Punctuation goes by the key's symbol name, minus, and not by the character, which keeps
        // it apart from the separators in the string.
        QTest::newRow("punctuation") << 27 << 0x100 << "CTRL+minus";
        // A modifier can't be the main key of a trigger, and a code outside the table has no name.
        // Both give an empty string and not a trigger of modifiers alone.
        QTest::newRow("a modifier key") << 55 << 0x100 << "";
        QTest::newRow("no such key") << 127 << 0x100 << "";
    }
    void portalTrigger()
    {
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        QFETCH(QString, trigger);
        QCOMPARE(HotKeyKeys::portalTrigger(quint32(keyCode), quint32(modifiers)), trigger);
    }

    // Every key of the table goes to its X key code and back, and to its Qt
    // key and back where it has one; the modifiers likewise.
    void keyCodeRoundTrips()
    {
        // Counts the keys that were really checked. Codes without an X key are skipped, so with an
        // empty table the loop would pass without testing anything; the check for more than 100
        // after it rules that out.
        int known = 0;
        for (quint32 code = 0; code < 128; ++code) {
            const auto x = HotKeyKeys::xKeycode(code);
            if (!x)
                continue;
            ++known;
            // The way back must give the very same code, so no two keys of the table may share an
            // X key code.
            QCOMPARE(HotKeyKeys::fromXKeycode(*x), std::optional<quint32>(code));
            // A key may be grabbable on X and yet have no Qt key. Such keys are left out of the Qt
            // round trip but still count as known.
            const int qt = HotKeyKeys::qtKey(code);
            if (qt != Qt::Key_unknown)
                QCOMPARE(HotKeyKeys::fromQtKey(qt), std::optional<quint32>(code));
        }
        QVERIFY(known > 100);
        // Fixed points besides the round trips: a table shifted as a whole would still map there
        // and back.
        QCOMPARE(HotKeyKeys::xKeycode(11), std::optional<quint8>(56));  // B
        QCOMPARE(HotKeyKeys::xKeycode(49), std::optional<quint8>(65));  // space
        QCOMPARE(HotKeyKeys::xKeycode(80), std::optional<quint8>(197)); // F19
        // Runs through all 16 subsets of the four modifiers. For example, bits = 9 gives command |
        // control, the modifiers of the default combination.
        for (quint32 bits = 0; bits < 16; ++bits) {
            const quint32 mods = ((bits & 1) ? HotKeyCombo::command : 0) | ((bits & 2) ? HotKeyCombo::shift : 0)
                | ((bits & 4) ? HotKeyCombo::option : 0) | ((bits & 8) ? HotKeyCombo::control : 0);
            QCOMPARE(HotKeyKeys::fromXModifiers(HotKeyKeys::xModifiers(mods)), mods);
            QCOMPARE(HotKeyCombo::carbonModifiers(HotKeyKeys::qtModifiers(mods)), mods);
        }
        // The round trip alone would also pass with two modifiers swapped both ways. This pins the
        // direction: the default's two bits become X's Control and Mod4.
        QCOMPARE(HotKeyKeys::xModifiers(HotKeyCombo::defaultCombo().modifiers),
                 quint16(X11KeyGrabs::controlMask | X11KeyGrabs::mod4Mask));
    }

    // A scan code of 0 means the event carries no X key code, and the Qt key then decides. In the
    // expected text 4352 stands for Ctrl with Meta, as in the stored form.
    void fromKeyEvent_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<QString>("raw"); // empty: none
        const int press = QEvent::KeyPress;
        const int ctrlMeta = int(Qt::ControlModifier | Qt::MetaModifier);
        QTest::newRow("super+ctrl+b") << press << int(Qt::Key_B) << ctrlMeta << 0u << "11|4352|B";
        QTest::newRow("by X key code") << press << int(Qt::Key_B) << ctrlMeta << 56u << "11|4352|B";
        // X key 29 sits where a US layout has Y, key code 16, while a layout with Z there reports
        // Key_Z. The code follows the physical key, which is what gets grabbed, and the label
        // follows what the user sees on it.
        QTest::newRow("X key code wins (other layout)")
            << press << int(Qt::Key_Z) << int(Qt::AltModifier) << 29u << "16|2048|Z";
        QTest::newRow("shift+f5") << press << int(Qt::Key_F5) << int(Qt::ShiftModifier) << 0u << "96|512|F5";
        QTest::newRow("alt+space") << press << int(Qt::Key_Space) << int(Qt::AltModifier) << 0u << "49|2048|Space";
        // Qt sets KeypadModifier to say where a key sits, not that a modifier is held. Only Ctrl's
        // 256 is left in the result.
        QTest::newRow("keypad flag dropped")
            << press << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::KeypadModifier) << 0u << "40|256|K";
        // While a shortcut is being recorded, the modifier's own press comes first; it must not be
        // taken for a finished combination.
        QTest::newRow("shift key alone") << press << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << 0u << "";
        QTest::newRow("release") << int(QEvent::KeyRelease) << int(Qt::Key_B) << ctrlMeta << 0u << "";
        QTest::newRow("unknown key") << press << int(Qt::Key_MediaPlay) << ctrlMeta << 0u << "";
    }
    void fromKeyEvent()
    {
        QFETCH(int, type);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(quint32, scanCode);
        QFETCH(QString, raw);
        // The argument after the modifiers is the native scan code, which on X is the X key code.
        // The two zeros after it are the native virtual key and native modifiers.
        const QKeyEvent e(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers), scanCode, 0, 0);
        const auto combo = HotKeyCombo::fromKeyEvent(e);
        // No combination is compared as an empty string, so a row that expects none fails if any
        // comes out.
        QCOMPARE(combo ? combo->rawValue() : QString(), raw);
    }

    void systemShortcuts()
    {
        // Each line holds the keys in force, the default keys and the action's name, split by
        // commas; a tab separates several keys of one action. The section header and the friendly
        // name are not shortcuts.
        const QString kde = QStringLiteral("[kwin]\n_k_friendly_name=KWin\n"
                                           "Overview=Meta+W,Meta+W,Toggle Overview\n"
                                           "Off=none,Meta+X,Something off\n"
                                           "Two=Meta+Ctrl+B\tAlt+F5,none,Two keys, one action\n");
        const auto entries = SystemHotKeys::parseKdeShortcuts(kde);
        // One entry per key and not per action: one for Overview, none for Off, two for Two.
        QCOMPARE(entries.size(), 3);
        // The desktop writes Meta+Ctrl+B where the combination holds modifier bits, so the match
        // has to be made on keys and modifiers, not on text.
        QCOMPARE(SystemHotKeys::conflict(HotKeyCombo::defaultCombo(), entries),
                 std::optional<QString>(QStringLiteral("Two keys, one action")));
        QCOMPARE(SystemHotKeys::conflict({13, HotKeyCombo::control, QStringLiteral("W")}, entries),
                 std::optional<QString>(QStringLiteral("Toggle Overview")));
        // Meta+X is merely the default of an action whose key in force is none, so it is free to
        // use.
        QCOMPARE(SystemHotKeys::conflict({7, HotKeyCombo::control, QStringLiteral("X")}, entries),
                 std::optional<QString>());
        // The built-in table: Super+Space switches the input source.
        QCOMPARE(SystemHotKeys::conflict({49, HotKeyCombo::control, QStringLiteral("Space")},
                                         SystemHotKeys::builtInEntries()),
                 std::optional<QString>(QStringLiteral("Switch to next input source")));
        // The default combination must not collide with the built-in table, or a fresh setup would
        // start with a conflict.
        QCOMPARE(SystemHotKeys::conflict(HotKeyCombo::defaultCombo(), SystemHotKeys::builtInEntries()),
                 std::optional<QString>());
    }

    // One server serves all X tests, so each of them has to leave it without grabs; the
    // destructors of the keys, connections and OtherClient objects do that.
    void initTestCase() { m_x = std::make_unique<TestSupport::XvfbServer>(); }
    void cleanupTestCase() { m_x.reset(); }

    void registerOnOwnServer()
    {
        SELVANE_REQUIRE_XVFB(*m_x);
        // Declared before the keys that are given its address, so that it is destroyed after them.
        // A key lets its grabs go through this object.
        X11KeyGrabs grabs(m_x->display());
        int presses = 0;
        GlobalHotKey key([&presses] { ++presses; }, &grabs);
        const HotKeyCombo d = HotKeyCombo::defaultCombo();
        QCOMPARE(key.registerCombo(d), HotKeyStatus::registered(d));
        QVERIFY(key.isRegistered());
        // Twice on one object: the first grab is let go before the second.
        QCOMPARE(key.registerCombo(d), HotKeyStatus::registered(d));

        // Every lock variant is held: another program can have none of them.
        OtherClient other(m_x->display());
        // X compares the modifiers of a press exactly, Caps Lock and Num Lock included. One
        // shortcut therefore takes four grabs: with neither lock, with each alone and with both. A
        // missing one would make the shortcut fail while that lock is on.
        const quint16 mods = X11KeyGrabs::controlMask | X11KeyGrabs::mod4Mask;
        for (quint16 lock : {quint16(0), X11KeyGrabs::lockMask, X11KeyGrabs::mod2Mask,
                             quint16(X11KeyGrabs::lockMask | X11KeyGrabs::mod2Mask)})
            QVERIFY2(!other.canGrab(56, mods | lock), qPrintable(QString::number(lock)));
        QVERIFY(other.canGrab(56, X11KeyGrabs::controlMask)); // other modifiers are free

        // A second object of this process with the same keys: in use.
        GlobalHotKey second([] {}, &grabs);
        // Both keys share one X11KeyGrabs, and the ids tell their grabs apart.
        QVERIFY(second.id() != key.id());
        // X lets one client grab the same key again without an error, so this refusal has to come
        // from the process's own bookkeeping and not from the server.
        QCOMPARE(second.registerCombo(d), HotKeyStatus::inUse(d));
        QVERIFY(!second.isRegistered());

        // An unacceptable combination releases the old one first.
        const HotKeyCombo shiftA{0, HotKeyCombo::shift, QStringLiteral("A")};
        // Shift with a letter is refused as invalid. The key then holds nothing, and the previous
        // shortcut doesn't stay active behind the error.
        QCOMPARE(key.registerCombo(shiftA), HotKeyStatus::invalid(shiftA));
        QVERIFY(!key.isRegistered());
        for (quint16 lock : {quint16(0), X11KeyGrabs::lockMask, X11KeyGrabs::mod2Mask,
                             quint16(X11KeyGrabs::lockMask | X11KeyGrabs::mod2Mask)})
            QVERIFY(other.canGrab(56, mods | lock));
        // The combination refused to this object above is available now that its first owner has
        // let go; the earlier refusal leaves nothing behind.
        QCOMPARE(second.registerCombo(d), HotKeyStatus::registered(d));
    }

    void inUseByAnotherProgram()
    {
        SELVANE_REQUIRE_XVFB(*m_x);
        OtherClient other(m_x->display());
        const HotKeyCombo f6{97, HotKeyCombo::option, QStringLiteral("F6")};
        // The other client holds just the Caps Lock variant of Alt+F6. The other three are free,
        // so a registration that tried the plain combination alone would wrongly succeed.
        QVERIFY(other.grab(*HotKeyKeys::xKeycode(97), X11KeyGrabs::mod1Mask | X11KeyGrabs::lockMask));
        X11KeyGrabs grabs(m_x->display());
        GlobalHotKey key([] {}, &grabs);
        // One variant taken is enough; the variants that were had are let go.
        QCOMPARE(key.registerCombo(f6), HotKeyStatus::inUse(f6));
        QVERIFY(!key.isRegistered());
        // A fresh client asks for plain Alt+F6, which the other client doesn't hold. If the failed
        // registration had kept the variants it got, this would be refused.
        OtherClient third(m_x->display());
        QVERIFY(third.canGrab(*HotKeyKeys::xKeycode(97), X11KeyGrabs::mod1Mask));
    }

    void releasedOnDestruction()
    {
        SELVANE_REQUIRE_XVFB(*m_x);
        X11KeyGrabs grabs(m_x->display());
        // Modifiers 0 are acceptable here because F7 is a function key.
        const HotKeyCombo f7{98, 0, QStringLiteral("F7")};
        int presses = 0;
        {
            // Lives in its own block so that the destructor, without a call to unregister, has to
            // release the grab before the check below.
            GlobalHotKey key([&presses] { ++presses; }, &grabs);
            QCOMPARE(key.registerCombo(f7), HotKeyStatus::registered(f7));
        }
        OtherClient other(m_x->display());
        QVERIFY(other.canGrab(*HotKeyKeys::xKeycode(98), 0));
        // A press of a released key's id reaches nobody.
        const auto e = keyEvent(true, *HotKeyKeys::xKeycode(98), 0, 5);
        // The grabs object outlives the key, so a late event can still come in after its owner is
        // gone. It must not run the action, which belongs to the destroyed key.
        grabs.handleEvent(&e);
        QCOMPARE(presses, 0);
    }

    // Auto-repeat of a held key (release and press at one instant, or presses
    // without releases) reaches the owner once per press.
    void repeatOnGrabbedKey()
    {
        SELVANE_REQUIRE_XVFB(*m_x);
        X11KeyGrabs grabs(m_x->display());
        int presses = 0;
        GlobalHotKey key([&presses] { ++presses; }, &grabs);
        QCOMPARE(key.registerCombo(HotKeyCombo::defaultCombo()).kind(), HotKeyStatus::Kind::registered);
        // Sends events for X key 56, the B of the default combination. No event loop runs in this
        // test, so the counts read after each call show that the action runs within handleEvent
        // itself.
        auto feed = [&](bool press, quint16 state, quint32 time) {
            const auto e = keyEvent(press, 56, state, time);
            grabs.handleEvent(&e);
        };
        const quint16 held = X11KeyGrabs::controlMask | X11KeyGrabs::mod4Mask;
        feed(true, held | X11KeyGrabs::mod2Mask, 100); // Num Lock on: still the shortcut
        QCOMPARE(presses, 1);
        feed(false, held, 600); // X's repeat: release and press at one instant
        feed(true, held, 600);
        feed(true, held, 633); // or presses without releases
        QCOMPARE(presses, 1);
        // No press follows at time 700, so this is a true release, and the press at 900 counts as
        // new. Had it shared its time with the next press, the two would be a repeat, as at 600.
        feed(false, held, 700);
        feed(true, held, 900); // pressed again
        QCOMPARE(presses, 2);
        feed(false, held, 950);
        feed(true, X11KeyGrabs::controlMask, 1000); // other modifiers: not the shortcut
        QCOMPARE(presses, 2);
    }

    // A real press on the server, as a user's would come (through xdotool).
    void pressRunsAction()
    {
        SELVANE_REQUIRE_XVFB(*m_x);
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        // Made on the test connection, while xdotool connects as a separate client, so a press
        // travels through the server and back to this process.
        X11KeyGrabs grabs(m_x->display());
        int presses = 0;
        GlobalHotKey key([&presses] { ++presses; }, &grabs);
        const HotKeyCombo f8{100, HotKeyCombo::option, QStringLiteral("F8")};
        QCOMPARE(key.registerCombo(f8), HotKeyStatus::registered(f8));
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this xdotool would press the keys on the desktop of whoever runs the tests.
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
        tool.setProcessEnvironment(env);
        const auto press = [&](const QString& keys) {
            tool.start(xdotool, {QStringLiteral("key"), keys});
            // True just when the tool ended in time, normally and with code 0, so a press that was
            // not sent fails here and not later as a missing count.
            return tool.waitForFinished(TestSupport::kDeadlineMs) && tool.exitStatus() == QProcess::NormalExit
                && tool.exitCode() == 0;
        };
        QVERIFY(press(QStringLiteral("alt+F8")));
        // The press arrives on the connection's socket, so the event loop has to run; this keeps
        // it running until the count is right or the deadline passes.
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, TestSupport::kDeadlineMs);

        // A press that comes while another key is being registered, whose
        // round trips read it off the connection before the event loop looks,
        // still arrives.
        QVERIFY(press(QStringLiteral("alt+F8")));
        int otherPresses = 0;
        GlobalHotKey other([&otherPresses] { ++otherPresses; }, &grabs);
        const HotKeyCombo f9{101, HotKeyCombo::option, QStringLiteral("F9")};
        // The Alt+F8 press above is still waiting when this starts. Replies and events share one
        // connection, so reading the replies moves the press into xcb's queue, and the socket then
        // shows nothing new to read. Unless the queue is looked at as well, the press would lie
        // there until some later event.
        QCOMPARE(other.registerCombo(f9), HotKeyStatus::registered(f9));
        QTRY_COMPARE_WITH_TIMEOUT(presses, 2, TestSupport::kDeadlineMs);

        // Once let go, the key reaches nobody: the other key's press, sent
        // after it, arrives after it.
        key.unregister();
        QVERIFY(press(QStringLiteral("alt+F8")));
        QVERIFY(press(QStringLiteral("alt+F9")));
        // Alt+F9 serves as the end mark: once it has been counted, a press of Alt+F8 would have
        // been too, so the check below needs no fixed waiting time.
        QTRY_COMPARE_WITH_TIMEOUT(otherPresses, 1, TestSupport::kDeadlineMs);
        QCOMPARE(presses, 2);
    }

    void noServer()
    {
        // A display number at which no server is expected, so connecting fails. The constructor
        // must cope with that; the error shows up at registration.
        X11KeyGrabs grabs(QByteArrayLiteral(":9999"));
        GlobalHotKey key([] {}, &grabs);
        const HotKeyCombo d = HotKeyCombo::defaultCombo();
        QCOMPARE(key.registerCombo(d), HotKeyStatus::failed(d, HotKeyStatus::noDisplayCode));
        // Carries command, which is Ctrl, so it passes as acceptable and gets as far as the key
        // lookup. Code 200 has no X key.
        const HotKeyCombo noKey{200, HotKeyCombo::command, QStringLiteral("Key 200")};
        // The same missing server, yet another error: the lack of an X key is reported ahead of
        // the lack of a display.
        QCOMPARE(key.registerCombo(noKey), HotKeyStatus::failed(noKey, HotKeyStatus::noKeyCode));
    }
};

// An application without a GUI is enough: the tests need an event loop but no window, and so no
// display of their own beside the Xvfb server.
QTEST_GUILESS_MAIN(tst_HotKey)
#include "tst_hotkey.moc"
