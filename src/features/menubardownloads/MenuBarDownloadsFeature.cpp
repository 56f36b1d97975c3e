/*
 * Keeps a tray icon in step with two conditions, the stored setting and the presence of a tray
 * host, and opens the downloads popover from it. start() hands in the store, the session bus and
 * the main window callback, then hooks both conditions to updateTray(), which makes the icon when
 * first wanted and afterwards shows or hides it. A click or the menu leads to showPopover(), which
 * builds the view on first use and keeps it. The self-check reads the same row list as the popover
 * and needs neither tray nor window.
 */
#include "MenuBarDownloadsFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "core/model/MenuBarVisibility.h"
#include "features/menubardownloads/MenuBarDownloadsView.h"
#include "features/menubardownloads/MenuBarSwitch.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/sessionbus/TrayHostWatch.h"
#include "platform/themes/FileIcon.h"
#include "ui/feature/DownloadSourceProviding.h"
#include "ui/feature/FeatureContext.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>

MenuBarDownloadsFeature::MenuBarDownloadsFeature() = default;

MenuBarDownloadsFeature::~MenuBarDownloadsFeature()
{
    // The popover has no parent widget and a tray icon does not own its context menu, so both are
    // deleted by hand. The icon itself is a child of this object and goes with it.
    delete m_popover;
    if (m_tray)
        delete m_tray->contextMenu();
}

// May run again: the callback is replaced, while the visibility object and the tray watch are made
// once. A first start without a bus leaves the watch to a later start that has one.
void MenuBarDownloadsFeature::start(const FeatureContext& context)
{
    m_showMainWindow = context.showMainWindow;
    // The popover holds the store it was built with, so another store drops it. The QPointer then
    // reads null and the next showPopover() builds a new one.
    if (context.store && context.store != m_store) {
        delete m_popover;
        m_store = context.store;
    }
    if (!m_visibility) {
        m_visibility = new MenuBarVisibility(this);
        connect(m_visibility, &MenuBarVisibility::isInsertedChanged, this, &MenuBarDownloadsFeature::updateTray);
    }
    if (!m_trayWatch && context.bus) {
        m_trayWatch = new TrayHostWatch(*context.bus, this);
        connect(m_trayWatch, &TrayHostWatch::availableChanged, this, &MenuBarDownloadsFeature::updateTray);
    }
    m_started = true;
    updateTray();
}

