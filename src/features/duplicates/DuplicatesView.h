#pragma once

#include "features/duplicates/DuplicateFinder.h"
#include "ui/feature/DuplicateGroup.h"
#include "ui/feature/PageContext.h"
#include "ui/widgets/ThemedWidget.h"

class EmptyStateView;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class StyledIcon;

// The Duplicates page: starts and cancels a scan and shows its progress,
// shows byte-identical groups or look-alike photos, sets the look-alike
// threshold, selects copies by a keep rule or one by one, and moves the
// selection to the Trash after a confirmation. A thin view over the finder:
// everything it shows is the finder's state except the tab on show.
class DuplicatesView : public ThemedWidget {
    Q_OBJECT
public:
    DuplicatesView(const PageContext& context, DuplicateFinder& finder, QWidget* parent = nullptr);

    // The page's colour (sRGB 0.55, 0.40, 0.95).
    static QColor duplicatesTint();

    DuplicateGroup::Kind tab() const { return m_tab; }
    void setTab(DuplicateGroup::Kind tab);

    // The texts the page shows, from the finder's state.
    QString subtitle() const;
    QString progressText() const;
    QString footerSummary() const;
    QString warningText() const;
    QString trashTitle() const;
    QString trashMessage() const;
    QString scanButtonTitle() const;

    // Starts a scan over the library's scan set (the Scan button).
    void startScan();
    // Opens the confirmation; its "Move to Trash" runs trash().
    void confirmTrash();
    // Moves the files to the Trash and shows the result as a toast.
    void trash();
    // The toast's text and symbol for a move's outcome.
    static std::pair<QString, QString> trashOutcomeToast(const DuplicateFinder::TrashOutcome& r);

    // Parts, for tests.
    QAbstractButton* scanButton() const;
    QAbstractButton* cancelButton() const;
    QCheckBox* similarCheck() const { return m_similarCheck; }
    QSlider* thresholdSlider() const { return m_slider; }
    QWidget* toolsRow() const { return m_tools; }
    QWidget* footer() const { return m_footer; }
    QStackedWidget* content() const { return m_content; }
    EmptyStateView* noScanView() const { return m_noScan; }
    EmptyStateView* nothingFoundView() const { return m_nothingFound; }
    QWidget* listView() const { return m_listHost; }
    QToolButton* autoSelectButton() const { return m_autoSelect; }
    QMessageBox* confirmation() const { return m_confirm; }

    static int sliderValue(double threshold);
    static double thresholdOf(int sliderValue);

protected:
    void applyDesign() override;

private:
    void refresh();
    void rebuildList();

    PageContext m_context;
    DuplicateFinder& m_finder;
    DuplicateGroup::Kind m_tab = DuplicateGroup::Kind::exact;
    // Where each tab's list was scrolled to when the other was chosen.
    int m_scrolled[2] = {0, 0}; // by DuplicateGroup::Kind
    QMetaObject::Connection m_restoring;

    QWidget* m_header = nullptr;
    StyledIcon* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QCheckBox* m_similarCheck = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* progressView = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLabel = nullptr;
    QWidget* m_tools = nullptr;
    QToolButton* m_exactTab = nullptr;
    QToolButton* m_similarTab = nullptr;
    QWidget* m_sliderBlock = nullptr;
    QSlider* m_slider = nullptr;
    QToolButton* m_autoSelect = nullptr;
    QStackedWidget* m_content = nullptr;
    EmptyStateView* m_noScan = nullptr;
    EmptyStateView* m_nothingFound = nullptr;
    QScrollArea* m_listScroller = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_footerDivider = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_footerSummary = nullptr;
    QLabel* m_warning = nullptr;
    QMessageBox* m_confirm = nullptr;
};
