#pragma once

#include "ui/feature/CleanupSuggestion.h"
#include "ui/widgets/ThemedCard.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class StyledIcon;
class ThumbnailView;

// One clean-up card on the Clean Up page: the card's symbol and the size of
// its files, its title and detail, the first five files as overlapping
// thumbnails, the file count and "Review…". A card without files is dimmed,
// cannot be reviewed and does not light up under the pointer.
class CleanupCardView : public ThemedCard {
    Q_OBJECT
public:
    static constexpr double iconSide = 36;
    static constexpr int previewCount = 5;
    static constexpr double stripHeight = 36;
    static constexpr double thumbnailSide = 34;
    // How far each thumbnail of the strip covers the one before it.
    static constexpr double previewOverlap = 8;
    static constexpr double emptyOpacity = 0.6;

    CleanupCardView(const CleanupSuggestion& card, std::function<void()> onReview, QWidget* parent = nullptr);

    const CleanupSuggestion& card() const { return m_card; }
    // A newer state of the same card: figures and thumbnails follow.
    void setCard(const CleanupSuggestion& card);

    // The colour of a card: one of seven named colours, picked by the sum of
    // the identifier's code points.
    static QColor tint(const QString& cardID);

    QString bytesText() const;
    QString countText() const;
    bool isHovering() const { return m_hovering; }
    bool isDimmed() const;

    QPushButton* reviewButton() const { return m_review; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    const QList<ThumbnailView*>& previews() const { return m_previews; }

protected:
    void applyDesign() override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void refresh();
    void syncPreviews();
    void setHovering(bool hovering);

    CleanupSuggestion m_card;
    std::function<void()> m_onReview;
    bool m_hovering = false;

    StyledIcon* m_icon = nullptr;
    QLabel* m_bytes = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_strip = nullptr;
    QList<QWidget*> m_rings;
    QList<ThumbnailView*> m_previews;
    QLabel* m_count = nullptr;
    QPushButton* m_review = nullptr;
};
