#include "MenuBarDownloadsFeature.h"

#include "core/hooks/FeatureContext.h"
#include "core/model/MenuBarVisibility.h"
#include "ui/feature/FeatureCatalog.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

MenuBarDownloadsFeature::MenuBarDownloadsFeature() : m_visibility(new MenuBarVisibility(this))
{
    connect(m_visibility, &MenuBarVisibility::isInsertedChanged, this, &MenuBarDownloadsFeature::updateTray);
}

MenuBarDownloadsFeature::~MenuBarDownloadsFeature()
{
    if (m_tray)
        delete m_tray->contextMenu();
}

void MenuBarDownloadsFeature::start(const FeatureContext& context)
{
    m_showMainWindow = context.showMainWindow;
    m_started = true;
    updateTray();
}

void MenuBarDownloadsFeature::updateTray()
{
    if (!m_started)
        return;
    const bool wanted = m_visibility->isInserted() && QSystemTrayIcon::isSystemTrayAvailable();
    if (wanted && !m_tray) {
        m_tray = new QSystemTrayIcon(Symbols::icon(QStringLiteral("tray.and.arrow.down")), this);
        m_tray->setToolTip(QStringLiteral("Selvane"));
        auto* menu = new QMenu();
        for (const TrayEntry& entry : FeatureCatalog::trayEntries())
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
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger && m_showMainWindow)
                m_showMainWindow();
        });
    }
    if (m_tray)
        m_tray->setVisible(wanted);
}
