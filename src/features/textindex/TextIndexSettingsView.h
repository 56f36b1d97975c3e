#pragma once

#include "ui/widgets/RestyleGuard.h"

#include <QList>
#include <QWidget>

class OCRTextIndex;
class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class ProgressSpinner;
class Workspace;

// The settings window's "Text Search" pane: switches text indexing on and off,
// shows the local index's figures and status, deletes the index after a
// confirmation and shows its folder in the file manager. It observes the
// service and holds no copy of its state.
class TextIndexSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit TextIndexSettingsView(OCRTextIndex& index, Workspace& workspace, QWidget* parent = nullptr);

    // The status text as the "Status" row shows it.
    QString statusText() const;
    QCheckBox* toggle() const { return m_toggle; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* revealButton() const { return m_reveal; }
    // Why the index's folder could not be shown (hidden until then).
    QLabel* revealFailure() const { return m_revealFailure; }
    QLabel* valueLabel(int row) const;
    // The open delete confirmation, if any.
    QMessageBox* confirmation() const { return confirmDelete; }

    // Opens the delete confirmation ("Delete Index" deletes).
    void askToDelete();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void applyStyle();
    void showState();
    // Shows the index's folder in the file manager, or says why it could not.
    void revealIndex();

    OCRTextIndex& m_index;
    Workspace& m_workspace;
    QCheckBox* m_toggle = nullptr;
    QLabel* m_values[3] = {};
    QLabel* m_status = nullptr;
    ProgressSpinner* m_spinner = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_reveal = nullptr;
    QLabel* m_revealFailure = nullptr;
    QMessageBox* confirmDelete = nullptr;
    QList<QLabel*> m_notes;
    RestyleGuard m_restyle;
};
