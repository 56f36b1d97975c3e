#pragma once

#include "core/model/FileItem.h"
#include "ui/widgets/ThemedWidget.h"

#include <QPoint>
#include <QString>

#include <optional>

class ElidingLabel;
class StyledIcon;
class ThumbnailView;

// One download in the tray's popover: thumbnail (with the source's badge when
// known), the name cut in the middle and the information line (source, size,
// date). A click opens the file, Alt-click shows it in the file manager; a
// drag carries the file's URL. The whole row takes clicks.
class MenuBarDownloadRow : public ThemedWidget {
    Q_OBJECT
public:
    // `sourceName` and `sourceSymbol`: the download's source, when known.
    MenuBarDownloadRow(const FileItem& item, const std::optional<QString>& sourceName, const QString& sourceSymbol,
                       QWidget* parent = nullptr);

    const FileItem& item() const { return m_item; }
    bool isHovering() const { return m_hovering; }
    // The information line's text.
    QString infoText() const;
    // The name as shown (cut in the middle on character boundaries to fit).
    QString shownName() const;

signals:
    // A click, and whether Alt was held (show in the file manager).
    void clicked(const FileItem& item, bool reveal);

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    FileItem m_item;
    std::optional<QString> m_sourceName;
    ThumbnailView* m_thumbnail;
    StyledIcon* m_badge = nullptr;
    ElidingLabel* m_name;
    ElidingLabel* m_info;
    bool m_hovering = false;
    std::optional<QPoint> m_pressAt;
};