bool MenuBarDownloadsFeature::trayHostAvailable() const
{
    // Qt settles once, at its first look, whether its tray icons go to the
    // StatusNotifier watcher: it is not asked before the watcher is there.
    if (m_trayWatch)
        return m_trayWatch->isAvailable();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool MenuBarDownloadsFeature::isTrayShown() const { return m_tray && m_tray->isVisible(); }

QIcon MenuBarDownloadsFeature::symbolicIcon()
{
    const QString name = QStringLiteral("com.mirovant.Selvane-symbolic");
    // By name, so that the tray host gets the name and recolours the icon.
    if (QIcon icon = FileIcon::themeIcon({name}); !icon.isNull())
        return icon;
    const QString inSources =
        QStringLiteral(SELVANE_SOURCE_DATA_DIR "/icons/hicolor/symbolic/apps/") + name + QStringLiteral(".svg");
    if (QFile::exists(inSources))
        return QIcon(inSources);
    // The last resort, when neither the theme nor the source folder has the icon.
    return Symbols::icon(QStringLiteral("tray.and.arrow.down"));
}

QList<GeneralSettingsRow> MenuBarDownloadsFeature::generalSettingsRows() const
{
    return {
        {10, [](UserDefaults& defaults, QWidget* parent) -> QWidget* { return new MenuBarSwitch(defaults, parent); }}};
}

QList<SelfCheck::FeatureCheck> MenuBarDownloadsFeature::selfChecks() const
{
    return {{7, QStringLiteral("menubar-downloads"), [](LibraryStore& store) -> QCoro::Task<SelfCheck::Outcome> {
                 // Runs to its end without suspending; the coroutine form is what the check list
                 // takes.
                 co_return selfCheck(store, UserDefaults::standard());
             }}};
}

MenuBarDownloadsView* MenuBarDownloadsFeature::popover() const { return m_popover.data(); }

void MenuBarDownloadsFeature::showPopover(const QPoint& anchor)
{
    if (!m_store)
        return;
    if (!m_popover)
        m_popover = new MenuBarDownloadsView(*m_store, [this] {
            // Read when the row is clicked, not when the popover is made, so a callback from a
            // later start() is the one that runs.
            if (m_showMainWindow)
                m_showMainWindow();
        });
    m_popover->popUp(anchor);
}

void MenuBarDownloadsFeature::updateTray()
{
    if (!m_started || !m_visibility)
        return;
    // The host is asked before a QSystemTrayIcon is constructed below; the order matters because
    // Qt settles its tray backend at its first look.
    const bool wanted = m_visibility->isInserted() && trayHostAvailable();
    if (wanted && !m_tray) {
        m_tray = new QSystemTrayIcon(symbolicIcon(), this);
        m_tray->setToolTip(QStringLiteral("Selvane"));
        // Made without a parent, so the destructor has to delete it through the tray icon.
        auto* menu = new QMenu();
        // Tray hosts that show only the menu on a click (no activation) reach
        // the popover through it.
        menu->addAction(QStringLiteral("Recent Downloads"), this, [this] { showPopover(QCursor::pos()); });
        menu->addSeparator();
        // Read once, when the icon is made: entries registered later do not join the menu. Those
        // with nothing to run are left out.
        for (const TrayEntry& entry : FeatureRegistry::trayEntries())
            if (entry.run)
                menu->addAction(entry.title, this, entry.run);
        if (!menu->isEmpty())
            menu->addSeparator();
        menu->addAction(QStringLiteral("Open Selvane"), this, [this] {
            if (m_showMainWindow)
                m_showMainWindow();
        });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Quit Selvane"), qApp, &QCoreApplication::quit);
        m_tray->setContextMenu(menu);
        // Other reasons, such as a middle or double click or the request for the context menu, do
        // not open the popover.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r != QSystemTrayIcon::Trigger)
                return;
            // A tray host that does not say where the icon is: at the pointer.
            const QRect icon = m_tray->geometry();
            showPopover(icon.isValid() ? QPoint(icon.center().x(), icon.bottom()) : QCursor::pos());
        });
    }
    // Once made, the icon is kept and merely hidden, so its menu and connections survive the
    // setting or the host going away and coming back.
    if (m_tray)
        m_tray->setVisible(wanted);
    if (!wanted && m_popover)
        m_popover->close();
}

// Counts graphemes, while `end` is an offset in UTF-16 units: an "e" with a combining accent
// counts one but moves `end` by two. With width 3, "abcd" gives "abc" and "a" gives "a" and two
// spaces.
QString MenuBarDownloadsFeature::paddedName(const QString& name, int width)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    qsizetype end = 0;
    while (count < width) {
        const qsizetype next = graphemes.toNextBoundary();
        // The end of the text: the name is shorter than the width and is padded.
        if (next < 0)
            break;
        end = next;
        ++count;
    }
    return name.left(end) + QString(width - count, u' ');
}

SelfCheck::Outcome MenuBarDownloadsFeature::selfCheck(LibraryStore& store, UserDefaults& defaults)
{
    const QList<FileItem> rows = MenuBarDownloadsView::rowsOf(store);
    const qsizetype n = rows.size();
    // A setting that was never stored counts as on.
    const bool enabled = defaults.boolValue(QLatin1String(MenuBarVisibility::settingsKey)).value_or(true);
    SelfCheck::print(QStringLiteral("  menubar: %1 items (enabled=%2)")
                         .arg(n)
                         .arg(enabled ? QStringLiteral("true") : QStringLiteral("false")));
    DownloadSourceProviding* sources = FeatureRegistry::provider<DownloadSourceProviding>();
    for (const FileItem& item : rows) {
        std::optional<DownloadSource> source = sources ? sources->source(item) : std::nullopt;
        // Escaped before it is padded, so the 44 characters are counted on the text that is
        // printed.
        SelfCheck::print(QStringLiteral("    ") + paddedName(Fmt::escapedControls(item.name), 44) + u' '
                         + (source ? Fmt::escapedControls(source->displayName) : Fmt::placeholder));
    }
    SelfCheck::print(QStringLiteral("    + Show Downloads Folder, Open Selvane, Quit"));
    if (n > MenuBarDownloadsView::kMaxRows)
        return false;
    if (n == 0 && store.downloads().isEmpty())
        return SelfCheck::Outcome::nothingToCheck(QStringLiteral("no file in Downloads"));
    // With 25 downloads the list must hold 10, with 4 it must hold 4. An empty list beside a store
    // that has downloads fails here.
    return n == std::min<qsizetype>(MenuBarDownloadsView::kMaxRows, store.downloads().size());
}
