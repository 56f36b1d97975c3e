/*
 * Checks that a DesignTokensRoot applied to a window hands the tokens of one settings store to the
 * widgets inside, and that they follow when the stored style changes. Window builds nested probes
 * and applies the root; Probe counts the changes it is told of. The style changes by setting the
 * key, by a click in the picker, or by a second store writing the same file. The first two must
 * take effect before the call returns, while the last is waited for with the event loop running.
 */
#include "support/TestSupport.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/CollectionHeader.h"
#include "ui/widgets/StyledIcon.h"
#include "ui/widgets/ThemedWidget.h"
#include "ui/widgets/VisualStylePicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A themed widget that counts how often its tokens changed.
class Probe : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;
    int changes = 0;

protected:
    // The count shows repeated notifications, which comparing styles would miss. The base class is
    // still called so that its own handling runs.
    void designChanged() override
    {
        ++changes;
        ThemedWidget::designChanged();
    }
};

// A window with a few probes, nested, publishing the tokens of `defaults`.
struct Window {
    // Owns the probes and the layout as its children; the list below only points to them. Tests
    // declare the settings store before the Window, so the window is destroyed first.
    QWidget root;
    QList<Probe*> probes;
    explicit Window(UserDefaults& defaults)
    {
        auto* layout = new QVBoxLayout(&root);
        for (int i = 0; i < 3; ++i) {
            auto* outer = new Probe(&root);
            // Child of another probe and in no layout, so the tokens must reach deeper than the
            // root's direct children.
            auto* inner = new Probe(outer);
            layout->addWidget(outer);
            probes << outer << inner;
        }
        DesignTokensRoot::apply(&root, defaults);
    }
    // Asks each probe and also the root widget itself, so one probe left on the old style is
    // enough to fail.
    bool allAre(VisualStyle s) const
    {
        for (Probe* p : probes)
            if (p->design().style != s)
                return false;
        return DesignTokensRoot::design(&root).style == s;
    }
};
} // namespace

// Publishing the tokens to windows and following the stored style live.
class tst_DesignTokensRoot : public QObject {
    Q_OBJECT
private slots:
    void outsideAnyRootTheStoredPresetApplies()
    {
        UserDefaults::standard().setString(VisualStyles::settingsKey, QStringLiteral("minimal"));
        QWidget lone;
        Probe probe(&lone);
        QCOMPARE(probe.design(), DesignTokens::minimal());
        UserDefaults::standard().setString(VisualStyles::settingsKey, QStringLiteral("Minimal"));
        QCOMPARE(DesignTokensRoot::design(&lone), DesignTokens::playful());
        // Leaves no style in the shared store for the tests that run after this one.
        UserDefaults::standard().remove(VisualStyles::settingsKey);
    }

    void widgetsMadeBeforeOrAfterTheRootTakeItsTokens()
    {
        TestSupport::PrivateDefaults defaults;
        defaults.setString(VisualStyles::settingsKey, QStringLiteral("minimal"));
        Window w(defaults);
        QVERIFY(w.allAre(VisualStyle::minimal));
        // Made later, or moved in from elsewhere.
        auto* later = new Probe(w.probes.first());
        QCOMPARE(later->design().style, VisualStyle::minimal);
        QWidget elsewhere;
        defaults.setString(VisualStyles::settingsKey, QStringLiteral("minimal"));
        // The two stores now disagree, so the style tells which one a widget reads: playful
        // outside the window, minimal inside.
        UserDefaults::standard().remove(VisualStyles::settingsKey);
        auto* moved = new Probe(&elsewhere);
        QCOMPARE(moved->design().style, VisualStyle::playful);
        // No key is set after this, so the move alone has to bring the new tokens.
        moved->setParent(&w.root);
        QCOMPARE(moved->design().style, VisualStyle::minimal);
    }

    // A widget may replace its children while it re-themes (a page header
    // makes a new icon for the other style): the widgets told after it are
    // the ones still there.
    void childrenReplacedWhileReTheming()
    {
        TestSupport::PrivateDefaults defaults;
        Window w(defaults);
        auto* header =
            new CollectionHeader(QStringLiteral("Images"), QStringLiteral("photo"), Qt::red, QStringLiteral("3 files"));
        // Added behind the header, so it comes later among the root's children and is at risk if
        // the header's changes upset the walk over them.
        auto* after = new Probe;
        w.root.layout()->addWidget(header);
        w.root.layout()->addWidget(after);
        // Kept only to compare addresses; the icon may be deleted by the time of that comparison,
        // so it must not be dereferenced.
        const auto* iconBefore = header->findChild<StyledIcon*>();
        defaults.setString(VisualStyles::settingsKey, QStringLiteral("minimal"));
        QVERIFY(w.allAre(VisualStyle::minimal));
        QCOMPARE(after->changes, 1);
        // A widget given to deleteLater() stays a child until its event is delivered, and no event
        // loop runs here. Without this call the old icon could still be counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<StyledIcon*> icons = header->findChildren<StyledIcon*>();
        QCOMPARE(icons.size(), 1);
        QVERIFY(icons.first() != iconBefore);
    }

