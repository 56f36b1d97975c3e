#include "SettingsView.h"

#include "app/AboutSettings.h"
#include "app/FolderSettings.h"
#include "app/GeneralSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"

#include <QTabWidget>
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
    m_tabs->addTab(m_general, Symbols::icon(QStringLiteral("gearshape")), QStringLiteral("General"));
    m_tabs->addTab(m_folders, Symbols::icon(QStringLiteral("folder")), QStringLiteral("Folders"));
    m_tabs->addTab(m_about, Symbols::icon(QStringLiteral("info.circle")), QStringLiteral("About"));

    DesignTokensRoot::apply(this, defaults);
}
