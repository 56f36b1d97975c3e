#pragma once

#include "ui/feature/DuplicateGroup.h"
#include "ui/widgets/ThemedCard.h"

#include <QList>

class DuplicateFinder;
class DuplicateItemCard;
class QLabel;

// One duplicate group on the Duplicates page: a card tinted by its kind with a
// heading (what the group is, what removing its copies frees) above a strip of
// file cards, which show and change the finder's selection.
class DuplicateGroupView : public ThemedCard {
    Q_OBJECT
public:
    static constexpr int cardSpacing = 12;

    DuplicateGroupView(const DuplicateGroup& group, DuplicateFinder& finder, QWidget* parent = nullptr);

    const DuplicateGroup& group() const { return m_group; }
    // "3 copies · a.pdf", or "4 similar photos".
    QString title() const;
    // What a screen reader hears for the group: "3 copies of a.pdf, 2.4 MB
    // each", or "4 look-alike photos, like IMG_4103.jpg".
    QString spokenTitle() const;
    // "20.0 MB reclaimable", or "up to 2.0 MB".
    QString amount() const;
    const QList<DuplicateItemCard*>& cards() const { return m_cards; }
    static QColor tintOf(DuplicateGroup::Kind kind);

protected:
    void applyDesign() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitTitle();
    void syncSelection();

    DuplicateGroup m_group;
    DuplicateFinder& m_finder;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_amount = nullptr;
    QList<DuplicateItemCard*> m_cards;
};
