#pragma once

#include "core/model/FileItem.h"
#include "ui/widgets/ThemedWidget.h"

#include <QPointer>

#include <functional>

class FilterChipsBar;
class ProgressSpinner;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;
class QuickSearchModel;
class QuickSearchRow;

// The content of the quick search panel: the search field, the chips of what
// the phrase was understood as, the results (or the newest files while
// nothing is typed), and a footer of key hints with a button that moves the
// search into the main window. It handles the mouse; every key is the panel's.
class QuickSearchView : public ThemedWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const FileItem&)> open;
        std::function<void(const FileItem&)> reveal;
        std::function<void()> close;
        std::function<void()> showAll;
    };

    static constexpr QSize panelSize{680, 460};

    QuickSearchView(QuickSearchModel& model, Actions actions, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QListWidget* list() const { return m_list; }
    QPushButton* showAllButton() const { return m_showAll; }
    QLabel* emptyState() const { return m_emptyText; }
    QLabel* recentHeader() const { return m_recentHeader; }
    QWidget* chipsBar() const;
    // The third key hint ("Space" or "Ctrl+Y") and the footer's message.
    QString quickLookHint() const;
    QLabel* flashLabel() const { return m_flash; }

protected:
    void applyDesign() override;
    void showEvent(QShowEvent* e) override;

private:
    void focusField();
    void syncQuery();
    void syncFilter();
    void syncResults();
    void syncSelection();
    void syncState();
    void requestThumbnails();
    void showContextMenu(const QPoint& pos);

    QPointer<QuickSearchModel> m_model;
    Actions m_actions;
    QLabel* m_glass = nullptr;
    QLineEdit* m_field = nullptr;
    ProgressSpinner* m_spinner = nullptr;
    FilterChipsBar* m_chips = nullptr;
    QLabel* m_recentHeader = nullptr;
    QListWidget* m_list = nullptr;
    QuickSearchRow* m_row = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_hints = nullptr;
    QLabel* m_quickLookKey = nullptr;
    QLabel* m_flash = nullptr;
    QPushButton* m_showAll = nullptr;
    bool m_shownOnce = false;
};
