#pragma once

#include "ThemedWidget.h"

#include <QString>

class QLabel;
class QVBoxLayout;

// The placeholder of a page or pane with nothing to show: a symbol, a title,
// an optional message and optional actions, stacked and centred, placed by
// `alignment` within the space the view fills (40 points from its edges).
// Texts are plain text.
class EmptyStateView : public ThemedWidget {
    Q_OBJECT
public:
    // `actions` (may be null) becomes a child of the view, under the text.
    EmptyStateView(const QString& symbol, const QString& title, const QString& message,
                   Qt::Alignment alignment = Qt::AlignCenter, QWidget* actions = nullptr, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString title() const;
    QString message() const;
    Qt::Alignment alignment() const { return m_alignment; }
    QWidget* actions() const { return m_actions; }

    void setSymbol(const QString& symbol);
    void setTitle(const QString& title);
    // An empty message takes no line and leaves no gap; a single space does.
    void setMessage(const QString& message);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    // The stacked block, placed by the alignment.
    QWidget* block() const { return m_block; }
    QWidget* symbolView() const { return m_symbolView; }

    // Where the block sits: 40 points from the edges of the view.
    static constexpr int outerPadding = 40;
    // Between the symbol, the title, the message and the actions.
    static constexpr int stackSpacing = 10;
    static constexpr int messageMaxWidth = 360;
    // The narrowest the message wraps to in a narrow pane.
    static constexpr int messageMinWidth = 160;
    // The coloured symbol: 30 points on a 64-point circle of the accent at
    // 0.12; the monochrome one: 34 points, tertiary, no circle.
    static constexpr int circleSide = 64;
    static constexpr int colorSymbolSide = 30;
    static constexpr int glyphSymbolSide = 34;
    static constexpr double circleOpacity = 0.12;

protected:
    void applyDesign() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitMessage();
    void fitTitle();

    QString m_symbol;
    Qt::Alignment m_alignment;
    QWidget* m_block = nullptr;
    QWidget* m_symbolView = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_actions = nullptr;
};
