// The UI kit's building blocks of collection pages, offscreen: the storage
// bar's segments, the collection header, secondary texts that follow the
// palette, and the wrapping row of chips and suggestions.
#include "core/library/LibraryCollection.h"
#include "core/model/FileCategory.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokens.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/CollectionHeader.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/FileRow.h"
#include "ui/widgets/StorageBar.h"
#include "ui/widgets/WrappingRow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
using Collections = QHash<FileCategory, LibraryCollection>;

// Leaves the file list and count at their defaults, because the segment rows below vary only the
// byte totals.
LibraryCollection bytesOf(qint64 bytes)
{
    LibraryCollection c;
    c.totalBytes = bytes;
    c.isLoaded = true;
    return c;
}
} // namespace

// Has to stay at global scope, outside the unnamed namespace, because the macro specialises a Qt
// template. Registering the type lets addColumn and QFETCH carry it.
Q_DECLARE_METATYPE(Collections)
using Sizes = QList<QSize>;
using Rows = QList<QList<int>>;

// QtTest runs each private slot as a test. A slot ending in _data is not a test itself: it runs
// first and fills the table, and its namesake then runs once per row.
class tst_PageWidgets : public QObject {
    Q_OBJECT

private slots:
    void storageSegments_data();
    void storageSegments();
    void headerWithoutSubtitleShowsTheTitleAlone();
    void secondaryTextFollowsThePalette_data();
    void secondaryTextFollowsThePalette();
    void flowLayoutBreaksRows_data();
    void flowLayoutBreaksRows();
    void flowLayoutPlacesRows_data();
    void flowLayoutPlacesRows();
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
    // Unlike the row above, the category is present but holds zero bytes, so a zero share meets a
    // zero total.
    QTest::newRow("all empty") << Collections{{FileCategory::images, bytesOf(0)}} << qint64(0) << VisualStyle::playful
                               << QList<int>{} << QList<QRectF>{};
    // An empty category keeps its place in the fill ramp.
    const Collections shares{
        {FileCategory::images, bytesOf(100)}, {FileCategory::videos, bytesOf(0)}, {FileCategory::music, bytesOf(300)}};
    // At 400 wide, images get 100/400 of it, which is 100. Music starts after a gap of 2, at 102,
    // and gets 300. The gap is not taken out of the widths, so the last segment ends at 402.
    // Videos leave neither a segment nor a gap, yet music keeps index 2.
    QTest::newRow("shares, colour") << shares << qint64(400) << VisualStyle::playful << QList<int>{0, 2}
                                    << QList<QRectF>{QRectF(0, 0, 100, 12), QRectF(102, 0, 300, 12)};
    // The same shares in the other style: the gap is 1 and the height 6, so music starts at 101.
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
    // The expected rectangles in the table are worked out for this width of 400. A share of 1 in
    // 1000 would be 0.4 wide and is raised to 3, while its neighbour keeps its full 399.6.
    const auto segments = StorageBar::segments(collections, total, 400, DesignTokens::forStyle(style));
    // Must come before the loop: a failed QCOMPARE leaves the function, so the loop cannot index
    // past the end of the expected lists.
    QCOMPARE(segments.size(), indices.size());
    for (qsizetype i = 0; i < segments.size(); ++i) {
        QCOMPARE(segments[i].index, indices[i]);
        // QRectF compares approximately, so a computed width such as 399.6 need not match to the
        // last bit.
        QCOMPARE(segments[i].rect, rects[i]);
    }
    // QCOMPARE wants both sides of one type, hence the cast from the container's size type.
    QCOMPARE(int(StorageBar::storageCategories().size()), 7);
    QVERIFY(!StorageBar::storageCategories().contains(FileCategory::screenshots));
}

void tst_PageWidgets::headerWithoutSubtitleShowsTheTitleAlone()
{
    // The markup in the title is deliberate: a label left to detect its format would show it in
    // bold instead of as typed.
    CollectionHeader header(QStringLiteral("<b>Title</b>"), QStringLiteral("photo"), Qt::red, QString());
    // Shown first, because a child of a hidden window is never visible and the next check would
    // then pass for any header.
    header.show();
    QVERIFY(!header.subtitleLabel()->isVisible());
    QCOMPARE(header.titleLabel()->textFormat(), Qt::PlainText);
    header.setSubtitle(QStringLiteral("3 files"));
    QVERIFY(header.subtitleLabel()->isVisible());
}

void tst_PageWidgets::secondaryTextFollowsThePalette_data()
{
    // The value picks the branch that builds the widget; a string other than "header" or "row"
    // ends up at the empty state.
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
    // The widgets below are made without a parent. Adding them to this layout makes them children
    // of the window, which passes its palette on and deletes them at the end.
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
        // The line is found by its text. If no label matches, the pointer stays null and the check
        // after the branches ends the test.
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

    // No event loop runs between this change and the comparison, so the text has to be recoloured
    // within the call itself.
    window.setPalette(Theme::darkPalette());
    QCOMPARE(secondary->palette().color(QPalette::WindowText), DesignColors::secondary(Theme::darkPalette()));
}

