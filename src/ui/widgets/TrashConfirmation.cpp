#include "TrashConfirmation.h"

#include "ui/widgets/PlainText.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The window manager's title bar holds, besides the title, the window's icon
// and its buttons, each about two lines of text wide, and some padding.
constexpr int kTitleBarLines = 12;

// Keeps the question as wide as its title bar needs: the title as the window
// manager shows it (with the application's name, in a bold face) and its
// decoration. Qt sizes a message box by its texts alone, and a short question
// leaves the title cut ("Move to T…").
void keepTitleRoom(QMessageBox* box)
{
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid)
        return;
    QString title = box->windowTitle();
    const QString name = QGuiApplication::applicationDisplayName();
    if (!name.isEmpty() && !title.contains(name))
        title += QStringLiteral(" \u2014 ") + name;
    QFont bold = box->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    auto* room = box->findChild<QWidget*>(QStringLiteral("titleRoom"), Qt::FindDirectChildrenOnly);
    if (!room) {
        room = new QWidget(box);
        room->setObjectName(QStringLiteral("titleRoom"));
    }
    room->setFixedSize(fm.horizontalAdvance(title) + kTitleBarLines * fm.height(), 0);
    // The box lays itself out anew when its texts change: the room goes back in.
    if (grid->indexOf(room) < 0)
        grid->addWidget(room, grid->rowCount(), 0, 1, grid->columnCount());
    // Shown already, the box has just sized itself for its new texts alone.
    if (const int least = grid->totalMinimumSize().width(); box->isVisible() && box->width() < least)
        box->setFixedSize(
            least, grid->hasHeightForWidth() ? grid->totalHeightForWidth(least) : grid->totalMinimumSize().height());
}

} // namespace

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
    keepTitleRoom(box);
    box->open();
}

} // namespace TrashConfirmation
