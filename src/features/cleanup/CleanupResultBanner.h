#pragma once

#include "features/cleanup/CleanupTrashResult.h"
#include "ui/widgets/ThemedWidget.h"

class QLabel;
class QPushButton;
class QToolButton;
class StyledIcon;

// The outcome of a review on the Clean Up page: how many files went to the
// Trash and how to put them back, with "Show in Trash" and a close button.
// A review that moved nothing is shown as a warning.
class CleanupResultBanner : public ThemedWidget {
    Q_OBJECT
public:
    explicit CleanupResultBanner(QWidget* parent = nullptr);

    const CleanupTrashResult& result() const { return m_result; }
    void setResult(const CleanupTrashResult& result);

    // Nothing was moved: the warning form.
    bool isWarning() const { return m_result.urls.isEmpty(); }
    QString headline() const;
    QString message() const;

    QPushButton* showInTrashButton() const { return m_show; }
    QToolButton* closeButton() const { return m_close; }

signals:
    void showInTrash();
    void closed();

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent*) override;

private:
    QColor color() const;

    CleanupTrashResult m_result;
    QLabel* m_symbol = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_show = nullptr;
    QToolButton* m_close = nullptr;
};
