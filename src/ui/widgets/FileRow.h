#pragma once

#include "core/model/FileItem.h"
#include "ui/widgets/ThemedWidget.h"

#include <QHash>
#include <QList>
#include <QPoint>

class QHBoxLayout;
class QLabel;
class QPushButton;
class SidewaysScrollArea;
class QStackedWidget;
class RecentTile;
class RovingFocus;

// One row of files on the Home page: a title (with "Show all" when the row
// leads somewhere), then the files as tiles in a horizontal strip, or a line
// saying that they are loading or that there are none. The tiles are one
// stop of the Tab chain; the arrow keys move along the row, Home and End go
// to its ends.
class FileRow : public ThemedWidget {
    Q_OBJECT
public:
    FileRow(const QString& title, bool hasDestination, QWidget* parent = nullptr);

    // The files to show, in order; while the list is empty, `loading` picks
    // "Loading…" over "Nothing yet". Tiles of files that stay are kept.
    void setItems(const QList<FileItem>& items, bool loading);

    QString emptyText() const;
    bool showsTiles() const;
    // The tiles, in order.
    QList<RecentTile*> tiles() const { return m_order; }
    QPushButton* showAllButton() const { return m_showAll; }

signals:
    void showAll();
    void tileClicked(const FileItem& item);
    void tileDoubleClicked(const FileItem& item);
    void tileContextMenuRequested(const FileItem& item, const QPoint& globalPos);

protected:
    void applyDesign() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void orderTabStops();

    QLabel* m_title;
    QPushButton* m_showAll = nullptr;
    QStackedWidget* m_stack;
    QLabel* m_empty;
    SidewaysScrollArea* m_scroll;
    QWidget* m_strip;
    QHBoxLayout* m_stripLayout;
    QHash<QString, RecentTile*> m_tiles;
    QList<RecentTile*> m_order;
    RovingFocus* m_tileKeys = nullptr;
};