void tst_PageWidgets::flowLayoutBreaksRows_data()
{
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<int>("width");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QSize>("size");
    const int h = 20;
    // Without items there is still one row, an empty one, and it takes no space.
    QTest::newRow("nothing") << Sizes{} << 100 << Rows{{}} << QSize(0, 0);
    QTest::newRow("no width: one row") << Sizes{{50, h}, {60, h}, {70, h}} << -1 << Rows{{0, 1, 2}}
                                       << QSize(50 + 60 + 70 + 2 * 8, h);
    // 50 + 8 + 42 is exactly 100: a row may fill the width to the last pixel.
    QTest::newRow("fits exactly") << Sizes{{50, h}, {42, h}} << 100 << Rows{{0, 1}} << QSize(100, h);
    // 50 + 8 + 43 is 101, so the second item moves down. The height is 20 + 8 + 20 = 48.
    QTest::newRow("one too many") << Sizes{{50, h}, {43, h}} << 100 << Rows{{0}, {1}} << QSize(50, 2 * h + 8);
    // The first row is 60 + 8 + 30 = 98 wide, the widest of the three, and 30 high after its
    // tallest item. The next two would need 60 + 8 + 90 = 158 together, so each gets its own row.
    QTest::newRow("three rows, tallest counts")
        << Sizes{{60, h}, {30, 30}, {60, h}, {90, h}} << 100 << Rows{{0, 1}, {2}, {3}} << QSize(98, 30 + h + h + 2 * 8);
    // Wider than the space: alone, unshrunk; the reported width stays within the space.
    QTest::newRow("too wide alone") << Sizes{{30, h}, {150, h}, {30, h}} << 100 << Rows{{0}, {1}, {2}}
                                    << QSize(100, 3 * h + 2 * 8);
}

void tst_PageWidgets::flowLayoutBreaksRows()
{
    QFETCH(Sizes, sizes);
    QFETCH(int, width);
    QFETCH(Rows, rows);
    QFETCH(QSize, size);
    Rows got;
    for (const WrappingRow::Row& row : WrappingRow::rows(sizes, width, 8)) {
        // Added before the row's items are read, so that an empty row is counted too.
        got.append(QList<int>{});
        for (const WrappingRow::Placed& p : row) {
            got.last().append(p.index);
            QCOMPARE(p.size, sizes.at(p.index));
        }
    }
    QCOMPARE(got, rows);
    QCOMPARE(WrappingRow::size(sizes, width, 8), size);
}

void tst_PageWidgets::flowLayoutPlacesRows_data()
{
    QTest::addColumn<Qt::Alignment>("alignment");
    // Wrapped in Qt::Alignment because a bare flag is a different type from the column's, and
    // QtTest rejects such a value.
    QTest::newRow("from the left (Home's chips)") << Qt::Alignment(Qt::AlignLeft);
    QTest::newRow("centred (suggestions)") << Qt::Alignment(Qt::AlignHCenter);
}

// Rows start at the left edge or are centred; every item keeps its ideal
// size, centred on its row's height (a short mark beside buttons).
void tst_PageWidgets::flowLayoutPlacesRows()
{
    QFETCH(Qt::Alignment, alignment);
    QWidget host;
    auto* layout = new WrappingRow(&host);
    layout->setSpacing(8);
    layout->setRowAlignment(alignment);
    auto* mark = new QWidget(&host);
    mark->setFixedSize(12, 6);
    layout->addWidget(mark);
    QList<QPushButton*> buttons;
    for (const char* text : {"One", "Two", "A much longer label", "Four"}) {
        buttons << new QPushButton(QString::fromLatin1(text), &host);
        layout->addWidget(buttons.last());
    }
    // Button sizes depend on the style and font, so the expected positions are built from the size
    // hints rather than fixed numbers.
    const QSize a = buttons[0]->sizeHint(), b = buttons[1]->sizeHint(), c = buttons[2]->sizeHint(),
                d = buttons[3]->sizeHint();
    // The vertical centring shows only if the mark is shorter than the buttons; the first row's
    // height below also relies on this.
    QVERIFY(a.height() > mark->height());
    // One pixel too narrow for the mark and three buttons, so the long label starts the second
    // row. With widths of 80, 80 and 150 this gives 345.
    const int width = 12 + 8 + a.width() + 8 + b.width() + 8 + c.width() - 1;
    layout->setGeometry(QRect(0, 0, width, 400));

    const bool centred = alignment & Qt::AlignHCenter;
    const int firstRow = 12 + 8 + a.width() + 8 + b.width();
    // Whole-number division drops the half pixel: with the widths above, the row is 188 wide and
    // starts at (345 - 188) / 2 = 78.
    const int firstX = centred ? (width - firstRow) / 2 : 0;
    const int firstHeight = std::max(a.height(), b.height());
    QCOMPARE(mark->geometry(), QRect(QPoint(firstX, (firstHeight - 6) / 2), QSize(12, 6)));
    QCOMPARE(buttons[0]->geometry(), QRect(QPoint(firstX + 12 + 8, (firstHeight - a.height()) / 2), a));
    QCOMPARE(buttons[1]->geometry().left(), firstX + 12 + 8 + a.width() + 8);
    const int secondRow = c.width() + 8 + d.width();
    const int secondHeight = std::max(c.height(), d.height());
    QCOMPARE(
        buttons[2]->geometry(),
        QRect(QPoint(centred ? (width - secondRow) / 2 : 0, firstHeight + 8 + (secondHeight - c.height()) / 2), c));
    // QRect::right() is the last pixel inside the rectangle, so 1 is added before the gap.
    QCOMPARE(buttons[3]->geometry().left(), buttons[2]->geometry().right() + 1 + 8);
    // The height is what the two rows need, not the 400 given to setGeometry.
    QCOMPARE(layout->heightForWidth(width), firstHeight + 8 + secondHeight);
}

// Supplies main() with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_PageWidgets)
#include "tst_pagewidgets.moc"
