#include "SettingsView.h"

#include "app/AboutSettings.h"
#include "app/FolderSettings.h"
#include "app/GeneralSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/feature/FeatureCatalog.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"

#include <QTabWidget>

#include <algorithm>
#include <QVBoxLayout>

SettingsView::SettingsView(LibraryStore& store, QWidget* parent)
    : SettingsView(store, UserDefaults::standard(), parent)
{
}

SettingsView::SettingsView(LibraryStore& store, UserDefaults& defaults, QWidget* parent) : QWidget(parent)
{
    setFixedSize(width, height);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);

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
    for (const SettingsPane& p : FeatureCatalog::settingsPanes())
        if (p.make)
            panes.append({p.order, p.make(m_tabs), p.symbol, p.title});
    std::stable_sort(panes.begin(), panes.end(), [](const Pane& a, const Pane& b) { return a.order < b.order; });
    for (const Pane& p : std::as_const(panes))
        m_tabs->addTab(p.widget, Symbols::icon(p.symbol), p.title);

    DesignTokensRoot::apply(this, defaults);
}
