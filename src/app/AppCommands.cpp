#include "AppCommands.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "core/services/QuickLookController.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/widgets/FileCommandKeys.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/FileRevealer.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

AppCommands::AppCommands(LibraryStore& store, AppState& appState, SearchController& search, QObject* parent)
    : QObject(parent), m_store(store), m_appState(appState), m_search(search)
{}

QList<FileItem> AppCommands::selection() const
{
    QList<FileItem> out;
    for (const QString& id : m_appState.selectedFileIDs())
        if (auto item = m_search.item(id))
            out.append(*item);
    return out;
}

QAction* AppCommands::action(const QString& title) const
{
    for (QAction* a : m_actions)
        if (a->text() == title)
            return a;
    return nullptr;
}

QAction* AppCommands::add(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> run)
{
    QAction* a = menu->addAction(title);
    a->setShortcut(shortcut);
    // Shortcuts work wherever the focus is inside the main window.
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_actions.append(a);
    return a;
}

void AppCommands::install(QMainWindow* window, QAction* settings, QAction* quit)
{
    QMenuBar* bar = window->menuBar();
    // Command is Ctrl and Option is Alt; Move to Trash is the Delete key.
    QMenu* file = bar->addMenu(tr("&File"));
    add(file, QStringLiteral("Open"), FileCommandKeys::open(),
        [this, window] { FileOpener::open(selection(), m_appState.browser(), window); });
    add(file, QStringLiteral("Show in File Manager"), FileCommandKeys::reveal(),
        [this] { FileRevealer::reveal(selection(), m_appState.browser()); });
    add(file, QStringLiteral("Quick Look"), FileCommandKeys::quickLook(),
        [this] { QuickLookController::shared().toggle(selection()); });
    file->addSeparator();
    // A text field with the keys takes Delete for its text before the
    // window's shortcuts. Ctrl+Delete stays the text fields' (delete a word):
    // only the file list takes it as Move to Trash too.
    add(file, QStringLiteral("Move to Trash"), FileCommandKeys::moveToTrash(),
        [this] { m_appState.setTrashCandidates(selection()); });
    addFeatureCommands(file, int(MenuCommand::Menu::file));
    if (settings || quit)
        file->addSeparator();
    if (settings)
        file->addAction(settings);
    if (quit)
        file->addAction(quit);

    QMenu* go = bar->addMenu(tr("&Go"));
    add(go, QStringLiteral("Home"), QKeySequence(Qt::CTRL | Qt::Key_0),
        [this] { m_appState.setSelection(SidebarItem::home()); });
    add(go, QStringLiteral("Downloads"), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_D),
        [this] { m_appState.setSelection(SidebarItem::downloads()); });
    go->addSeparator();
    int position = 0;
    for (FileCategory c : FileCategory::allCases()) {
        ++position;
        add(go, c.title(), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key(Qt::Key_0 + position)),
            [this, c] { m_appState.setSelection(SidebarItem::category(c)); });
    }
    addFeatureCommands(go, int(MenuCommand::Menu::go));

    QMenu* view = bar->addMenu(tr("&View"));
    add(view, QStringLiteral("as Grid"), QKeySequence(Qt::CTRL | Qt::Key_1),
        [this] { m_appState.setViewMode(ViewMode::grid); });
    add(view, QStringLiteral("as List"), QKeySequence(Qt::CTRL | Qt::Key_2),
        [this] { m_appState.setViewMode(ViewMode::list); });
    m_inspector = add(view, QString(), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_I),
                      [this] { m_appState.setShowInspector(!m_appState.showInspector()); });
    auto retitle = [this] {
        m_inspector->setText(m_appState.showInspector() ? QStringLiteral("Hide Inspector")
                                                        : QStringLiteral("Show Inspector"));
    };
    retitle();
    connect(&m_appState, &AppState::showInspectorChanged, this, retitle);
    add(view, QStringLiteral("Refresh Library"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R),
        [this] { m_store.reload(); });
    addFeatureCommands(view, int(MenuCommand::Menu::view));
}

void AppCommands::addFeatureCommands(QMenu* menu, int which)
{
    bool first = true;
    for (const MenuCommand& c : FeatureRegistry::menuCommands()) {
        if (int(c.menu) != which || !c.run)
            continue;
        if (first)
            menu->addSeparator();
        first = false;
        add(menu, c.title, c.shortcut, c.run);
    }
}
