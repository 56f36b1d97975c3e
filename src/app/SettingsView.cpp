#include "SettingsView.h"

#include "core/model/Brand.h"
#include "core/model/ThemeStyle.h"
#include "features/menubardownloads/MenuBarVisibility.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/VisualStylePicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsView::SettingsView(LibraryStore& store, AppState& appState, MenuBarVisibility& menuBar, QWidget* parent)
    : QWidget(parent), m_store(store), m_appState(appState)
{
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    layout->addWidget(tabs);

    auto* general = new QWidget(tabs);
    auto* form = new QFormLayout(general);
    m_theme = new QComboBox(general);
    for (ThemeStyle s : ThemeStyles::allCases()) {
        const QString raw = ThemeStyles::rawValue(s);
        m_theme->addItem(raw.left(1).toUpper() + raw.mid(1), raw);
    }
    const ThemeStyle stored = ThemeStyles::fromStored(UserDefaults::standard().string(ThemeStyles::settingsKey));
    m_theme->setCurrentIndex(int(ThemeStyles::allCases().indexOf(stored)));
    connect(m_theme, &QComboBox::currentIndexChanged, this, [this](int i) {
        const QString raw = m_theme->itemData(i).toString();
        UserDefaults::standard().setString(ThemeStyles::settingsKey, raw);
        Theme::shared().apply(ThemeStyles::fromRawValue(raw).value_or(ThemeStyle::system));
    });
    form->addRow(QStringLiteral("Appearance:"), m_theme);
    m_visualStyle = new VisualStylePicker(general);
    form->addRow(m_visualStyle);

    m_menuBar = new QCheckBox(QStringLiteral("Show latest downloads in the tray"), general);
    m_menuBar->setChecked(menuBar.isInserted());
    connect(m_menuBar, &QCheckBox::toggled, &menuBar, &MenuBarVisibility::set);
    connect(&menuBar, &MenuBarVisibility::isInsertedChanged, m_menuBar, &QCheckBox::setChecked);
    form->addRow(QString(), m_menuBar);
    tabs->addTab(general, QStringLiteral("General"));

    auto* about = new QWidget(tabs);
    auto* aboutLayout = new QVBoxLayout(about);
    auto* text = new QLabel(QStringLiteral("<b>Selvane</b><br>Version %1 (%2)<br><a href=\"%3\">%3</a>")
                                .arg(Brand::version().toHtmlEscaped(), Brand::build().toHtmlEscaped(),
                                     Brand::website().toString().toHtmlEscaped()),
                            about);
    text->setOpenExternalLinks(true);
    aboutLayout->addWidget(text);
    aboutLayout->addStretch(1);
    tabs->addTab(about, QStringLiteral("About"));

    DesignTokensRoot::apply(this);
}
