/*
 * Supplies the shell with sample contributions and keeps a record of what it does with them. The
 * overridden methods hand out descriptions, mostly small factories and callbacks, which the shell
 * calls later; the widgets they make carry fixed object names for a test to look up. Callbacks for
 * commands, verbs, cell actions and menu entries write to the public fields at the end of the
 * class, where the test reads them. Those callbacks hold a plain pointer to the feature, so it
 * must outlive whatever keeps them.
 */
#pragma once

#include "core/library/LibraryStore.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/feature/Feature.h"
#include "ui/feature/FeatureContext.h"
#include "ui/feature/InspectorSection.h"

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

// A feature made for the tests: it adds one of each contribution, named so
// that a test can find it, and records what the shell asked of it.
class TestFeature : public Feature {
public:
    // The feature's two tools in the sidebar, of its own ids: the first
    // counts 7 in its badge, the second has no count and shows its files
    // largest first.
    static SidebarItem tool() { return SidebarItem::tool(QStringLiteral("test.tool")); }
    static SidebarItem otherTool() { return SidebarItem::tool(QStringLiteral("test.other")); }
    static QList<SidebarEntry> tools()
    {
        // Returns a factory with its own copy of the name, because the factory can run long after
        // this call has returned. The name is both the label's text and its object name, so
        // findChild() can tell the two pages apart.
        auto page = [](const QString& name) {
            return [name](const PageContext&, QWidget* parent) {
                auto* w = new QLabel(name, parent);
                w->setObjectName(name);
                return static_cast<QWidget*>(w);
            };
        };
        // Values go by position, so a field added in the middle of SidebarEntry would shift them.
        // The first tool stops after its page and leaves the rest at their defaults; the second
        // gives an empty count function and goes on to its sort order.
        return {
            {tool(), QStringLiteral("Test Tool"), QStringLiteral("hammer.fill"), QColor::fromRgbF(0.55f, 0.4f, 0.95f),
             [](const LibraryStore&) { return qint64(7); }, page(QStringLiteral("testToolPage"))},
            {otherTool(),
             QStringLiteral("Other Tool"),
             QStringLiteral("globe"),
             QColor::fromRgbF(0.15f, 0.65f, 0.6f),
             {},
             page(QStringLiteral("testOtherPage")),
             true,
             50,
             otherToolSort},
        };
    }
    static constexpr SortOrder otherToolSort{SortKey::size, false};

    // A symbol name of the feature's own and its icon (symbols() names one
    // of the table's too, which it cannot change).
    static inline const QString symbol = QStringLiteral("test.gauge");
    static inline const QString symbolIcon = QStringLiteral("emblem-ok-symbolic");

    // The General settings row: a switch that shows "test.row" of the
    // settings it is made over.
    static inline const QString rowKey = QStringLiteral("test.row");

    class Section : public InspectorSection {
    public:
        explicit Section(QWidget* parent) : InspectorSection(parent), label(new QLabel(this))
        {
            setObjectName(QStringLiteral("testSection"));
            (new QVBoxLayout(this))->addWidget(label);
        }
        // With no file the label gets an empty string, so the name shown before does not stay
        // behind.
        void setItem(const std::optional<FileItem>& item) override { label->setText(item ? item->name : QString()); }
        QLabel* label;
    };

    QString id() const override { return QStringLiteral("test"); }
    void start(const FeatureContext&) override { ++starts; }

