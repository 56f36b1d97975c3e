#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What a test that is a child subreaper (PR_SET_CHILD_SUBREAPER) finds of the
// processes it started: what outlives their parents comes to it, not to the
// machine's init, so that what is left is exactly its children.
namespace TestSupport {

// The ids of this process's children, of every thread.
QList<qint64> childProcesses();

// A file's contents; empty when it cannot be read.
QByteArray readFile(const QString& path);

// "left running: " and each process's id and command line, for a failure.
QByteArray described(const QList<qint64>& pids);

} // namespace TestSupport
