#include "LiveTextSheet.h"

#include "features/textindex/LiveTextImageView.h"
#include "platform/recognition/IsolatedRecognizer.h"
#include "ui/widgets/Labels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LiveTextSheet::LiveTextSheet(const FileItem& item, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(item.name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    QFont headline = font();
    headline.setBold(true);
    m_name = Labels::plainLabel(QString(), headline, this);
    m_name->setText(fontMetrics().elidedText(item.name, Qt::ElideMiddle, 420));
    m_name->setToolTip(item.name);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    QLabel* hint = Labels::plainLabel(QStringLiteral("Drag across text to select it, then Ctrl+C."), small, this);
    hint->setForegroundRole(QPalette::PlaceholderText);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    bar->addWidget(m_name);
    bar->addStretch(1);
    bar->addWidget(hint);
    bar->addWidget(m_done);
    layout->addLayout(bar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_view = new LiveTextImageView(this);
    m_view->setMinimumSize(640, 420);
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(8, 8, 8, 8);
    holder->addWidget(m_view, 1);
    layout->addLayout(holder, 1);
    resize(900 + 16, 640 + 16 + 60);

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    m_view->setUrl(item.url());
}

LiveTextSheet* LiveTextSheet::present(const FileItem& item, QWidget* parent)
{
    auto* sheet = new LiveTextSheet(item, parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

bool LiveTextSheet::isSupported() { return IsolatedRecognizer::shared().isAvailable(); }