    QList<SidebarEntry> sidebarEntries() const override { return tools(); }
    // The method is const, so the captured pointer is const too, and the cast is what lets the
    // callback count its run. That is defined only while the feature object itself is not declared
    // const; the same holds for the other callbacks that cast.
    QList<MenuCommand> menuCommands() const override
    {
        return {{MenuCommand::Menu::view, QStringLiteral("Test Command"),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
                 [this] { ++const_cast<TestFeature*>(this)->commandRuns; }}};
    }
    QList<SettingsPane> settingsPanes() const override
    {
        return {{40, QStringLiteral("Test Pane"), QStringLiteral("gearshape"), [](QWidget* parent) {
                     auto* w = new QLabel(QStringLiteral("pane"), parent);
                     w->setObjectName(QStringLiteral("testPane"));
                     return static_cast<QWidget*>(w);
                 }}};
    }
    QList<GeneralSettingsRow> generalSettingsRows() const override
    {
        return {{50, [](UserDefaults& defaults, QWidget* parent) {
                     auto* row = new QCheckBox(QStringLiteral("Test Row"), parent);
                     row->setObjectName(QStringLiteral("testRow"));
                     // Read once, when the row is made: a key that was never set gives an
                     // unchecked box, and a later change of the setting does not reach a row that
                     // already exists.
                     row->setChecked(defaults.boolValue(rowKey).value_or(false));
                     return static_cast<QWidget*>(row);
                 }}};
    }
    // "test-verb" ends the process with status 5 ("test-verb go on": goes on
    // starting); "test-window" leads to the main window. "test-list" prints
    // the paths of the library's files (to `printed`, one a line, sorted),
    // as its context gives the library; 3 without one.
    QList<CommandLineVerb> commandLineVerbs() const override
    {
        auto* self = const_cast<TestFeature*>(this);
        // Captures self by value, since the local variable is gone by the time the verb runs.
        // contains() compares whole arguments: "go on" arrives as "go" and "on" and gives no
        // status, so the start continues, while no arguments, or "going", give 5.
        auto run = [self](const QStringList& arguments, const FeatureContext& context) -> std::optional<int> {
            self->verbArguments = arguments;
            self->verbHadLibrary = context.store != nullptr;
            return arguments.contains(QLatin1String("go")) ? std::nullopt : std::optional<int>(5);
        };
        // Leaves the result in `printed`, replacing that of an earlier run: paths "/b" and "/a"
        // become "/a\n/b\n", and an empty library a single newline. Sorting makes the text
        // independent of the order in which the store holds its files. Without a store it returns
        // before touching `printed`.
        auto list = [self](const QStringList&, const FeatureContext& context) -> std::optional<int> {
            if (!context.store)
                return 3;
            QStringList paths;
            for (const FileItem& item : context.store->allItems())
                paths << item.path;
            paths.sort();
            self->printed = paths.join(u'\n') + u'\n';
            return 0;
        };
        return {{QStringLiteral("test-verb"), QStringLiteral("test-verb [go on]"),
                 QStringLiteral("Ends with status 5."), false, true, false, run},
                {QStringLiteral("test-window"), QStringLiteral("test-window"), QStringLiteral("Opens the window."),
                 true, true, false, run},
                {QStringLiteral("test-list"), QStringLiteral("test-list"), QStringLiteral("Lists the library."), false,
                 true, true, list}};
    }
    QList<InspectorSectionEntry> inspectorSections() const override
    {
        return {{50, [](QWidget* parent) { return static_cast<InspectorSection*>(new Section(parent)); }}};
    }
    QList<CellAction> cellActions() const override
    {
        CellAction play;
        play.id = QStringLiteral("test.play");
        play.symbol = QStringLiteral("play.fill");
        play.toolTip = QStringLiteral("Play");
        // The comparison is case-sensitive: "song.mp3" gets the button, "SONG.MP3" does not.
        play.appliesTo = [](const FileItem& item) { return item.name.endsWith(QLatin1String(".mp3")); };
        // Names pile up over several triggers, but only the size of the latest displayed list is
        // kept.
        play.trigger = [this](const FileItem& item, const QList<FileItem>& displayed) {
            auto* self = const_cast<TestFeature*>(this);
            self->triggered.append(item.name);
            self->displayedWhenTriggered = displayed.size();
        };
        return {play};
    }
    QList<OverlayBar> overlayBars() const override
    {
        return {{50, [](const PageContext&, QWidget* parent) {
                     auto* b = new QPushButton(QStringLiteral("Test Bar"), parent);
                     b->setObjectName(QStringLiteral("testBar"));
                     return static_cast<QWidget*>(b);
                 }}};
    }
    QList<HeaderAction> headerActions() const override
    {
        // Limits the button to the music category's page; any other page compares unequal. The
        // function that would give the page's files is left unnamed because the button does not
        // use it.
        return {{[](const SidebarItem& page) { return page == SidebarItem::category(FileCategory::music); },
                 [](std::function<QList<FileItem>()>, QWidget* parent) {
                     auto* b = new QPushButton(QStringLiteral("Play All"), parent);
                     b->setObjectName(QStringLiteral("testHeaderAction"));
                     return static_cast<QWidget*>(b);
                 }}};
    }
    QList<SearchAccessory> searchAccessories() const override
    {
        return {{50, [](const PageContext&, QWidget* parent) {
                     auto* w = new QLabel(QStringLiteral("strip"), parent);
                     w->setObjectName(QStringLiteral("testStrip"));
                     return static_cast<QWidget*>(w);
                 }}};
    }
    // "Test Entry" on PDFs: records the files it ran on.
    QList<ContextMenuEntry> contextMenuEntries() const override
    {
        return {{QStringLiteral("Test Entry"), symbol,
                 [](const QList<FileItem>& items) {
                     // Every selected file has to be a PDF: "a.pdf" with "b.txt" gives false.
                     // all_of() is true for an empty list, so the entry would also apply to an
                     // empty selection.
                     return std::all_of(items.cbegin(), items.cend(),
                                        [](const FileItem& item) { return item.name.endsWith(QLatin1String(".pdf")); });
                 },
                 [this](const QList<FileItem>& items) {
                     for (const FileItem& item : items)
                         const_cast<TestFeature*>(this)->ranOn << item.name;
                 }}};
    }
    QList<SymbolEntry> symbols() const override
    {
        return {{symbol, symbolIcon}, {QStringLiteral("trash"), QStringLiteral("edit-delete-symbolic")}};
    }
    QList<SelfCheck::FeatureCheck> selfChecks() const override
    {
        // Passes whatever the store holds, as it never looks at it; being a coroutine, it hands
        // its outcome over through co_return.
        return {{5, QStringLiteral("test-feature"),
                 [](LibraryStore&) -> QCoro::Task<SelfCheck::Outcome> { co_return true; }}};
    }

    // Nothing in the class resets these records, so a test that shares the feature with earlier
    // ones should compare with the value it found, not with zero.
    int starts = 0;
    int commandRuns = 0;
    QStringList verbArguments;
    // Written by the callback of "test-verb" and "test-window" only; "test-list" shows a missing
    // library by its status 3 instead.
    bool verbHadLibrary = false;
    QString printed;
    QStringList ranOn;
    QStringList triggered;
    // Zero before the first trigger and also after one with an empty list; `triggered` tells the
    // two apart.
    qsizetype displayedWhenTriggered = 0;
};
