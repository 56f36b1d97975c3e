#include "Labels.h"

#include <QLabel>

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

void setForeground(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
}

} // namespace Labels
