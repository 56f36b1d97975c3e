#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/syscall.h>
#include <unistd.h>

namespace TestSupport {

// How a thread has spent its time since it began, as the kernel counts it:
// running, and waiting for a processor, which only the machine's load adds
// to. The rest of its life it slept: in a wait on a file, a timer, another
// thread or process. Kept apart, a wait on the thread tells the same at any
// load, where its whole time does not.
struct ThreadTimes {
    qint64 runNs = -1;
    qint64 queuedNs = -1;

    bool isValid() const { return runNs >= 0 && queuedNs >= 0; }

    // Thread `tid` of process `pid` (the process's first thread when `tid`
    // is its id); invalid when the thread is gone.
    static ThreadTimes of(qint64 pid, qint64 tid)
    {
        QFile file(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
        if (pid <= 0 || tid <= 0 || !file.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() < 2)
            return {};
        return {fields.at(0).toLongLong(), fields.at(1).toLongLong()};
    }
    // The calling thread.
    static ThreadTimes ofThisThread() { return of(::getpid(), qint64(::syscall(SYS_gettid))); }

    // Milliseconds spent waiting for a processor since `earlier`; 0 when
    // either is invalid.
    qint64 queuedMsSince(const ThreadTimes& earlier) const
    {
        return isValid() && earlier.isValid() ? (queuedNs - earlier.queuedNs) / 1000000 : 0;
    }
};

// The first thread of process `pid` whose name is `name` (a thread's name is
// cut to 15 bytes); 0 when there is none.
inline qint64 threadNamed(qint64 pid, const QByteArray& name)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.left(15))
            return task.toLongLong();
    }
    return 0;
}

} // namespace TestSupport
