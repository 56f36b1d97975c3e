/*
 * Keeps the application palette in step with the stored appearance and the desktop's colour
 * scheme. A settings change runs through applyFollowed() to apply(), which records the style, and
 * applyPalette(), which turns it into a palette. A change on the desktop goes straight to
 * applyPalette(), as the chosen style is still "system" and only its outcome differs. The
 * platform's own palette is kept before the first replacement, so that "system" can return to it.
 */
#include "Theme.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/DesktopColorScheme.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignStyle.h"

#include <QApplication>

namespace {
// A field's placeholder says what to type there: it is read, so it reads on
// every ground of the palette (in its own grey, deepened or lightened).
QPalette withReadablePlaceholder(QPalette p)
{
    // The Disabled group is left out and keeps its own placeholder colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::PlaceholderText,
                   DesignColors::readable(p.color(group, QPalette::PlaceholderText), DesignColors::grounds(p)));
    return p;
}
} // namespace

Theme& Theme::shared()
{
    // Made at the first call and never deleted, so it can be there without an application object;
    // applyPalette() checks for one.
    static Theme* t = new Theme();
    return *t;
}

Theme::Theme() : m_desktop(new DesktopColorScheme(this))
{
    connect(m_desktop, &DesktopColorScheme::changed, this, [this] {
        // An explicit light or dark choice is not touched by the desktop's preference.
        if (m_style == ThemeStyle::system)
            applyPalette();
    });
}

void Theme::applyStored() { applyStored(UserDefaults::standard()); }

void Theme::applyStored(UserDefaults& defaults) { shared().follow(defaults); }

void Theme::follow(UserDefaults& defaults)
{
    // Without this, settings followed before would go on triggering applyFollowed(), and following
    // the same ones twice would apply each change twice. On the first call the connection is empty
    // and this does nothing.
    disconnect(m_following);
    m_defaults = &defaults;
    m_following = connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == ThemeStyles::settingsKey)
            applyFollowed();
    });
    applyFollowed();
}

void Theme::applyFollowed()
{
    // Null while nothing is followed or once the followed settings are destroyed; the style in
    // force then stays.
    if (m_defaults)
        apply(ThemeStyles::fromStored(m_defaults->string(ThemeStyles::settingsKey)));
}

void Theme::choose(ThemeStyle style)
{
    // A stored change comes back at once through the followed setting.
    if (m_defaults)
        m_defaults->setString(ThemeStyles::settingsKey, ThemeStyles::rawValue(style));
    // Skipped when the write above has already come back and set m_style. It still applies the
    // style when nothing is followed, or when the write signalled no change.
    if (style != m_style)
        apply(style);
}

void Theme::apply(ThemeStyle style)
{
    // Recorded first, because applyPalette() reads m_style. The signal comes last, so its
    // receivers find the new palette in place, and it is sent even when the style is the same as
    // before.
    m_style = style;
    applyPalette();
    emit applied(style);
}

void Theme::applyPalette()
{
    // Null without an application object or with one that is not a QApplication. The style is
    // still recorded and announced by apply(), but no palette is set.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // The design's own controls and dividers, before the platform's palette is
    // kept: a new style brings its palette with it.
    DesignStyle::install();
    // Saved once only: after the first setPalette() below, QApplication::palette() would give back
    // the theme's own colours instead of the platform's.
    if (!m_platformPaletteSaved) {
        m_platformPalette = QApplication::palette();
        m_platformPaletteSaved = true;
    }
    // Only this local value is resolved; m_style stays "system", so later desktop changes are
    // still followed. With "system" chosen and a dark desktop the dark palette is set; a desktop
    // that is unknown or names neither scheme leaves the platform's palette.
    ThemeStyle effective = m_style;
    if (m_style == ThemeStyle::system && m_desktop->isKnown())
        effective = m_desktop->scheme() == DesktopColorScheme::dark ? ThemeStyle::dark
            : m_desktop->scheme() == DesktopColorScheme::light      ? ThemeStyle::light
                                                                    : ThemeStyle::system;
    switch (effective) {
    case ThemeStyle::light: QApplication::setPalette(lightPalette()); break;
    case ThemeStyle::dark: QApplication::setPalette(darkPalette()); break;
    case ThemeStyle::system: QApplication::setPalette(withReadablePlaceholder(m_platformPalette)); break;
    }
}

QPalette Theme::lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xf5, 0xf5, 0xf7));
    p.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf0, 0xf0, 0xf2));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::PlaceholderText, QColor(0x86, 0x86, 0x8b));
    p.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfd));
    p.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x00, 0x66, 0xcc));
    // The shading roles (the edges of sunken frames and lines), near the window.
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xe5, 0xe5, 0xea));
    p.setColor(QPalette::Mid, QColor(0xc7, 0xc7, 0xcc));
    p.setColor(QPalette::Dark, QColor(0xa0, 0xa0, 0xa4));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor() without a group writes all the groups, so the Disabled colours must come after
    // the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa1, 0xa1, 0xa6));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa1, 0xa1, 0xa6));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa1, 0xa1, 0xa6));
    // Done last, since the placeholder is fitted to the grounds already set in p.
    return withReadablePlaceholder(p);
}

QPalette Theme::darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x20));
    p.setColor(QPalette::WindowText, QColor(0xf5, 0xf5, 0xf7));
    p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x2b));
    p.setColor(QPalette::AlternateBase, QColor(0x2f, 0x2f, 0x33));
    p.setColor(QPalette::ToolTipBase, QColor(0x2f, 0x2f, 0x33));
    p.setColor(QPalette::ToolTipText, QColor(0xf5, 0xf5, 0xf7));
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Text, QColor(0xf5, 0xf5, 0xf7));
    p.setColor(QPalette::Button, QColor(0x32, 0x32, 0x36));
    p.setColor(QPalette::ButtonText, QColor(0xf5, 0xf5, 0xf7));
    p.setColor(QPalette::BrightText, QColor(0xff, 0x45, 0x3a));
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x64, 0xd2, 0xff));
    // The shading roles, near the window: the inherited light ones would
    // draw sunken lines and frame edges bright white.
    p.setColor(QPalette::Light, QColor(0x3a, 0x3a, 0x3c));
    p.setColor(QPalette::Midlight, QColor(0x32, 0x32, 0x35));
    p.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4a));
    p.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x16));
    p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0b));
    // After the general colours here too, for the same reason as in the light palette.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x63, 0x63, 0x66));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x63, 0x63, 0x66));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x63, 0x63, 0x66));
    return withReadablePlaceholder(p);
}
