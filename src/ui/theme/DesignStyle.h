#pragma once

#include <QProxyStyle>

// The platform's widget style with the few controls the design draws itself,
// so that they read in light and in dark alike: check boxes and radio
// buttons with an outlined box (filled with the accent when on), checked push
// buttons (a scope toggle) tinted with the accent, dividers drawn as one
// thin line in the separator colour, selected rows on a fill their text reads
// on, and push buttons and framed tool buttons with a symbol and a text
// spaced by the design tokens (a tool button's menu arrow after its text).
// Everything else is the platform's.
class DesignStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the style named `baseKey` (the application's style when empty).
    explicit DesignStyle(const QString& baseKey = {});

    // Puts the design style on the application, once, over its current style.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;

    // The room between a push button's symbol and its text: the small spacing
    // of the tokens `widget` draws with.
    static int iconTextGap(const QWidget* widget);
};
