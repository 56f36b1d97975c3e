#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// The question asked before files move to the Trash, window-modal over its
// parent: "Move to Trash" runs `onMove`; "Cancel" is the default and the
// Escape button, so that Enter alone never moves anything. The owner keeps
// the box and asks again with new text.
namespace TrashConfirmation {
QMessageBox* create(QWidget* parent, std::function<void()> onMove);
void ask(QMessageBox* box, const QString& question, const QString& detail);
} // namespace TrashConfirmation
