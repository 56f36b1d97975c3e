#include "Labels.h"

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

    void follow(Labels::Foreground style)
    {
        m_style = style;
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
        const QColor c = m_fixed.isValid() ? m_fixed : Labels::color(m_style, inherited);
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

QColor color(Foreground style, const QPalette& palette)
{
    // The active group: a label's text is never drawn disabled by its style.
    QPalette active = palette;
    active.setCurrentColorGroup(QPalette::Active);
    switch (style) {
    case Foreground::primary: return DesignColors::primary(active);
    case Foreground::secondary: return DesignColors::secondary(active);
    case Foreground::tertiary: return DesignColors::tertiary(active);
    case Foreground::separator: return DesignColors::separator(active);
    case Foreground::accent: return DesignColors::accent(active);
    }
    return DesignColors::primary(active);
}

void setForeground(QWidget* w, Foreground style) { follower(w)->follow(style); }

void setForeground(QWidget* w, const QColor& color) { follower(w)->fix(color); }

} // namespace Labels
