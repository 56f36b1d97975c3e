#include "SettingsView.h"

#include "app/AboutSettings.h"
#include "app/FolderSettings.h"
#include "app/GeneralSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

SettingsView::SettingsView(LibraryStore& store, QWidget* parent) : SettingsView(store, UserDefaults::standard(), parent)
{}

SettingsView::SettingsView(LibraryStore& store, UserDefaults& defaults, QWidget* parent) : QWidget(parent)
{
    // Shown as "Settings — Selvane": the window system adds the
    // application's name to every window title.
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    // Every tab shows its whole title, without scroll arrows: the tab bar
    // asks for the width of all its tabs, and the tab widget for the largest
    // pane, so the window grows with the font instead of cutting them.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    // Never smaller than the window's usual 520 by 380.
    m_tabs->setMinimumSize(smallestSize.shrunkBy(layout->contentsMargins()));
    layout->addWidget(m_tabs);
    // The size follows the content and nothing else (the user cannot resize).
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Escape and Ctrl+W close the window (a field that takes Escape for
    // itself, such as the shortcut recorder, keeps it).
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* close = new QShortcut(keys, this);
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, this, [this] { window()->close(); });
    }

    m_general = new GeneralSettings(defaults, m_tabs);
    m_folders = new FolderSettings(store, defaults, m_tabs);
    m_about = new AboutSettings(m_tabs);
    // The shell's own panes and the features' panes, by their order.
    struct Pane {
        int order;
        QWidget* widget;
        QString symbol;
        QString title;
    };
    QList<Pane> panes{
        {generalOrder, m_general, QStringLiteral("gearshape"), QStringLiteral("General")},
        {foldersOrder, m_folders, QStringLiteral("folder"), QStringLiteral("Folders")},
        {aboutOrder, m_about, QStringLiteral("info.circle"), QStringLiteral("About")},
    };
    for (const SettingsPane& p : FeatureRegistry::settingsPanes())
        if (p.make)
            panes.append({p.order, p.make(m_tabs), p.symbol, p.title});
    std::stable_sort(panes.begin(), panes.end(), [](const Pane& a, const Pane& b) { return a.order < b.order; });
    for (const Pane& p : std::as_const(panes))
        m_tabs->addTab(p.widget, Symbols::icon(p.symbol), p.title);

    DesignTokensRoot::apply(this, defaults);
}
