#pragma once

#include "ThemedWidget.h"
#include "core/model/AppState.h"

#include <QRectF>
#include <QStringList>

#include <optional>

// A short message over the window's content: the toast's symbol before its
// text (callout, medium weight, plain text, at most two lines, the second cut
// off at its end), at most 560 points wide, on the floating surface of the
// window's design tokens (a capsule where chips are capsules). Hidden while
// there is no toast.
class ToastView : public ThemedWidget {
    Q_OBJECT
public:
    explicit ToastView(QWidget* parent = nullptr);

    // Shows the toast's message, or hides the view when there is none.
    void showToast(const std::optional<AppState::Toast>& toast);
    QString message() const { return m_message; }
    QString symbol() const { return m_symbol; }

    // Where the surface is drawn: the view less the shadow's room.
    QRectF surfaceRect() const;
    // The lines the message takes at the view's width, as drawn.
    QStringList displayedLines() const;
    // The lines the message takes in a text column `width` wide.
    QStringList linesFor(double textWidth) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int maxWidth = 560;
    static constexpr int maxLines = 2;
    static constexpr int paddingH = 14;
    static constexpr int paddingV = 9;

signals:
    // The pointer came over the toast (true) or left it, or the toast went
    // from under it (false).
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void designChanged() override;

private:
    QFont textFont() const;
    double margin() const;
    double iconSide() const;
    double iconGap() const;
    // The width of the text column in a view `width` wide.
    double textWidthFor(double width) const;

    QString m_message;
    QString m_symbol;
    bool m_hovered = false;
    void setHovered(bool hovered);
};
