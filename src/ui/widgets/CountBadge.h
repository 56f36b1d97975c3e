#pragma once

#include "ThemedWidget.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>

// A count with the user's digit grouping: on a tinted capsule in the
// colourful style, as a plain caption in the secondary foreground in the
// monochrome one. A count of 0 still shows "0".
class CountBadge : public ThemedWidget {
    Q_OBJECT
public:
    CountBadge(qint64 count, const QColor& tint, QWidget* parent = nullptr);

    qint64 count() const { return m_count; }
    void setCount(qint64 count);
    void setTint(const QColor& tint);
    // Drawn over a selected row's fill (in the selection's text colour).
    void setOnSelection(bool onSelection);
    QString text() const;
    QSize sizeHint() const override;

    // The badge's font, made from `base`.
    static QFont font(const DesignTokens& design, const QFont& base);
    // Padding around the text: 6 left and right, 1 top and bottom on a capsule.
    static QMarginsF padding(const DesignTokens& design);
    static QSizeF size(qint64 count, const DesignTokens& design, const QFont& base);
    // Paints the badge with its size, right-aligned and vertically centred in
    // `box`; `onSelection`: over a selected row's fill, in its text colour.
    static void paint(QPainter& p, const QRectF& box, qint64 count, const QColor& tint, const DesignTokens& design,
                      const QPalette& palette, const QFont& base, bool onSelection = false);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qint64 m_count;
    QColor m_tint;
    bool m_onSelection = false;
};
