#pragma once

#include <QLayout>
#include <QList>

// A grid of adaptive columns: as many columns of at least `minimumWidth` as
// fit, each at most `maximumWidth` wide, `spacing` between columns and rows,
// the cells centred in their column. Rows are as tall as their tallest item.
class CardGridLayout : public QLayout {
public:
    CardGridLayout(double minimumWidth, double maximumWidth, QWidget* parent = nullptr);
    ~CardGridLayout() override;

    void setGridSpacing(int spacing);

    // How many columns fit in `width`, and how wide each is (a cell in it is
    // at most `maximumWidth`, centred).
    static int columnCount(double width, double minimumWidth, int spacing);
    static double columnWidth(double width, int columns, int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    // Lays the items out in `rect` (only measuring when `apply` is false) and
    // gives the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    double m_minimumWidth;
    double m_maximumWidth;
    int m_gridSpacing = 0;
};
