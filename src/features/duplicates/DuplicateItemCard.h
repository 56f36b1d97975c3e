#pragma once

#include "core/model/FileItem.h"
#include "ui/widgets/ThemedWidget.h"

#include <functional>

class QGraphicsOpacityEffect;
class ElidingLabel;
class ThumbnailView;

// One file of a duplicate group: its thumbnail with the selection badge, name,
// size and date, and folder. A click marks or unmarks it, a double click
// previews it, and its menu does either or shows it in the file manager. It
// knows nothing of the finder: its group gives the state and the actions.
class DuplicateItemCard : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 130;
    static constexpr int thumbnailSide = 120;
    // The focus ring goes round the thumbnail, clear of it by this much; the
    // card keeps room for it above and before the thumbnail.
    static constexpr double ringGap = 1.5;
    static constexpr int ringRoom = 3;
    static constexpr double selectedOpacity = 0.65;

    DuplicateItemCard(const FileItem& item, bool isSelected, std::function<void()> toggle,
                      std::function<void()> preview, QWidget* parent = nullptr);

    const FileItem& item() const { return m_item; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);

    // The texts under the thumbnail.
    QString sizeAndDate() const;
    // The same without the time, shown when the card has no room for it.
    QString sizeAndDay() const;
    // The file's folder, the home folder written "~".
    QString folderText() const;
    static QString toggleTitle(bool isSelected);

    // The context menu's entries, in order.
    QStringList menuTitles() const;

protected:
    void applyDesign() override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    FileItem m_item;
    bool m_isSelected = false;
    // The release that ends a double click is not a click of its own.
    bool m_skipRelease = false;
    std::function<void()> m_toggle;
    std::function<void()> m_preview;
    ThumbnailView* m_thumbnail = nullptr;
    QWidget* m_overlay = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    ElidingLabel* m_name = nullptr;
    ElidingLabel* m_detail = nullptr;
    ElidingLabel* m_folder = nullptr;
};