    void thePickerReThemesEveryOpenWindowAtOnce()
    {
        TestSupport::PrivateDefaults defaults;
        Window main(defaults), settings(defaults);
        // The picker sits in one window only, so the other can follow only through the shared
        // store.
        VisualStylePicker* picker = new VisualStylePicker(defaults, &settings.root);
        QVERIFY(main.allAre(VisualStyle::playful));
        QCOMPARE(picker->selection(), VisualStyle::playful);
        QCOMPARE(picker->captionText(), QStringLiteral("Colorful, rounded and roomy."));
        const QList<QLabel*> labels = picker->findChildren<QLabel*>();
        for (QLabel* l : labels)
            QCOMPARE(l->textFormat(), Qt::PlainText);

        // Clicking the "Minimal" segment stores it; both windows follow before
        // control returns to the event loop.
        QAbstractButton* minimalSegment = nullptr;
        for (QAbstractButton* b : picker->findChildren<QAbstractButton*>())
            if (b->text() == QLatin1String("Minimal"))
                minimalSegment = b;
        // Ends the test here if no button has that label, before the null pointer is used.
        QVERIFY(minimalSegment);
        minimalSegment->click();
        // The button is found by its label, Minimal, but the store must hold the raw value,
        // minimal, since the capitalised form would read back as playful.
        QCOMPARE(defaults.string(VisualStyles::settingsKey), std::optional<QString>("minimal"));
        QVERIFY(main.allAre(VisualStyle::minimal));
        QVERIFY(settings.allAre(VisualStyle::minimal));
        QCOMPARE(picker->captionText(), QStringLiteral("Monochrome, flat and compact."));
        for (Probe* p : main.probes)
            QCOMPARE(p->changes, 1);

        // Choosing the same again changes nothing.
        minimalSegment->click();
        for (Probe* p : main.probes)
            QCOMPARE(p->changes, 1);
    }

    void anotherProcessRewritingTheSettingsReThemes_data()
    {
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<VisualStyle>("expected");
        QTest::newRow("minimal") << QVariant(QStringLiteral("minimal")) << VisualStyle::minimal;
        QTest::newRow("unknown text") << QVariant(QStringLiteral("MINIMAL")) << VisualStyle::playful;
        QTest::newRow("wrong type") << QVariant(true) << VisualStyle::playful;
        QTest::newRow("removed") << QVariant() << VisualStyle::playful;
    }
    void anotherProcessRewritingTheSettingsReThemes()
    {
        QFETCH(QVariant, written);
        QFETCH(VisualStyle, expected);
        TestSupport::PrivateDefaults defaults;
        // Start from the other style, so that every row is a change.
        const bool fromMinimal = expected == VisualStyle::playful;
        if (fromMinimal)
            defaults.setString(VisualStyles::settingsKey, QStringLiteral("minimal"));
        // Puts the starting style into the file before the other store opens it.
        defaults.flush();
        Window w(defaults);
        auto* picker = new VisualStylePicker(defaults, &w.root);
        // Created after the root was applied, so it counts only what the outside write causes.
        QSignalSpy spy(DesignTokensRoot::find(&w.root), &DesignTokensRoot::tokensChanged);

        // The other process has a settings store of its own on the same file.
        {
            // The scope destroys this store before the wait begins, as if the other process had
            // finished.
            UserDefaults other(defaults.filePath());
            other.setValue(VisualStyles::settingsKey, written);
        }
        // The change arrives through the file, so the event loop has to run; QTRY_VERIFY keeps it
        // running and retries until the style matches or time runs out.
        QTRY_VERIFY(w.allAre(expected));
        QCOMPARE(picker->selection(), expected);
        QCOMPARE(picker->captionText(), VisualStyles::caption(expected));
        // One outside write must give one signal, not one for each widget or each file event.
        QCOMPARE(spy.count(), 1);
    }
};

int main(int argc, char** argv)
{
    // Widgets need a QApplication, so it is made before the test object and outlives it.
    QApplication app(argc, argv);
    tst_DesignTokensRoot t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_designtokensroot.moc"
