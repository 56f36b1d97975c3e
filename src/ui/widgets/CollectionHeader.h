#pragma once

#include "ui/widgets/ThemedWidget.h"

#include <QColor>
#include <QString>

class QLabel;
class StyledIcon;

// The header of a collection page: the styled symbol, the title and, when
// there is one, a summary line under it, on a wash of the tint that fades
// towards the trailing edge where the style uses colour. Texts are plain.
class CollectionHeader : public ThemedWidget {
    Q_OBJECT
public:
    CollectionHeader(const QString& title, const QString& symbol, const QColor& tint, const QString& subtitle,
                     QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    StyledIcon* icon() const { return m_icon; }
    QColor tint() const { return m_tint; }

    // The icon's side: 38 points where the style uses colour, else 28.
    static constexpr double colorIconSide = 38;
    static constexpr double plainIconSide = 28;
    static constexpr double washOpacity = 0.10;
    static constexpr int lineSpacing = 2;

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_tint;
    StyledIcon* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};
