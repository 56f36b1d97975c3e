/*
 * Lays out the pane as one form and keeps its appearance segments in step with the application's
 * Theme. A click travels from the button group through chooseTheme to Theme. Theme's applied
 * signal comes back into showTheme, which updates only the pane, so a change made elsewhere takes
 * the same last step. The integer value of a ThemeStyle serves as its button's id and links the
 * two directions.
 */
#include "GeneralSettings.h"

#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/SegmentedButton.h"
#include "ui/widgets/VisualStylePicker.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

GeneralSettings::GeneralSettings(UserDefaults& defaults, QWidget* parent) : QWidget(parent), m_defaults(defaults)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // Appearance: one segment per case, side by side and exclusive.
    m_themePicker = new QWidget(group);
    auto* segments = new QHBoxLayout(m_themePicker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    segments->addStretch(1);
    m_themeSegments = new QButtonGroup(this);
    m_themeSegments->setExclusive(true);
    const QList<ThemeStyle> styles = ThemeStyles::allCases();
    for (ThemeStyle s : styles) {
        auto* b = new SegmentedButton(m_themePicker);
        b->setText(label(s));
        b->setPosition(s == styles.first()      ? SegmentedButton::Position::first
                           : s == styles.last() ? SegmentedButton::Position::last
                                                : SegmentedButton::Position::middle);
        // The click handler casts this id back to a ThemeStyle and themeButton looks it up, so it
        // must stay the enum's value. Qt reads -1 as "assign an id", so no style may have that
        // value.
        m_themeSegments->addButton(b, int(s));
        segments->addWidget(b);
    }
    auto* appearance = new QLabel(QStringLiteral("Appearance"), group);
    appearance->setTextFormat(Qt::PlainText);
    form->addRow(appearance, m_themePicker);

    m_visualStyle = new VisualStylePicker(m_defaults, group);
    form->addRow(m_visualStyle);

    // The features' rows (the tray switch), by their order.
    for (const GeneralSettingsRow& row : FeatureRegistry::generalSettingsRows())
        if (row.make)
            if (QWidget* w = row.make(m_defaults, group))
                form->addRow(w);

    layout->addWidget(group);
    layout->addStretch(1);

    // idClicked is not emitted by setChecked, so showTheme can check a segment without coming back
    // into chooseTheme.
    connect(m_themeSegments, &QButtonGroup::idClicked, this, [this](int id) { chooseTheme(ThemeStyle(id)); });
    connect(&Theme::shared(), &Theme::applied, this, &GeneralSettings::showTheme);
    // The signal reports only later changes, so the current style is read once here.
    showTheme(Theme::shared().style());
}

QString GeneralSettings::label(ThemeStyle style)
{
    switch (style) {
    case ThemeStyle::system: return QStringLiteral("System");
    case ThemeStyle::light: return QStringLiteral("Light");
    case ThemeStyle::dark: return QStringLiteral("Dark");
    }
    return QString();
}

QAbstractButton* GeneralSettings::themeButton(ThemeStyle style) const { return m_themeSegments->button(int(style)); }

void GeneralSettings::chooseTheme(ThemeStyle style)
{
    // Shown first, so theme() already returns the new style while Theme applies it.
    showTheme(style);
    Theme::shared().choose(style);
}

void GeneralSettings::showTheme(ThemeStyle style)
{
    m_theme = style;
    if (QAbstractButton* b = themeButton(style))
        b->setChecked(true);
}
