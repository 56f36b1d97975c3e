#pragma once

#include "core/library/LibraryCollection.h"
#include "core/model/FileCategory.h"
#include "ui/widgets/ThemedWidget.h"

#include <QHash>
#include <QList>
#include <QRectF>

// How the library's bytes split over the categories: one segment per storage
// category with any bytes, in category order, each as wide as its share of
// the whole (at least 3 pixels), on a track across the full width. The
// segment under the pointer names its category and size.
class StorageBar : public ThemedWidget {
    Q_OBJECT
public:
    struct Segment {
        FileCategory category;
        // The category's place among the storage categories: the fill ramp's index.
        int index;
        qint64 bytes;
        QRectF rect;
    };

    explicit StorageBar(QWidget* parent = nullptr);

    // Every category but screenshots (which the library's total leaves out), in order.
    static const QList<FileCategory>& storageCategories();
    // The segments over a track of `trackWidth`, for the given collections
    // and total (a total below 1 counts as 1). Segments may run past the track,
    // which clips them.
    static QList<Segment> segments(const QHash<FileCategory, LibraryCollection>& collections, qint64 totalBytes,
                                   double trackWidth, const DesignTokens& design);
    static double trackHeight(const DesignTokens& design);

    void setTotals(const QHash<FileCategory, LibraryCollection>& collections, qint64 totalBytes);
    QList<Segment> segments() const;
    // The tooltip of a segment: "Images: 1.2 GB".
    static QString segmentHelp(const Segment& s);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void designChanged() override;
    void paintEvent(QPaintEvent*) override;

private:
    QHash<FileCategory, LibraryCollection> m_collections;
    qint64 m_totalBytes = 0;
};
