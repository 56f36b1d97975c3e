#include "TrashConfirmation.h"

#include "ui/widgets/PlainText.h"

#include <QMessageBox>
#include <QPushButton>

namespace TrashConfirmation {

QMessageBox* create(QWidget* parent, std::function<void()> onMove)
{
    auto* box = new QMessageBox(parent);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Move to Trash"));
    QPushButton* move = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box, [box, move, onMove = std::move(onMove)] {
        if (box->clickedButton() == move)
            onMove();
    });
    return box;
}

void ask(QMessageBox* box, const QString& question, const QString& detail)
{
    PlainText::setMessage(box, question, detail);
    box->open();
}

} // namespace TrashConfirmation
