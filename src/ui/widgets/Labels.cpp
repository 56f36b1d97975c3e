#include "Labels.h"

#include "ui/theme/Decoration.h"
#include "ui/theme/DesignColors.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace {

// Sets a widget's text colour from the palette its parent gives it, now and
// on every palette change. One per widget, a child of it; the widget's own
// palette keeps only the two text roles, so nothing else of it is frozen.
class ForegroundFollower : public QObject {
public:
    ForegroundFollower(QWidget* w) : QObject(w), m_widget(w) { w->installEventFilter(this); }

    static ForegroundFollower* of(QWidget* w)
    {
        for (QObject* child : w->children())
            if (auto* f = dynamic_cast<ForegroundFollower*>(child))
                return f;
        return nullptr;
    }

    void follow(Labels::Foreground style, double under)
    {
        m_style = style;
        m_under = under;
        m_fixed = QColor();
        apply();
    }
    void fix(const QColor& color)
    {
        m_fixed = color;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_widget && !m_applying
            && (e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        QWidget* w = m_widget;
        if (!w)
            return;
        // The palette the widget would have without a colour of its own.
        const QPalette inherited = w->parentWidget() ? w->parentWidget()->palette() : QApplication::palette(w);
        const QColor c = m_fixed.isValid() ? m_fixed : Labels::color(m_style, inherited, m_under);
        QPalette p = w->palette();
        bool same = true;
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text})
                same = same && p.color(g, r) == c;
        if (same)
            return;
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text})
                p.setColor(g, r, c);
        m_applying = true;
        w->setPalette(p);
        m_applying = false;
    }

    QPointer<QWidget> m_widget;
    Labels::Foreground m_style = Labels::Foreground::primary;
    double m_under = 1;
    QColor m_fixed;
    bool m_applying = false;
};

ForegroundFollower* follower(QWidget* w)
{
    ForegroundFollower* f = ForegroundFollower::of(w);
    return f ? f : new ForegroundFollower(w);
}

} // namespace

namespace Labels {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(font);
    return label;
}

QColor color(Foreground style, const QPalette& palette, double under)
{
    // The active group: a label's text is never drawn disabled by its style.
    QPalette active = palette;
    active.setCurrentColorGroup(QPalette::Active);
    // A text on a dimmed surface fades with it as far as it still reads.
    const auto readable = [&](const QColor& ink) {
        return under < 1 ? DesignColors::readable(DesignColors::withOpacity(ink, under), DesignColors::grounds(active))
                         : ink;
    };
    switch (style) {
    case Foreground::primary: return readable(DesignColors::primary(active));
    case Foreground::secondary: return readable(DesignColors::secondary(active));
    case Foreground::tertiary: return DesignColors::tertiary(active);
    case Foreground::separator: return DesignColors::separator(active);
    case Foreground::accent: return readable(DesignColors::accentText(active));
    }
    return DesignColors::primary(active);
}

void setForeground(QWidget* w, Foreground style, double under)
{
    // The tertiary foreground and the separator's are for what nobody reads.
    Decoration::markDecorative(w, style == Foreground::tertiary || style == Foreground::separator);
    follower(w)->follow(style, under);
}

void setForeground(QWidget* w, const QColor& color) { follower(w)->fix(color); }

} // namespace Labels
