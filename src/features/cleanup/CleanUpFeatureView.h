#pragma once

#include "features/cleanup/CleanupTrashResult.h"
#include "ui/feature/CleanupSuggestion.h"
#include "ui/feature/PageContext.h"
#include "ui/widgets/ThemedWidget.h"

#include <QHash>
#include <QPointer>

#include <optional>

class CardGridLayout;
class CleanupCardView;
class CleanupResultBanner;
class CleanupReviewSheet;
class ProgressSpinner;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SmartCleanup;
class Workspace;

// The Clean Up page: the clean-up engine's cards in a grid with what they
// could reclaim, "Rescan", "Rules…" (the settings window) and, after a
// review, a banner with the outcome and "Show in Trash". The cards are
// computed when the page is first shown once the library has loaded, and
// again only on "Rescan". Nothing here moves a file: "Review…" opens the
// review sheet, which does.
class CleanUpFeatureView : public ThemedWidget {
    Q_OBJECT
public:
    using TrashResult = CleanupTrashResult;

    // The page over the library of `context` and the engine's cards; files are
    // shown and the Trash opened through `workspace`.
    CleanUpFeatureView(const PageContext& context, SmartCleanup& engine, Workspace& workspace,
                       QWidget* parent = nullptr);
    ~CleanUpFeatureView() override;

    // The page's colour in the sidebar (sRGB 0.92, 0.38, 0.62).
    static QColor cleanupTint();

    QString subtitle() const;
    // "Up to 1.2 GB could be reclaimed. …", or in words when the cards hold
    // nothing.
    static QString subtitle(const QList<CleanupSuggestion>& cards);
    // The sum of the sizes of every file on every card.
    qint64 pageTotal() const;

    // Opens the review sheet for a card ("Review…").
    void review(const CleanupSuggestion& card);
    // What the sheet reports: closes it and, for a move, shows the banner and a toast.
    void reviewDone(const std::optional<TrashResult>& result);
    // "Rescan".
    void rescan();

    const std::optional<QString>& reviewing() const { return m_reviewing; }
    const std::optional<TrashResult>& lastResult() const { return m_lastResult; }
    CleanupReviewSheet* sheet() const;
    CleanupResultBanner* banner() const { return resultBanner; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QPushButton* rescanButton() const { return m_rescan; }
    QPushButton* rulesButton() const { return m_rules; }
    ProgressSpinner* spinner() const { return m_spinner; }
    QWidget* placeholder() const { return m_placeholder; }
    // The page's scroller, which holds everything below the window's toolbar.
    QScrollArea* scrollArea() const { return m_scroll; }
    // The cards in engine order.
    QList<CleanupCardView*> cardViews() const;

    static QString toastMessage(const TrashResult& result);

protected:
    void applyDesign() override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Beside Rescan and Rules… the subtitle keeps to two lines; on a page too
    // narrow for that it goes under them, across the page.
    void placeSubtitle();
    void startTask();
    void refresh();
    void syncCards();
    void openRules();

    PageContext m_context;
    SmartCleanup& m_engine;
    Workspace& m_workspace;
    std::optional<QString> m_reviewing;
    std::optional<TrashResult> m_lastResult;
    QPointer<CleanupReviewSheet> m_sheet;

    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QGridLayout* m_header = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    ProgressSpinner* m_spinner = nullptr;
    QPushButton* m_rescan = nullptr;
    QPushButton* m_rules = nullptr;
    CleanupResultBanner* resultBanner = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderLabel = nullptr;
    QWidget* m_gridHost = nullptr;
    CardGridLayout* m_grid = nullptr;
    QList<CleanupCardView*> m_cards;
};
