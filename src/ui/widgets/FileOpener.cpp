#include "FileOpener.h"

#include "core/model/BrowserState.h"
#include "core/model/Fmt.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {
QString quoted(const QString& name)
{
    // One line, whatever the name holds.
    QString n = Fmt::shownName(name);
    n.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("\u201c") + n + QStringLiteral("\u201d");
}

void report(const FileOpener::Result& result, BrowserState& state)
{
    const QString message = FileOpener::failureMessage(result);
    if (!message.isEmpty())
        state.requestToast(message, QStringLiteral("exclamationmark.triangle.fill"), FileOpener::toastSeconds);
}
} // namespace

FileOpener::Result FileOpener::openNow(const QList<FileItem>& items, Workspace& workspace)
{
    Result result;
    for (const FileItem& item : items) {
        const Workspace::OpenStatus status = workspace.openFile(item.path);
        if (status == Workspace::OpenStatus::opened)
            ++result.opened;
        else
            result.failed.append({item, status});
    }
    return result;
}

QString FileOpener::failureMessage(const Result& result)
{
    if (result.failed.isEmpty())
        return {};
    if (result.failed.size() > 1)
        return QStringLiteral("Couldn\u2019t open ") + Fmt::number(result.failed.size()) + QStringLiteral(" items");
    const auto& [item, status] = result.failed.first();
    switch (status) {
    case Workspace::OpenStatus::missing: return quoted(item.name) + QStringLiteral(" is no longer there");
    case Workspace::OpenStatus::refused:
        return quoted(item.name) + QStringLiteral(" is a program; start it from your file manager");
    case Workspace::OpenStatus::failed:
    case Workspace::OpenStatus::opened: break;
    }
    return QStringLiteral("Couldn\u2019t open ") + quoted(item.name);
}

QString FileOpener::confirmationTitle(qsizetype count)
{
    return QStringLiteral("Open ") + Fmt::number(count) + QStringLiteral(" files?");
}

QMessageBox* FileOpener::open(const QList<FileItem>& items, BrowserState& state, QWidget* parent, Workspace& workspace)
{
    if (items.isEmpty())
        return nullptr;
    if (items.size() <= confirmAbove) {
        report(openNow(items, workspace), state);
        return nullptr;
    }
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Open Files"));
    box->setTextFormat(Qt::PlainText);
    box->setText(confirmationTitle(items.size()));
    box->setInformativeText(QStringLiteral("Each file opens in its default application."));
    QPushButton* openButton = box->addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(openButton);
    QPointer<BrowserState> guard(&state);
    QObject::connect(box, &QMessageBox::finished, box, [box, openButton, items, guard, &workspace] {
        if (box->clickedButton() == openButton && guard)
            report(openNow(items, workspace), *guard);
    });
    box->open();
    return box;
}
