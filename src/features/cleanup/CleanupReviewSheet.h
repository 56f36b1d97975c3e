#pragma once

#include "features/cleanup/CleanupTrashResult.h"
#include "ui/feature/CleanupSuggestion.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class CleanupReviewModel;
class LibraryStore;
class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class SmartCleanup;
class Workspace;

// The one road from a clean-up card to the Trash: every file of the card with
// a tick box, its reason, size and buttons to show or preview it. The user
// ticks what to remove and confirms in a dialog that says nothing is deleted;
// the ticked files then go through the clean-up trash step and the outcome is
// handed to `onDone` (none for "Cancel"). The sheet never closes itself.
class CleanupReviewSheet : public QDialog {
    Q_OBJECT
public:
    using Done = std::function<void(const std::optional<CleanupTrashResult>&)>;

    // The card as `engine` proposed it (its reasons, and the files as it saw
    // them); the moves are told to `store` and the engine.
    CleanupReviewSheet(const CleanupSuggestion& card, Done onDone, LibraryStore* store, SmartCleanup& engine,
                       QWidget* parent = nullptr);
    // The same over another workspace (tests).
    CleanupReviewSheet(const CleanupSuggestion& card, Done onDone, LibraryStore* store, SmartCleanup& engine,
                       Workspace& workspace, QWidget* parent = nullptr);

    const CleanupSuggestion& card() const { return m_card; }
    CleanupReviewModel* model() const { return m_model; }
    // The ticked files, in the card's order.
    QList<FileItem> selected() const;

    QString footerText() const;
    QString selectButtonTitle() const;
    QString confirmationTitle() const;
    static QString confirmationMessage();

    // "Select All" / "Select None".
    void toggleAll();
    // "Move to Trash…": opens the confirmation when something is ticked.
    void confirm();
    // The confirmation's "Move to Trash": the trash step, then `onDone`.
    void trash();

    QPushButton* selectButton() const { return m_selectButton; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* moveButton() const { return m_move; }
    QListView* list() const { return m_list; }
    QMessageBox* confirmation() const { return confirming; }

    static constexpr int minimumWidth = 620;
    static constexpr int idealWidth = 700;
    static constexpr int minimumHeight = 440;
    static constexpr int idealHeight = 560;

public slots:
    // "Cancel", Escape and closing the window: `onDone` with none.
    void reject() override;

    // The footer's line: the selection.
    QString footerLine() const;
    // What last failed to open or show, above the footer ("" when nothing).
    QString failureLine() const;
    QLabel* failureLabel() const { return m_failureLine; }

private:
    void openItem(const FileItem& item);
    void revealItem(const FileItem& item);
    void showFailure(const QString& failure);
    void refresh();
    void applyColors();
    bool event(QEvent* e) override;

    CleanupSuggestion m_card;
    Done m_onDone;
    QPointer<LibraryStore> m_store;
    SmartCleanup& m_engine;
    Workspace& m_workspace;
    CleanupReviewModel* m_model = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_selectButton = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_footer = nullptr;
    QLabel* m_failureLine = nullptr;
    QString m_failure; // the last open or reveal that failed, until the ticks change
    QPushButton* m_cancel = nullptr;
    QPushButton* m_move = nullptr;
    QMessageBox* confirming = nullptr;
};
