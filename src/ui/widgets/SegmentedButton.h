#pragma once

#include <QString>
#include <QToolButton>

// One segment of a segmented control (a row of exclusive, checkable buttons
// set side by side): a text or a symbol on a shared rounded frame, the
// chosen segment filled with the accent colour. Every colour is taken from
// the palette while painting, so a light or dark appearance reads at once.
class SegmentedButton : public QToolButton {
    Q_OBJECT
public:
    // Where the segment sits in its row: its outer corners are rounded.
    enum class Position { only, first, middle, last };

    explicit SegmentedButton(QWidget* parent = nullptr);

    void setPosition(Position position);
    Position position() const { return m_position; }
    // A symbol (Symbols) drawn in place of the text, in the segment's text colour.
    void setSymbol(const QString& symbolName);
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The colours a segment is drawn in: its fill and its text.
    static QColor fillColor(const QPalette& palette, bool checked, bool hovered);
    static QColor textColor(const QPalette& palette, bool checked);

    static constexpr int symbolSide = 16;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Position m_position = Position::only;
    QString m_symbol;
};
