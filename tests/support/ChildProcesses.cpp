/*
 * Finds this process's children through /proc and words them for a message about leftovers.
 */
#include "ChildProcesses.h"

#include <QDir>
#include <QFile>

QList<qint64> TestSupport::childProcesses()
{
    QList<qint64> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // The kernel lists children per thread, so every task's list is read.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        // A thread can end after the listing, so a failed open is passed over.
        if (!list.open(QIODevice::ReadOnly))
            continue;
        // Empty pieces between or after spaces parse as 0 and are dropped.
        for (const QByteArray& pid : list.readAll().split(' '))
            if (const qint64 id = pid.trimmed().toLongLong(); id > 0)
                found << id;
    }
    return found;
}

QByteArray TestSupport::readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray TestSupport::described(const QList<qint64>& pids)
{
    QByteArray text;
    for (const qint64 pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // Arguments in cmdline are NUL-separated; spaces make them readable.
        const QByteArray command = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().replace('\0', ' ') : "?";
        text += QByteArray::number(pid) + ' ' + command.trimmed() + "; ";
    }
    return "left running: " + text;
}
