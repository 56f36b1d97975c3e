#include "ToastView.h"

#include "ThemedFloatingModifier.h"
#include "ui/theme/DesignTokensRoot.h"

#include <QPainter>

#include <cmath>

ToastView::ToastView(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyDesign();
    hide();
}

void ToastView::showToast(const std::optional<AppState::Toast>& toast)
{
    if (!toast) {
        hide();
        return;
    }
    setText(toast->message);
    show();
}

QRectF ToastView::surfaceRect() const
{
    const double m = ThemedFloatingModifier{true, DesignTokensRoot::design(this)}.outerMargin();
    return QRectF(rect()).adjusted(m, m, -m, -m);
}

void ToastView::applyDesign()
{
    const DesignTokens& d = DesignTokensRoot::design(this);
    const double shadow = ThemedFloatingModifier{true, d}.outerMargin();
    const int h = int(std::lround(shadow + d.spacing.l));
    const int v = int(std::lround(shadow + d.spacing.s));
    setContentsMargins(h, v, h, v);
    update();
}

bool ToastView::event(QEvent* e)
{
    if (e->type() == QEvent::ParentChange || e->type() == DesignTokensRoot::changeEventType())
        applyDesign();
    return QLabel::event(e);
}

void ToastView::paintEvent(QPaintEvent* e)
{
    {
        QPainter p(this);
        ThemedFloatingModifier{true, DesignTokensRoot::design(this)}.paint(p, surfaceRect(), palette());
    }
    QLabel::paintEvent(e);
}
