/*
 * Opens files strictly one after the other through the workspace and words whatever failed as a
 * single line of text. A list first meets the size check in open(); both the direct way and the
 * accepted question then lead through openAndReport() and openNow() to openFrom(). No state is
 * shared between runs: the tally is handed from each reply to the next and reaches `done` after
 * the last file. The workspace is held by reference all along, so it must outlive the run and any
 * open question.
 */
#include "FileOpener.h"

#include "core/model/BrowserState.h"
#include "core/model/Fmt.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {
QString quoted(const QString& name) { return FileOpener::quotedName(name); }

// Opens the files from `next` on, one after the other, then tells `done`.
void openFrom(const QList<FileItem>& items, qsizetype next, FileOpener::Result result, QObject* context,
              std::function<void(const FileOpener::Result&)> done, Workspace& workspace)
{
    // Ends the chain. An empty list ends here at once (0 == 0), so `done` is then called before
    // openNow() returns.
    if (next == items.size())
        return done(result);
    const FileItem item = items[next];
    // The callback owns copies of the list, the item and `done`, so it does not depend on the
    // caller's list still being there when the reply comes.
    workspace.openFile(item.path, context,
                       [=, &workspace, result = std::move(result)](Workspace::OpenStatus status) mutable {
                           // A failure does not stop the run: with three files of which the second
                           // is missing, `opened` ends at 2 and `failed` holds one entry.
                           if (status == Workspace::OpenStatus::opened)
                               ++result.opened;
                           else
                               result.failed.append({item, status});
                           // `result` and `done` are moved onwards, so the callback is good for
                           // one reply only.
                           openFrom(items, next + 1, std::move(result), context, std::move(done), workspace);
                       });
}

void openAndReport(const QList<FileItem>& items, BrowserState& state, Workspace& workspace)
{
    FileOpener::openNow(
        items, &state,
        [guard = QPointer<BrowserState>(&state)](const FileOpener::Result& result) {
            const QString message = FileOpener::failureMessage(result);
            if (guard && !message.isEmpty())
                guard->requestToast(message, QStringLiteral("exclamationmark.triangle.fill"), FileOpener::toastSeconds);
        },
        workspace);
}
} // namespace

void FileOpener::openNow(const QList<FileItem>& items, QObject* context, std::function<void(const Result&)> done,
                         Workspace& workspace)
{
    openFrom(items, 0, Result(), context, std::move(done), workspace);
}

QString FileOpener::failureMessage(const Result& result)
{
    if (result.failed.isEmpty())
        return {};
    // Several failures are only counted, without their reasons; from here on the list holds
    // exactly one.
    if (result.failed.size() > 1)
        return QStringLiteral("Couldn\u2019t open ") + Fmt::number(result.failed.size()) + QStringLiteral(" items");
    const auto& [item, status] = result.failed.first();
    switch (status) {
    case Workspace::OpenStatus::missing: return quoted(item.name) + QStringLiteral(" is no longer there");
    case Workspace::OpenStatus::refused:
        return quoted(item.name) + QStringLiteral(" is a program; start it from your file manager");
    case Workspace::OpenStatus::noApplication:
        return QStringLiteral("Couldn\u2019t open ") + quoted(item.name)
            + QStringLiteral(": no application opens this kind of file");
    case Workspace::OpenStatus::failed:
        return QStringLiteral("Couldn\u2019t open ") + quoted(item.name)
            + QStringLiteral(": no program to open files with (xdg-open) is installed");
    case Workspace::OpenStatus::openerFailed:
        return QStringLiteral("Couldn\u2019t open ") + quoted(item.name)
            + QStringLiteral(": xdg-open could not open it");
    // openFrom() does not record this status as a failure, but a Result built elsewhere could hold
    // it; it gets the general text below.
    case Workspace::OpenStatus::opened: break;
    }
    return QStringLiteral("Couldn\u2019t open ") + quoted(item.name);
}

QString FileOpener::quotedName(const QString& name)
{
    // One line, whatever the name holds.
    QString n = Fmt::shownName(name);
    n.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("\u201c") + n + QStringLiteral("\u201d");
}

QString FileOpener::confirmationTitle(qsizetype count)
{
    return QStringLiteral("Open ") + Fmt::number(count) + QStringLiteral(" files?");
}

QMessageBox* FileOpener::open(const QList<FileItem>& items, BrowserState& state, QWidget* parent, Workspace& workspace)
{
    if (items.isEmpty())
        return nullptr;
    // The limit itself still opens without asking: 20 files open directly, 21 bring up the
    // question.
    if (items.size() <= confirmAbove) {
        openAndReport(items, state, workspace);
        return nullptr;
    }
    auto* box = new QMessageBox(parent);
    // The box deletes itself once closed, so a caller that keeps the returned pointer needs a
    // guarded one.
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
    // The state may go while the question is up, hence the guard. The clicked button is compared
    // because the buttons are custom ones, and Cancel or closing the box then opens nothing.
    QObject::connect(box, &QMessageBox::finished, box, [box, openButton, items, guard, &workspace] {
        if (box->clickedButton() == openButton && guard)
            openAndReport(items, *guard, workspace);
    });
    box->open();
    return box;
}
