// The UI kit's building blocks of collection pages, offscreen: the storage
// bar's segments, the collection header, and secondary texts that follow the
// palette.
#include "core/library/LibraryCollection.h"
#include "core/model/FileCategory.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokens.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/CollectionHeader.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/FileRow.h"
#include "ui/widgets/StorageBar.h"

#include <QLabel>
#include <QVBoxLayout>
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
    void secondaryTextFollowsThePalette_data();
    void secondaryTextFollowsThePalette();
};

void tst_PageWidgets::storageSegments_data()
{
    QTest::addColumn<Collections>("collections");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<VisualStyle>("style");
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<QList<QRectF>>("rects");

    // Nothing at all: the track alone, and no division by zero.
    QTest::newRow("empty library") << Collections{} << qint64(0) << VisualStyle::playful << QList<int>{}
                                   << QList<QRectF>{};
    QTest::newRow("all empty") << Collections{{FileCategory::images, bytesOf(0)}} << qint64(0) << VisualStyle::playful
                               << QList<int>{} << QList<QRectF>{};
    // An empty category keeps its place in the fill ramp.
    const Collections shares{
        {FileCategory::images, bytesOf(100)}, {FileCategory::videos, bytesOf(0)}, {FileCategory::music, bytesOf(300)}};
    QTest::newRow("shares, colour") << shares << qint64(400) << VisualStyle::playful << QList<int>{0, 2}
                                    << QList<QRectF>{QRectF(0, 0, 100, 12), QRectF(102, 0, 300, 12)};
    QTest::newRow("shares, monochrome") << shares << qint64(400) << VisualStyle::minimal << QList<int>{0, 2}
                                        << QList<QRectF>{QRectF(0, 0, 100, 6), QRectF(101, 0, 300, 6)};
    // A tiny share still shows, 3 pixels wide.
    QTest::newRow("tiny share") << Collections{{FileCategory::images, bytesOf(1)},
                                               {FileCategory::documents, bytesOf(999)}}
                                << qint64(1000) << VisualStyle::playful << QList<int>{0, 3}
                                << QList<QRectF>{QRectF(0, 0, 3, 12), QRectF(5, 0, 399.6, 12)};
    // Screenshots never get a segment; installers are the seventh.
    QTest::newRow("screenshots") << Collections{{FileCategory::screenshots, bytesOf(500)},
                                                {FileCategory::installers, bytesOf(200)}}
                                 << qint64(200) << VisualStyle::playful << QList<int>{6}
                                 << QList<QRectF>{QRectF(0, 0, 400, 12)};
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

void tst_PageWidgets::secondaryTextFollowsThePalette_data()
{
    QTest::addColumn<QString>("widget");
    QTest::newRow("collection header's summary") << "header";
    QTest::newRow("empty row's line") << "row";
    QTest::newRow("empty state's message") << "empty";
}

// A light window turned dark: the secondary text is the dark palette's, not
// the one it was made with.
void tst_PageWidgets::secondaryTextFollowsThePalette()
{
    QFETCH(QString, widget);
    QWidget window;
    window.setPalette(Theme::lightPalette());
    auto* layout = new QVBoxLayout(&window);
    QLabel* secondary = nullptr;
    if (widget == "header") {
        auto* header =
            new CollectionHeader(QStringLiteral("Images"), QStringLiteral("photo"), Qt::red, QStringLiteral("3 files"));
        layout->addWidget(header);
        secondary = header->subtitleLabel();
    } else if (widget == "row") {
        auto* row = new FileRow(QStringLiteral("Recent files"), false);
        layout->addWidget(row);
        for (QLabel* l : row->findChildren<QLabel*>())
            if (l->text() == row->emptyText())
                secondary = l;
    } else {
        auto* empty = new EmptyStateView(QStringLiteral("tray"), QStringLiteral("Nothing here"),
                                         QStringLiteral("Files appear here."));
        layout->addWidget(empty);
        secondary = empty->messageLabel();
    }
    QVERIFY(secondary);
    window.show();
    QCOMPARE(secondary->palette().color(QPalette::WindowText), DesignColors::secondary(Theme::lightPalette()));

    window.setPalette(Theme::darkPalette());
    QCOMPARE(secondary->palette().color(QPalette::WindowText), DesignColors::secondary(Theme::darkPalette()));
}

QTEST_MAIN(tst_PageWidgets)
#include "tst_pagewidgets.moc"
