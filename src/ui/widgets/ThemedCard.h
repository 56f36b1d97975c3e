#pragma once

#include "ThemedCardModifier.h"
#include "ThemedWidget.h"

#include <optional>

class QPainter;
class QPalette;
class QVariantAnimation;

// A card: content laid out inside (give it a layout) on the card surface of
// the window's tokens. Its margins hold the padding and the room for the
// shadow; a change of `highlighted` eases over 0.12 s.
class ThemedCard : public ThemedWidget {
    Q_OBJECT
public:
    explicit ThemedCard(QWidget* parent = nullptr);
    ThemedCard(std::optional<QColor> tint, bool highlighted, bool padding, QWidget* parent = nullptr);

    void setTint(std::optional<QColor> tint);
    void setHighlighted(bool highlighted);
    void setPadding(bool padding);
    // The opacity the surface (its fill, border and shadow) is drawn at; the
    // content draws itself.
    void setSurfaceOpacity(double opacity);
    double surfaceOpacity() const { return m_surfaceOpacity; }
    ThemedCardModifier modifier() const;
    // Where the surface is drawn: the widget less the shadow's room.
    QRectF surfaceRect() const;

    // The ring a control that has the keys shows, around `surface`.
    static void paintFocusRing(QPainter& p, const QRectF& surface, double radius, const QPalette& palette);

protected:
    void designChanged() override;
    void paintEvent(QPaintEvent*) override;

private:
    void applyMargins();

    std::optional<QColor> m_tint;
    bool m_highlighted = false;
    bool m_padding = true;
    double m_highlightAmount = 0;
    double m_surfaceOpacity = 1;
    QVariantAnimation* m_animation = nullptr;
};
