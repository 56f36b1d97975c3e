#pragma once

#include <QKeySequence>

// The keys of the commands on files: the File menu's commands take them, and
// the files' context menu shows them beside the same entries.
namespace FileCommandKeys {

inline QKeySequence open() { return QKeySequence(Qt::CTRL | Qt::Key_O); }
inline QKeySequence reveal() { return QKeySequence(Qt::CTRL | Qt::Key_R); }
inline QKeySequence quickLook() { return QKeySequence(Qt::CTRL | Qt::Key_Y); }
inline QKeySequence moveToTrash() { return QKeySequence(Qt::Key_Delete); }

} // namespace FileCommandKeys
