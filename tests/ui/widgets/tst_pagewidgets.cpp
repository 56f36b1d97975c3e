// The UI kit's building blocks of collection pages, offscreen: the storage
// bar's segments and the collection header.
#include "core/library/LibraryCollection.h"
#include "core/model/FileCategory.h"
#include "ui/theme/DesignTokens.h"
#include "ui/widgets/CollectionHeader.h"
#include "ui/widgets/StorageBar.h"

#include <QLabel>
#include <QtTest>

namespace {
using Collections = QHash<FileCategory, LibraryCollection>;

LibraryCollection bytesOf(qint64 bytes)
{
    LibraryCollection c;
    c.totalBytes = bytes;
    c.isLoaded = true;
    return c;
}
} // namespace

Q_DECLARE_METATYPE(Collections)

class tst_PageWidgets : public QObject {
    Q_OBJECT

private slots:
    void storageSegments_data();
    void storageSegments();
    void headerWithoutSubtitleShowsTheTitleAlone();
};

void tst_PageWidgets::storageSegments_data()
{
    QTest::addColumn<Collections>("collections");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<VisualStyle>("style");
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<QList<QRectF>>("rects");

    // Nothing at all: the track alone, and no division by zero.
    QTest::newRow("empty library") << Collections{} << qint64(0) << VisualStyle::playful << QList<int>{} << QList<QRectF>{};
    QTest::newRow("all empty") << Collections{{FileCategory::images, bytesOf(0)}} << qint64(0) << VisualStyle::playful
                               << QList<int>{} << QList<QRectF>{};
    // An empty category keeps its place in the fill ramp.
    const Collections shares{{FileCategory::images, bytesOf(100)},
                             {FileCategory::videos, bytesOf(0)},
                             {FileCategory::music, bytesOf(300)}};
    QTest::newRow("shares, colour") << shares << qint64(400) << VisualStyle::playful << QList<int>{0, 2}
                                    << QList<QRectF>{QRectF(0, 0, 100, 12), QRectF(102, 0, 300, 12)};
    QTest::newRow("shares, monochrome") << shares << qint64(400) << VisualStyle::minimal << QList<int>{0, 2}
                                        << QList<QRectF>{QRectF(0, 0, 100, 6), QRectF(101, 0, 300, 6)};
    // A tiny share still shows, 3 pixels wide.
    QTest::newRow("tiny share")
        << Collections{{FileCategory::images, bytesOf(1)}, {FileCategory::documents, bytesOf(999)}} << qint64(1000)
        << VisualStyle::playful << QList<int>{0, 3} << QList<QRectF>{QRectF(0, 0, 3, 12), QRectF(5, 0, 399.6, 12)};
    // Screenshots never get a segment; installers are the seventh.
    QTest::newRow("screenshots")
        << Collections{{FileCategory::screenshots, bytesOf(500)}, {FileCategory::installers, bytesOf(200)}}
        << qint64(200) << VisualStyle::playful << QList<int>{6} << QList<QRectF>{QRectF(0, 0, 400, 12)};
}

void tst_PageWidgets::storageSegments()
{
    QFETCH(Collections, collections);
    QFETCH(qint64, total);
    QFETCH(VisualStyle, style);
    QFETCH(QList<int>, indices);
    QFETCH(QList<QRectF>, rects);
    const auto segments = StorageBar::segments(collections, total, 400, DesignTokens::forStyle(style));
    QCOMPARE(segments.size(), indices.size());
    for (qsizetype i = 0; i < segments.size(); ++i) {
        QCOMPARE(segments[i].index, indices[i]);
        QCOMPARE(segments[i].rect, rects[i]);
    }
    QCOMPARE(int(StorageBar::storageCategories().size()), 7);
    QVERIFY(!StorageBar::storageCategories().contains(FileCategory::screenshots));
}

void tst_PageWidgets::headerWithoutSubtitleShowsTheTitleAlone()
{
    CollectionHeader header(QStringLiteral("<b>Title</b>"), QStringLiteral("photo"), Qt::red, QString());
    header.show();
    QVERIFY(!header.subtitleLabel()->isVisible());
    QCOMPARE(header.titleLabel()->textFormat(), Qt::PlainText);
    header.setSubtitle(QStringLiteral("3 files"));
    QVERIFY(header.subtitleLabel()->isVisible());
}

QTEST_MAIN(tst_PageWidgets)
#include "tst_pagewidgets.moc"
