#include "SuggestionRow.h"

#include "ui/widgets/FlowLayout.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <cmath>

SuggestionRow::SuggestionRow(QWidget* parent) : ThemedWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, topPadding, 0, 0);
    outer->setSpacing(0);
    m_row = new QWidget(this);
    m_row->setMaximumWidth(maxWidth);
    m_layout = new FlowLayout(m_row);
    m_layout->setSpacing(int(std::lround(design().spacing.s)));
    m_layout->setRowAlignment(Qt::AlignHCenter);
    outer->addStretch(1);
    outer->addWidget(m_row);
    outer->addStretch(1);
    setVisible(false);
}

QString SuggestionRow::buttonText(const QString& label)
{
    QString text = label;
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void SuggestionRow::setLabels(const QStringList& labels)
{
    if (labels == m_labels)
        return;
    m_labels = labels;
    // Later: the button being used may be the one asking for new labels.
    for (QPushButton* b : std::as_const(m_buttons)) {
        m_layout->removeWidget(b);
        b->hide();
        b->deleteLater();
    }
    m_buttons.clear();
    for (const QString& label : labels) {
        auto* b = new QPushButton(buttonText(label), m_row);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, label] { emit chosen(label); });
        m_layout->addWidget(b);
        m_buttons.append(b);
    }
    setVisible(!labels.isEmpty());
    updateGeometry();
}

void SuggestionRow::designChanged()
{
    m_layout->setSpacing(int(std::lround(design().spacing.s)));
    ThemedWidget::designChanged();
}
