#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/services/QuickLookController.h"
#include "core/services/ThumbnailService.h"
#include "platform/quicklook/PreviewPanel.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "support/Contrast.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/UrlSink.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileGridView.h"
#include "ui/browser/FileItemDelegate.h"
#include "ui/browser/FileListModel.h"
#include "ui/browser/FileListView.h"
#include "ui/theme/DesignTokens.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/ThumbnailView.h"

#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

const QDateTime kBase = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// A file with a name, a size and a date added `days` after the base (and a
// modification date that says otherwise).
FileItem file(const QString& name, qint64 size = 1, int days = 0, const QString& folder = QStringLiteral("/nowhere"))
{
    FileItem item = FileItem::fromPath(folder + QLatin1Char('/') + name);
    item.size = size;
    item.dateAdded = kBase.addDays(days);
    item.modified = kBase.addDays(-days - 100);
    item.categories = FileCategorySet{FileCategory::documents};
    return item;
}

// Ten files a0 … a9, a0 newest; displayed newest first.
QList<FileItem> tenFiles()
{
    QList<FileItem> out;
    for (int i = 0; i < 10; ++i)
        out << file(QStringLiteral("a%1.txt").arg(i), 100 + i, 10 - i);
    return out;
}

// Answers each request at once with a picture of `color`.
class ColourGenerator : public ThumbnailGenerator {
public:
    ColourGenerator() : ThumbnailGenerator(QStringList{}) {}
    QColor color = Qt::red;

    QCoro::Task<std::optional<Representation>> generateBestRepresentation(Request r) override
    {
        QImage img(r.pixelBox(), QImage::Format_ARGB32);
        img.fill(color);
        co_return Representation{img, RepresentationType::thumbnail, FileStamp::of(r.path)};
    }
};

QStringList names(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& i : items)
        out << i.name;
    return out;
}

QStringList modelNames(const FileListModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, FileListModel::nameColumn).data().toString();
    return out;
}

} // namespace

// The file browser: its model, order, selection, keys and vanished files.
class tst_FileBrowser : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<FileBrowserView> m_browser;

    QStringList selectedNames() const
    {
        QStringList out = names(m_browser->selectedItems());
        return out;
    }

    void closePreview()
    {
        if (PreviewPanel::sharedPreviewPanelExists() && PreviewPanel::shared()->isVisible())
            PreviewPanel::shared()->orderOut();
    }

private slots:
    void init()
    {
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        m_state = std::make_unique<AppState>(*m_defaults);
        m_browser = std::make_unique<FileBrowserView>(m_state->browser(), tenFiles(), QStringLiteral("No images found"),
                                                      QStringLiteral("photo.on.rectangle.angled"),
                                                      QStringLiteral("Add more folders."), false);
        m_browser->resize(900, 600);
        m_browser->show();
        QVERIFY(TestSupport::windowExposed(m_browser.get()));
    }

    void cleanup()
    {
        closePreview();
        m_browser.reset();
        m_state.reset();
    }

    // A file rewritten on disk: its row, drawn from the cache, is told once
    // the file is found changed (off the window thread), and drawing it again
    // asks for the fresh picture.
    void aChangedFileIsDrawnWithAFreshPicture()
    {
        const StaticHook<std::chrono::milliseconds>::Override examinedEachTime(ThumbnailService::recheckAfter,
                                                                               std::chrono::milliseconds(0));
        QTemporaryDir dir;
        const QString path = TestSupport::writeFile(dir.filePath(QStringLiteral("photo.png")), "one");
        ColourGenerator generator;
        ThumbnailService service(generator);
        FileListModel model(service);
        model.setItems({FileItem::fromPath(path)}, SortKey::date, false);
        const double side = FileItemDelegate::rowThumbnailSide;
        const auto colour = [&] {
            const std::optional<QImage> image = model.cachedThumbnail(0, side);
            return image ? image->pixelColor(0, 0) : QColor();
        };
        model.requestThumbnail(0, side);
        QTRY_COMPARE_WITH_TIMEOUT(colour(), QColor(Qt::red), TestSupport::kDeadlineMs);

        TestSupport::writeFile(path, "two!");
        generator.color = Qt::blue;
        QSignalSpy drawAgain(&model, &QAbstractItemModel::dataChanged);
        // Drawn as held while the file is examined.
        QCOMPARE(colour(), QColor(Qt::red));
        const QString key = ThumbnailService::key(QUrl::fromLocalFile(path), QSizeF(48, 48));
        QTRY_VERIFY_WITH_TIMEOUT(!service.cache().contains(key), TestSupport::kDeadlineMs);
        QCOMPARE(drawAgain.size(), 1);
        QCOMPARE(drawAgain.first().at(0).toModelIndex().row(), 0);
        QVERIFY(drawAgain.first().at(2).value<QList<int>>().contains(Qt::DecorationRole));
        QVERIFY(!model.cachedThumbnail(0, side));
        model.requestThumbnail(0, side);
        QTRY_COMPARE_WITH_TIMEOUT(colour(), QColor(Qt::blue), TestSupport::kDeadlineMs);
    }

    // The model stays consistent through every kind of list change, and small
    // changes are told in runs, never as a reset.
    void modelChangesInRuns()
    {
        FileListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        QList<FileItem> items = tenFiles();
        model.setItems(items, SortKey::date, false);
        QCOMPARE(modelNames(model), names(SortKey(SortKey::date).sorted(items, false)));
        const QPersistentModelIndex a5 = model.index(model.rowOf(QStringLiteral("/nowhere/a5.txt")), 0);

        // Two new files (one at the top, one in the middle) and one gone.
        items.removeAt(7);
        items << file(QStringLiteral("new-top.txt"), 1, 50) << file(QStringLiteral("new-mid.txt"), 1, 5);
        inserted.clear();
        removed.clear();
        model.setItems(items, SortKey::date, false);
        QCOMPARE(modelNames(model), names(SortKey(SortKey::date).sorted(items, false)));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(a5.data().toString(), QStringLiteral("a5.txt"));

        // A file grows: its row says so, nothing moves.
        items[0].size = 99999;
        changed.clear();
        inserted.clear();
        model.setItems(items, SortKey::date, false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(inserted.count(), 0);

        // Another order: one layout change; the persistent row follows its file.
        model.setSort(SortKey::name, true);
        QCOMPARE(modelNames(model), names(SortKey(SortKey::name).sorted(items, true)));
        QCOMPARE(a5.data().toString(), QStringLiteral("a5.txt"));
        QCOMPARE(model.rowOf(QStringLiteral("/nowhere/a5.txt")), a5.row());

        // A new order and new files together; a path listed twice shows once.
        items << items.first() << file(QStringLiteral("zz.txt"));
        model.setItems(items, SortKey::size, false);
        QCOMPARE(model.rowCount(), items.size() - 1);
        QCOMPARE(a5.data().toString(), QStringLiteral("a5.txt"));
        QCOMPARE(resets.count(), 0);

        // Everything goes, then comes back.
        model.setItems({}, SortKey::size, false);
        QCOMPARE(model.rowCount(), 0);
        model.setItems(items, SortKey::size, false);
        QCOMPARE(model.rowCount(), items.size() - 1);

        // A change too scattered for runs resets.
        QList<FileItem> many;
        for (int i = 0; i < 3000; ++i)
            many << file(QStringLiteral("m%1").arg(i), 1, i);
        model.setItems(many, SortKey::date, false);
        QList<FileItem> everyOther;
        for (int i = 0; i < many.size(); i += 2)
            everyOther << many[i];
        model.setItems(everyOther, SortKey::date, false);
        QCOMPARE(model.rowCount(), 1500);
        QCOMPARE(modelNames(model), names(SortKey(SortKey::date).sorted(everyOther, false)));
    }

    void displayOrder_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        // b: newest and smallest; "File 10" after "file 9" by name.
        QTest::newRow("date, newest first")
            << "date" << false << QStringList{"b.png", "file 9.txt", "File 10.PDF", "a.zip"};
        QTest::newRow("date, oldest first")
            << "date" << true << QStringList{"a.zip", "File 10.PDF", "file 9.txt", "b.png"};
        QTest::newRow("name A to Z") << "name" << true << QStringList{"a.zip", "b.png", "file 9.txt", "File 10.PDF"};
        QTest::newRow("name Z to A") << "name" << false << QStringList{"File 10.PDF", "file 9.txt", "b.png", "a.zip"};
        QTest::newRow("size, largest first")
            << "size" << false << QStringList{"a.zip", "File 10.PDF", "file 9.txt", "b.png"};
        QTest::newRow("kind A to Z") << "kind" << true << QStringList{"File 10.PDF", "b.png", "file 9.txt", "a.zip"};
        // Modified the other way round from added (the fixture says so).
        QTest::newRow("modified, newest first")
            << "modified" << false << QStringList{"a.zip", "File 10.PDF", "file 9.txt", "b.png"};
        QTest::newRow("modified, oldest first")
            << "modified" << true << QStringList{"b.png", "file 9.txt", "File 10.PDF", "a.zip"};
    }
    void displayOrder()
    {
        QFETCH(QString, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        const QList<FileItem> items{file("file 9.txt", 20, 2), file("a.zip", 40, 0), file("b.png", 10, 3),
                                    file("File 10.PDF", 30, 1)};
        m_state->setSortKey(*SortKey::fromRawValue(key));
        m_state->setSortAscending(ascending);
        m_browser->setItems(items);
        QCOMPARE(names(m_browser->displayedItems()), expected);
        // Changing the order afterwards re-sorts at once.
        m_state->setSortAscending(!ascending);
        QCOMPARE(names(m_browser->displayedItems()),
                 names(SortKey(*SortKey::fromRawValue(key)).sorted(items, !ascending)));
    }

    // The table shows the date added (the date the order uses) and the date
    // modified, each under its name, and the folder with "~" for home.
    void tableColumns()
    {
        FileListModel model;
        const FileItem inHome = file(QStringLiteral("a.txt"), 2048, 1, QDir::homePath());
        const FileItem outside = file(QStringLiteral("b.txt"), 1, 0, QStringLiteral("/srv/share"));
        model.setItems({inHome, outside}, SortKey::date, false);
        QStringList headers;
        for (int c = 0; c < model.columnCount(); ++c)
            headers << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Name", "Kind", "Size", "Date Added", "Date Modified", "Folder"}));
        QCOMPARE(model.index(0, FileListModel::dateAddedColumn).data().toString(), Fmt::date(inHome.dateAdded));
        QCOMPARE(model.index(0, FileListModel::dateModifiedColumn).data().toString(), Fmt::date(inHome.modified));
        QVERIFY(Fmt::date(inHome.dateAdded) != Fmt::date(inHome.modified));
        QCOMPARE(model.index(0, FileListModel::folderColumn).data().toString(), QStringLiteral("~"));
        QCOMPARE(model.index(1, FileListModel::folderColumn).data().toString(), QStringLiteral("/srv/share"));
        QCOMPARE(model.index(0, FileListModel::sizeColumn).data().toString(), Fmt::bytes(2048));
        QCOMPARE(model.index(0, 0).data(FileListModel::MetadataRole).toString(),
                 Fmt::bytes(2048) + QStringLiteral(" \u00b7 Added ") + Fmt::relativeDate(inHome.effectiveDate()));
        // A folder has no size of its own: its size cell is empty and its grid line
        // gives only the date.
        FileItem folder = file(QStringLiteral("Photos"), 0, 2);
        folder.contentType = QStringLiteral("public.folder");
        FileListModel folders;
        folders.setItems({folder}, SortKey::date, false);
        QCOMPARE(folders.index(0, FileListModel::sizeColumn).data().toString(), QString());
        QCOMPARE(folders.index(0, 0).data(FileListModel::MetadataRole).toString(),
                 QStringLiteral("Added ") + Fmt::relativeDate(folder.effectiveDate()));
        // Dragging gives file URLs.
        std::unique_ptr<QMimeData> mime(model.mimeData({model.index(1, 0), model.index(0, 3), model.index(0, 0)}));
        QCOMPARE(mime->urls(), (QList<QUrl>{inHome.url(), outside.url()}));
    }

    // The list's columns: a header click sorts by its column (the folder's
    // does nothing) and shows the order; the columns fit the width without a
    // sideways scroll bar, the least needed stepping aside when narrow; the
    // dates are never cut; a width the user gives a column stays.
    void listColumns()
    {
        m_state->setViewMode(ViewMode::list);
        FileListView* table = m_browser->listView();
        QHeaderView* header = table->header();
        auto clickHeader = [&](int column) {
            const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        };
        auto shownOrder = [&] { return names(m_browser->displayedItems()); };
        QCOMPARE(m_state->sortKey(), SortKey(SortKey::date));

        clickHeader(FileListModel::nameColumn);
        QCOMPARE(m_state->sortKey(), SortKey(SortKey::name));
        QVERIFY(m_state->sortAscending());
        QCOMPARE(shownOrder(), names(SortKey(SortKey::name).sorted(tenFiles(), true)));
        QCOMPARE(header->sortIndicatorSection(), int(FileListModel::nameColumn));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(FileListModel::nameColumn);
        QVERIFY(!m_state->sortAscending());
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        clickHeader(FileListModel::dateModifiedColumn);
        QCOMPARE(m_state->sortKey(), SortKey(SortKey::modified));
        QVERIFY(!m_state->sortAscending());
        QCOMPARE(shownOrder(), names(SortKey(SortKey::modified).sorted(tenFiles(), false)));
        clickHeader(FileListModel::folderColumn);
        QCOMPARE(m_state->sortKey(), SortKey(SortKey::modified));
        QCOMPARE(header->sortIndicatorSection(), int(FileListModel::dateModifiedColumn));
        // The menu's choice shows in the header too.
        m_state->setSortKey(SortKey::size);
        QCOMPARE(header->sortIndicatorSection(), int(FileListModel::sizeColumn));

        const QFontMetrics fm(table->font());
        const QString date = Fmt::date(tenFiles().first().dateAdded);
        auto fitsWidth = [&] {
            QCoreApplication::processEvents();
            int total = 0;
            for (int c = 0; c < FileListModel::columnCount_; ++c)
                total += header->isSectionHidden(c) ? 0 : header->sectionSize(c);
            return total <= table->viewport()->width() && !table->horizontalScrollBar()->isVisible();
        };
        // Wide: every column, the dates whole.
        m_browser->resize(1200, 600);
        QVERIFY(fitsWidth());
        for (int c = 0; c < FileListModel::columnCount_; ++c)
            QVERIFY2(!header->isSectionHidden(c), qPrintable(QString::number(c)));
        for (int c : {int(FileListModel::dateAddedColumn), int(FileListModel::dateModifiedColumn)})
            QVERIFY(header->sectionSize(c) > fm.horizontalAdvance(date));
        // In a window of 900 beside the sidebar: nothing scrolls sideways;
        // the kind steps aside first, the modification date before the
        // folder (which tells two files of one name apart).
        m_browser->resize(620, 600);
        QVERIFY(fitsWidth());
        QVERIFY(header->isSectionHidden(FileListModel::kindColumn));
        QVERIFY(!header->isSectionHidden(FileListModel::dateAddedColumn));
        QVERIFY(header->isSectionHidden(FileListModel::dateModifiedColumn)
                || !header->isSectionHidden(FileListModel::folderColumn));
        // In a window as narrow as it gets: the name and the date added
        // (sorted on), whole.
        m_state->setSortKey(SortKey::date);
        m_browser->resize(440, 600);
        QVERIFY(fitsWidth());
        QVERIFY(!header->isSectionHidden(FileListModel::nameColumn));
        QVERIFY(!header->isSectionHidden(FileListModel::dateAddedColumn));
        QVERIFY(header->sectionSize(FileListModel::dateAddedColumn) > fm.horizontalAdvance(date));
        QVERIFY(header->sectionSize(FileListModel::nameColumn) >= FileListView::nameMin);
        // The user's width stays through a resize; the others make room.
        m_browser->resize(1200, 600);
        QCoreApplication::processEvents();
        header->resizeSection(FileListModel::kindColumn, 230);
        m_browser->resize(1100, 600);
        QVERIFY(fitsWidth());
        QCOMPARE(header->sectionSize(FileListModel::kindColumn), 230);
    }

    // However narrow, the column the list is sorted on stays, with the order
    // mark on it: without it the rows would look unsorted.
    void narrowListKeepsTheSortedColumn_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("width");
        for (SortKey key : {SortKey::modified, SortKey::kind, SortKey::size, SortKey::date, SortKey::name})
            for (int width : {620, 440})
                QTest::addRow("%s at %d", qPrintable(key.rawValue()), width) << int(SortKey::Value(key)) << width;
    }
    void narrowListKeepsTheSortedColumn()
    {
        QFETCH(int, key);
        QFETCH(int, width);
        m_state->setViewMode(ViewMode::list);
        m_browser->resize(1200, 600);
        QCoreApplication::processEvents();
        m_state->setSortKey(SortKey(SortKey::Value(key)));
        m_state->setSortAscending(false);
        m_browser->resize(width, 600);
        QCoreApplication::processEvents();
        QHeaderView* header = m_browser->listView()->header();
        const int column = FileListModel::columnOf(SortKey(SortKey::Value(key)));
        QVERIFY(!header->isSectionHidden(column));
        QCOMPARE(header->sortIndicatorSection(), column);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(header->isSortIndicatorShown());
        // Something else stepped aside instead: all columns need more than 440.
        if (width == 440) {
            int hiddenCount = 0;
            for (int c = 0; c < FileListModel::columnCount_; ++c)
                hiddenCount += header->isSectionHidden(c);
            QVERIFY(hiddenCount > 0);
        }
    }

    void gridCellSide_data()
    {
        QTest::addColumn<double>("gridSize");
        QTest::addColumn<bool>("large");
        QTest::addColumn<double>("side");
        QTest::addColumn<int>("requested");
        QTest::newRow("150") << 150.0 << false << 120.0 << 160;
        QTest::newRow("150, large") << 150.0 << true << 150.0 << 160;
        QTest::newRow("100: the floor") << 100.0 << false << 96.0 << 96;
        QTest::newRow("300, large") << 300.0 << true << 300.0 << 512;
        QTest::newRow("stored size beyond any screen") << 1e300 << true << 512.0 << 512;
        QTest::newRow("infinite") << qInf() << false << 512.0 * 0.8 << 512;
    }
    void gridCellSide()
    {
        QFETCH(double, gridSize);
        QFETCH(bool, large);
        QFETCH(double, side);
        QFETCH(int, requested);
        QCOMPARE(FileGridView::cellSide(gridSize, large), side);
        QCOMPARE(ThumbnailView::requestedSide(side), requested);
        QCOMPARE(ThumbnailView::requestedSide(FileItemDelegate::rowThumbnailSide), 48);
    }

    // The grid's columns for a table of widths and sizes: as many as fit
    // (each at least the cell side + 16 wide, spacing.m between them, inside
    // spacing.l of padding), laid out so (no column lost to the list's
    // wrapping), never wider than the side + 40, and centred.
    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("gridSize");
        QTest::addColumn<bool>("large");
        QTest::addColumn<int>("columns");
        // Playful tokens: padding 16, gap 12; the browser's own width less
        // the scroll bar and the padding is the room.
        QTest::newRow("600, smallest") << 600 << 80.0 << false << 4;
        QTest::newRow("600, default") << 600 << 150.0 << false << 3;
        QTest::newRow("600, largest") << 600 << 280.0 << false << 2;
        QTest::newRow("600, largest, large") << 600 << 280.0 << true << 1;
        QTest::newRow("870, largest, large") << 870 << 280.0 << true << 2;
        QTest::newRow("900, default") << 900 << 150.0 << false << 5;
        QTest::newRow("1300, default") << 1300 << 150.0 << false << 8;
        QTest::newRow("1300, default, large") << 1300 << 150.0 << true << 7;
        QTest::newRow("1300, largest") << 1300 << 280.0 << false << 5;
        QTest::newRow("1300, largest, large") << 1300 << 280.0 << true << 4;
        QTest::newRow("2400, smallest") << 2400 << 80.0 << false << 19;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(double, gridSize);
        QFETCH(bool, large);
        QFETCH(int, columns);
        QList<FileItem> many;
        for (int i = 0; i < 60; ++i)
            many << file(QStringLiteral("f%1.txt").arg(i), 1, -i);
        m_browser->setItems(many);
        m_browser->setPrefersLargeThumbnails(large);
        m_state->setGridSize(gridSize);
        m_browser->resize(width, 700);
        FileGridView* grid = m_browser->gridView();
        QCoreApplication::processEvents();
        grid->doItemsLayout();

        // The columns the grid shows: the cells on its first line.
        auto box = [&](int row) {
            const QRect slot = grid->visualRect(m_browser->model()->index(row, 0));
            const double w = grid->side() + FileItemDelegate::cellExtraWidth;
            return QRectF(slot.center().x() + 0.5 - w / 2, slot.top(), w, slot.height());
        };
        int shown = 0;
        while (shown < many.size()
               && grid->visualRect(m_browser->model()->index(shown, 0)).top()
                   == grid->visualRect(m_browser->model()->index(0, 0)).top())
            ++shown;
        QCOMPARE(shown, columns);
        QCOMPARE(grid->columnCount(), columns);

        // The rule: `columns` fit the room, one more does not.
        const DesignTokens& d = DesignTokens::playful();
        const double room =
            grid->width() - 2 * grid->frameWidth() - grid->verticalScrollBar()->sizeHint().width() - 2 * d.spacing.l;
        const double least = grid->side() + FileGridView::columnMinExtra;
        QVERIFY(columns * least + (columns - 1) * d.spacing.m <= room || columns == 1);
        QVERIFY((columns + 1) * least + columns * d.spacing.m > room);
        // Slots no wider than the widest column and its gap.
        const int slot = grid->visualRect(m_browser->model()->index(std::min(1, columns - 1), 0)).left()
            - grid->visualRect(m_browser->model()->index(0, 0)).left();
        if (columns > 1)
            QVERIFY(slot <= grid->side() + FileGridView::columnMaxExtra + d.spacing.m + 1);
        // Centred: the space before the first cell and after the last match.
        const QPoint origin = grid->viewport()->mapTo(grid, QPoint(0, 0));
        const double before = box(0).left() + origin.x() - grid->frameWidth();
        const double after = grid->width() - grid->frameWidth() - grid->verticalScrollBar()->sizeHint().width()
            - (box(columns - 1).right() + origin.x());
        QVERIFY2(std::abs(before - after) <= 2,
                 qPrintable(QStringLiteral("%1 before, %2 after").arg(before).arg(after)));
        QVERIFY(before >= d.spacing.l - 1);
    }

    // The grid's size and date lines read alike: every tile keeps its size,
    // and "Added" is said on all of them or on none, whatever room one size
    // leaves (grid sizes × the files' sizes: bytes beside gigabytes).
    void gridCaptionsReadAlike_data()
    {
        QTest::addColumn<double>("gridSize");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::newRow("smallest, bytes and gigabytes") << 80.0 << QList<qint64>{50, 1'234'567'890, 617};
        QTest::newRow("default, bytes and gigabytes") << 150.0 << QList<qint64>{50, 1'234'567'890, 617};
        QTest::newRow("largest, bytes and gigabytes") << 280.0 << QList<qint64>{50, 1'234'567'890, 617};
        QTest::newRow("default, bytes alone") << 150.0 << QList<qint64>{5, 6, 7};
    }
    void gridCaptionsReadAlike()
    {
        QFETCH(double, gridSize);
        QFETCH(QList<qint64>, sizes);
        QList<FileItem> files;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            FileItem f = file(QStringLiteral("f%1.txt").arg(i), sizes[i]);
            f.dateAdded = QDateTime::currentDateTime().addSecs(-18 * 60);
            files << f;
        }
        m_state->setGridSize(gridSize);
        m_browser->setItems(files);
        QCoreApplication::processEvents();
        QStringList captions;
        for (const TestSupport::DrawnText& t : TestSupport::drawWindow(m_browser.get()).texts)
            if (t.text.contains(QStringLiteral("ago")))
                captions << t.text;
        QCOMPARE(captions.size(), sizes.size());
        QStringList sized = captions;
        for (qint64 size : sizes)
            for (QString& c : sized)
                if (c.startsWith(Fmt::bytes(size) + QStringLiteral(" \u00b7 ")))
                    c.clear();
        QVERIFY2(sized.join(QString()).isEmpty(), qPrintable(captions.join(QStringLiteral(" | "))));
        const qsizetype added =
            std::count_if(captions.cbegin(), captions.cend(), [](const QString& c) { return c.contains("Added"); });
        QVERIFY2(added == 0 || added == captions.size(), qPrintable(captions.join(QStringLiteral(" | "))));
    }

    // Keys in the grid (4 columns) and the list: a sequence of key presses
    // from a fresh page, then the current row and the selected rows.
    void keysMoveCurrentAndSelection_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("selected");
        using L = QList<int>;
        // Ten files: grid rows 0-3, 4-7, 8-9. The view marks its first file
        // as current when it takes the keys; the first arrow selects it.
        QTest::newRow("grid: first arrow takes the first file") << "grid"
                                                                << "Down" << 0 << L{0};
        QTest::newRow("grid: right") << "grid"
                                     << "Right Right" << 1 << L{1};
        QTest::newRow("grid: down a line") << "grid"
                                           << "Right Down" << 4 << L{4};
        QTest::newRow("grid: up from the end") << "grid"
                                               << "End Up" << 5 << L{5};
        QTest::newRow("grid: left at the start stays") << "grid"
                                                       << "Right Left" << 0 << L{0};
        QTest::newRow("grid: end and home") << "grid"
                                            << "End Home" << 0 << L{0};
        QTest::newRow("grid: shift extends") << "grid"
                                             << "Right Shift+Right Shift+Right" << 2 << L{0, 1, 2};
        QTest::newRow("grid: shift down a line") << "grid"
                                                 << "Right Right Shift+Down" << 5 << L{1, 2, 3, 4, 5};
        QTest::newRow("grid: shift back over the anchor")
            << "grid"
            << "Right Right Right Shift+Left Shift+Left Shift+Left" << 0 << L{0, 1, 2};
        QTest::newRow("grid: ctrl moves only") << "grid"
                                               << "Right Right Ctrl+Right Ctrl+Right" << 3 << L{1};
        QTest::newRow("grid: ctrl, then shift from the anchor")
            << "grid"
            << "Right Right Ctrl+Right Shift+Right" << 3 << L{1, 2, 3};
        QTest::newRow("grid: shift+end") << "grid"
                                         << "Right Right Right Right Right Right Right Right Right Shift+End" << 9
                                         << L{8, 9};
        QTest::newRow("list: first arrow takes the first file") << "list"
                                                                << "Down" << 0 << L{0};
        QTest::newRow("list: down") << "list"
                                    << "Down Down Down" << 2 << L{2};
        QTest::newRow("list: end, up") << "list"
                                       << "End Up" << 8 << L{8};
        QTest::newRow("list: shift extends") << "list"
                                             << "Down Shift+Down Shift+Down" << 2 << L{0, 1, 2};
        QTest::newRow("list: ctrl moves only") << "list"
                                               << "Down Ctrl+Down Ctrl+Down" << 2 << L{0};
        QTest::newRow("list: shift+home") << "list"
                                          << "End Up Shift+Home" << 0 << L{0, 1, 2, 3, 4, 5, 6, 7, 8};
    }
    void keysMoveCurrentAndSelection()
    {
        QFETCH(QString, view);
        QFETCH(QString, keys);
        QFETCH(int, current);
        QFETCH(QList<int>, selected);
        m_state->setViewMode(view == "grid" ? ViewMode::grid : ViewMode::list);
        m_state->setGridSize(150);
        FileGridView* grid = m_browser->gridView();
        if (view == "grid") {
            // Room for exactly four columns of 136 (cell side 120).
            const DesignTokens& d = DesignTokens::playful();
            const int room = 4 * 136 + 3 * int(d.spacing.m) + 40;
            m_browser->resize(room + int(2 * d.spacing.l) + grid->verticalScrollBar()->sizeHint().width()
                                  + 2 * grid->frameWidth(),
                              700);
            QCoreApplication::processEvents();
            QCOMPARE(grid->columnCount(), 4);
        }
        QAbstractItemView* content = qobject_cast<QAbstractItemView*>(m_browser->currentContent());
        QVERIFY(content);
        m_browser->activateWindow();
        content->setFocus();
        QVERIFY(TestSupport::windowActive(m_browser.get()));
        for (const QString& press : keys.split(' ')) {
            const QKeySequence sequence(press);
            const QKeyCombination combination = sequence[0];
            QTest::keyClick(content, combination.key(), combination.keyboardModifiers());
        }
        QCOMPARE(content->currentIndex().row(), current);
        const QList<FileItem> shown = m_browser->displayedItems();
        QSet<QString> expected;
        for (int r : selected)
            expected.insert(shown[r].path);
        QCOMPARE(m_state->selectedFileIDs(), expected);
        // The current file is marked while the view has the keys: its cell
        // draws differently once the view loses them.
        const QRect cell = content->visualRect(content->currentIndex());
        const QImage focused = content->viewport()->grab(cell).toImage();
        m_browser->setFocus();
        QCoreApplication::processEvents();
        const QImage unfocused = content->viewport()->grab(cell).toImage();
        QVERIFY(focused != unfocused);
    }

    // Taps, as "row" with "c" (Ctrl), "s" (Shift) or "cs"; rows in display order.
    void tapSelection_data()
    {
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("anchor");
        QTest::newRow("plain click") << QStringList{"4"} << QList<int>{4} << 4;
        QTest::newRow("plain click on one of several") << QStringList{"1", "3s", "2"} << QList<int>{2} << 2;
        QTest::newRow("shift without anchor") << QStringList{"5s"} << QList<int>{5} << 5;
        QTest::newRow("range, then pivot") << QStringList{"2", "6s", "0s"} << QList<int>{0, 1, 2} << 2;
        QTest::newRow("shift on the anchor") << QStringList{"3", "3s"} << QList<int>{3} << 3;
        QTest::newRow("ctrl toggles off, keeps anchor") << QStringList{"3", "3c", "5s"} << QList<int>{3, 4, 5} << 3;
        QTest::newRow("ctrl adds") << QStringList{"1", "4c"} << QList<int>{1, 4} << 4;
        QTest::newRow("ctrl+shift toggles") << QStringList{"1", "4cs"} << QList<int>{1, 4} << 4;
    }
    void tapSelection()
    {
        QFETCH(QStringList, taps);
        QFETCH(QList<int>, selected);
        QFETCH(int, anchor);
        const QList<FileItem>& shown = m_browser->displayedItems();
        for (const QString& t : taps) {
            Qt::KeyboardModifiers m;
            if (t.contains('c'))
                m |= Qt::ControlModifier;
            if (t.contains('s'))
                m |= Qt::ShiftModifier;
            QString digits = t;
            digits.remove('c').remove('s');
            m_browser->tap(shown[digits.toInt()], m);
        }
        QSet<QString> expected;
        for (int r : selected)
            expected.insert(shown[r].path);
        QCOMPARE(m_state->selectedFileIDs(), expected);
        QCOMPARE(m_browser->anchorID(), std::optional<QString>(shown[anchor].path));
    }

    // Real clicks in the grid; the table and the grid show the one selection.
    void gridClicks()
    {
        FileGridView* grid = m_browser->gridView();
        QCOMPARE(m_browser->currentContent(), static_cast<QWidget*>(grid));
        const QList<FileItem> shown = m_browser->displayedItems();
        auto center = [&](int row) { return grid->visualRect(m_browser->model()->index(row, 0)).center(); };
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, center(1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, center(3));
        QCOMPARE(selectedNames(), names(shown.mid(1, 3)));
        QVERIFY(grid->selectionModel()->isRowSelected(2, {}));
        // A right click on a selected file acts on the selection, elsewhere on the file.
        QCOMPARE(m_browser->contextItems(shown[2]).size(), 3);
        QCOMPARE(m_browser->contextItems(shown[7]), QList<FileItem>{shown[7]});
        QCOMPARE(m_state->selectedFileIDs().size(), 3);
        // The table holds the same rows.
        m_state->setViewMode(ViewMode::list);
        QCOMPARE(m_browser->currentContent(), static_cast<QWidget*>(m_browser->listView()));
        QCOMPARE(m_browser->listView()->selectionModel()->selectedRows().size(), 3);
        m_state->setViewMode(ViewMode::grid);
        // The empty background clears the selection, the anchor stays.
        const QRect last = grid->visualRect(m_browser->model()->index(shown.size() - 1, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(grid->viewport()->width() - 2, last.bottom() + 40));
        QVERIFY(m_state->selectedFileIDs().isEmpty());
        QCOMPARE(m_browser->anchorID(), std::optional<QString>(shown[1].path));
    }

    void tableSelectionIsTheSharedOne()
    {
        m_state->setViewMode(ViewMode::list);
        FileListView* table = m_browser->listView();
        const QList<FileItem> shown = m_browser->displayedItems();
        auto center = [&](int row) { return table->visualRect(m_browser->model()->index(row, 1)).center(); };
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, center(2));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, center(5));
        QCOMPARE(selectedNames(), (QStringList{shown[2].name, shown[5].name}));
    }

    void keys()
    {
        FileGridView* grid = m_browser->gridView();
        grid->setFocus();
        const QList<FileItem> shown = m_browser->displayedItems();

        // Return and Delete need a selection.
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QVERIFY(!m_browser->handleKey(&ret));
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QVERIFY(!m_browser->handleKey(&del));
        QVERIFY(m_state->trashCandidates().isEmpty());

        // Space without a selection previews the first file alone.
        QTest::keyClick(grid, Qt::Key_Space);
        QCOMPARE(QuickLookController::shared().urls(), QList<QUrl>{shown.first().url()});
        QVERIFY(PreviewPanel::shared()->isVisible());
        // A click moves the open preview within the whole list; Space closes it.
        m_browser->tap(shown[4], {});
        QCOMPARE(QuickLookController::shared().urls().size(), shown.size());
        QCOMPARE(QuickLookController::shared().index(), 4);
        QTest::keyClick(grid, Qt::Key_Space);
        QVERIFY(!PreviewPanel::shared()->isVisible());
        m_browser->tap(shown[5], {});
        QVERIFY(!PreviewPanel::shared()->isVisible());

        // Space with a selection: the whole list from the first selected file.
        m_browser->tap(shown[6], Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_Space);
        QCOMPARE(QuickLookController::shared().urls().size(), shown.size());
        QCOMPARE(QuickLookController::shared().index(), 5);
        closePreview();

        QTest::keyClick(grid, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(m_state->trashCandidates(), (QList<FileItem>{shown[5], shown[6]}));

        // Ctrl+A: exactly the displayed files.
        m_state->setSelectedFileIDs({QStringLiteral("/elsewhere/x.txt")});
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m_browser->selectedItems(), shown);
        QCOMPARE(m_state->selectedFileIDs().size(), shown.size());

        // On an empty browser: Space is still handled, Ctrl+A clears.
        m_browser->setItems({});
        QCOMPARE(m_browser->currentContent(), static_cast<QWidget*>(m_browser->emptyState()));
        QCOMPARE(m_browser->emptyState()->title(), QStringLiteral("No images found"));
        QVERIFY(m_state->selectedFileIDs().isEmpty());
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QVERIFY(m_browser->handleKey(&space));
        QVERIFY(!PreviewPanel::shared()->isVisible());
    }

    // Stepping in the preview moves the selection along with it, in the grid
    // and in the list; a list another place handed the panel is not followed.
    void previewSteppingMovesTheSelection_data()
    {
        QTest::addColumn<bool>("list");
        QTest::newRow("grid") << false;
        QTest::newRow("list") << true;
    }
    void previewSteppingMovesTheSelection()
    {
        QFETCH(bool, list);
        m_state->setViewMode(list ? ViewMode::list : ViewMode::grid);
        const QList<FileItem> shown = m_browser->displayedItems();
        m_browser->tap(shown[2], {});
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QVERIFY(m_browser->handleKey(&space));
        QVERIFY(PreviewPanel::shared()->isVisible());
        QCOMPARE(QuickLookController::shared().index(), 2);

        QTest::keyClick(PreviewPanel::shared()->window(), Qt::Key_Right);
        QCOMPARE(PreviewPanel::shared()->currentPreviewItemIndex(), 3);
        QCOMPARE(selectedNames(), QStringList{shown[3].name});
        QTest::keyClick(PreviewPanel::shared()->window(), Qt::Key_Up);
        QTest::keyClick(PreviewPanel::shared()->window(), Qt::Key_Left);
        QCOMPARE(selectedNames(), QStringList{shown[1].name});
        QCOMPARE(m_browser->anchorID(), std::optional<QString>(shown[1].path));

        QuickLookController::shared().show(QList<FileItem>{shown[5], shown[6]});
        QTest::keyClick(PreviewPanel::shared()->window(), Qt::Key_Right);
        QCOMPARE(selectedNames(), QStringList{shown[1].name});
        closePreview();
    }

    // Delete is the Move to Trash key, as in the desktop's file managers;
    // Ctrl+Delete and Ctrl+Backspace do the same. Each only asks: the request
    // goes to the window, which puts the question.
    void trashKeys_data()
    {
        QTest::addColumn<bool>("list");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("asks");
        QTest::newRow("grid: Delete") << false << int(Qt::Key_Delete) << int(Qt::NoModifier) << true;
        QTest::newRow("list: Delete") << true << int(Qt::Key_Delete) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad Delete") << false << int(Qt::Key_Delete) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Ctrl+Delete") << false << int(Qt::Key_Delete) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Backspace") << false << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << true;
        QTest::newRow("list: Ctrl+Backspace") << true << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << true;
        QTest::newRow("Backspace") << false << int(Qt::Key_Backspace) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+Delete") << false << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Alt+Delete") << false << int(Qt::Key_Delete) << int(Qt::AltModifier) << false;
    }
    void trashKeys()
    {
        QFETCH(bool, list);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, asks);
        m_state->setViewMode(list ? ViewMode::list : ViewMode::grid);
        QWidget* view = list ? static_cast<QWidget*>(m_browser->listView()) : m_browser->gridView();
        QCOMPARE(m_browser->currentContent(), view);
        view->setFocus();
        const QList<FileItem> shown = m_browser->displayedItems();
        m_browser->tap(shown[2], {});
        m_browser->tap(shown[4], Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_state->trashCandidates(), asks ? (QList<FileItem>{shown[2], shown[4]}) : QList<FileItem>{});
        // Nothing moves here, and the selection stays.
        QCOMPARE(m_browser->selectedItems(), (QList<FileItem>{shown[2], shown[4]}));
    }

    // A row draws a type icon from the name only where the name tells the
    // type; a folder (whatever its name) and a file of no known extension get
    // the icon the tiles show, found from the file itself.
    void rowTypeIconRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("byName");
        QTest::newRow("folder") << "Projects" << true << false;
        QTest::newRow("folder named like an archive") << "backup.zip" << true << false;
        QTest::newRow("self-extracting installer") << "driver-5.1.run" << false << false;
        QTest::newRow("text") << "notes.txt" << false << true;
        QTest::newRow("compressed tar") << "src.tar.gz" << false << true;
    }
    void rowTypeIconRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(bool, byName);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (folder)
            QVERIFY(QDir().mkpath(path));
        else
            TestSupport::writeFile(path, "#!/bin/sh\nexit 0\n");
        const std::optional<FileItem> item = FileItem::fromDisk(path);
        QVERIFY(item);
        QCOMPARE(item->isFolder(), folder);
        QCOMPARE(FileItemDelegate::typeIconByName(*item), byName);
    }

    // Files that leave the list leave the selection; actions never reach them.
    void vanishedFiles()
    {
        TestSupport::UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
        QTemporaryDir dir;
        QList<FileItem> items;
        for (const char* n : {"one.txt", "two.txt", "three.txt"}) {
            const QString path = TestSupport::writeFile(dir.filePath(QString::fromLatin1(n)), "x");
            items << FileItem::fromDisk(path).value();
        }
        m_browser->setItems(items);
        const QList<FileItem> shown = m_browser->displayedItems();
        m_browser->tap(shown[0], {});
        m_browser->tap(shown[2], Qt::ControlModifier);
        const QPoint scroll(m_browser->gridView()->horizontalScrollBar()->value(),
                            m_browser->gridView()->verticalScrollBar()->value());

        // One file is removed from disk but still listed: Return reports it.
        QFile::remove(shown[0].path);
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QVERIFY(m_browser->handleKey(&ret));
        QTRY_COMPARE(sink.opened, QList<QUrl>{shown[2].url()});
        QTRY_VERIFY(m_state->toast() && m_state->toast()->message.contains(shown[0].name));

        // The library drops it: the selection keeps only what is shown.
        m_browser->setItems({shown[1], shown[2]});
        QCOMPARE(m_state->selectedFileIDs(), QSet<QString>{shown[2].path});
        QCOMPARE(m_browser->gridView()->verticalScrollBar()->value(), scroll.y());
        // Shift-click after the anchor left: a plain click.
        m_browser->tap(shown[2], Qt::ControlModifier); // anchor on shown[2], deselected
        m_browser->setItems({shown[1]});
        m_browser->tap(shown[1], Qt::ShiftModifier);
        QCOMPARE(m_browser->anchorID(), std::optional<QString>(shown[1].path));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    // Scroll position and selection survive a small library change.
    void largeListKeepsScrollAndSelection()
    {
        QList<FileItem> items;
        for (int i = 0; i < 5000; ++i)
            items << file(QStringLiteral("f%1.jpg").arg(i), i, i);
        m_browser->setItems(items);
        QCoreApplication::processEvents();
        // The pictures asked for at the top are made (their icons come from
        // the disk pool) before the list scrolls away from them.
        QTRY_COMPARE(m_browser->model()->pendingThumbnailCount() + m_browser->model()->runningThumbnailCount(), 0);
        FileGridView* grid = m_browser->gridView();
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
        const int scrolled = grid->verticalScrollBar()->value();
        const QModelIndex top = grid->indexAt(QPoint(grid->viewport()->width() / 2, grid->viewport()->height() / 2));
        QVERIFY(top.isValid());
        const QString topId = m_browser->model()->itemAt(top.row()).path;
        m_browser->tap(m_browser->model()->itemAt(top.row()), {});

        // A file added at the end of the order and one removed from its end.
        items.removeAt(0);
        items << file(QStringLiteral("older.jpg"), 1, -5);
        QSignalSpy resets(m_browser->model(), &QAbstractItemModel::modelReset);
        m_browser->setItems(items);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(grid->verticalScrollBar()->value(), scrolled);
        QCOMPARE(m_state->selectedFileIDs(), QSet<QString>{topId});

        // Thumbnails are asked for only for cells drawn.
        QCoreApplication::processEvents();
        const int visible = [&] {
            int n = 0;
            for (int r = 0; r < m_browser->model()->rowCount(); ++r)
                n += grid->isRowVisible(r);
            return n;
        }();
        QVERIFY(visible > 0);
        QVERIFY(m_browser->model()->pendingThumbnailCount() + m_browser->model()->runningThumbnailCount() <= visible);
    }

    // A name too long for a grid cell's line breaks between words (after a
    // space, a hyphen or an underscore, or before a dot), inside a word only
    // when no break fits or when that keeps the name whole; what does not fit
    // two lines is cut out of the middle of the second.
    void gridNamesBreakBetweenWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fitting"); // the width: this text's, and a little
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("fits") << "holiday.png"
                              << "holiday.png" << QStringList{"holiday.png"};
        QTest::newRow("before the extension") << "photo-0799.png"
                                              << "photo-0799" << QStringList{"photo-0799", ".png"};
        QTest::newRow("after the hyphen") << "photo-0799.png"
                                          << "0799.png" << QStringList{"photo-", "0799.png"};
        QTest::newRow("after a space") << "holiday edited.png"
                                       << "holiday edite" << QStringList{"holiday", "edited.png"};
        QTest::newRow("after an underscore") << "report_final_v2.pdf"
                                             << "report_final_v" << QStringList{"report_final_", "v2.pdf"};
        QTest::newRow("one long word") << "abcdefghijklmnop"
                                       << "abcdefghij" << QStringList{"abcdefghij", "klmnop"};
        QTest::newRow("a word break that would cut the name")
            << "a-bcdefghijklmnopqrst"
            << "a-bcdefghijk" << QStringList{"a-bcdefghijk", "lmnopqrst"};
    }
    void gridNamesBreakBetweenWords()
    {
        QFETCH(QString, name);
        QFETCH(QString, fitting);
        QFETCH(QStringList, lines);
        const QFont font = TextStyles::font(TextStyle::callout, m_browser->font());
        const double width = QFontMetricsF(font).horizontalAdvance(fitting) + 0.5;
        QCOMPARE(FileItemDelegate::nameLines(name, font, width), lines);
    }

    void longNamesAreCutInTheMiddle()
    {
        const QFont font = TextStyles::font(TextStyle::callout, m_browser->font());
        const double width = QFontMetricsF(font).horizontalAdvance(QStringLiteral("holiday in the")) + 0.5;
        const QStringList lines =
            FileItemDelegate::nameLines(QStringLiteral("holiday in the mountains of the south 2026.jpg"), font, width);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("holiday in the"));
        QVERIFY(lines.last().contains(QChar(0x2026)));
        QVERIFY(lines.last().endsWith(QStringLiteral(".jpg")));
        QVERIFY(QFontMetricsF(font).horizontalAdvance(lines.last()) <= width);
    }

    // Names are shown as plain text on at most two lines; the size and date
    // line always has its place.
    void oddNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("line break") << QStringLiteral("first\nsecond.txt");
        QTest::newRow("right-to-left override") << QStringLiteral("photo\u202Egpj.exe");
        QTest::newRow("markup") << QStringLiteral("<img src=x onerror=alert(1)>.html");
        QTest::newRow("long CJK") << QString(QStringLiteral("日本語のとても長いファイル名")).repeated(6)
                + QStringLiteral(".pdf");
    }
    void oddNames()
    {
        QFETCH(QString, name);
        const QFont font = m_browser->font();
        const QStringList lines = FileItemDelegate::nameLines(name, font, 120);
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.size() <= FileItemDelegate::nameMaxLines);
        for (const QString& l : lines)
            QVERIFY(!l.contains(QLatin1Char('\n')));
        if (name.size() > 60)
            QVERIFY(lines.last().contains(QChar(0x2026)) && lines.last().endsWith(QStringLiteral(".pdf")));
        // Drawn in both layouts without trouble.
        FileItem item = file(name);
        m_browser->setItems({item});
        QVERIFY(!m_browser->gridView()->grab().isNull());
        m_state->setViewMode(ViewMode::list);
        QVERIFY(!m_browser->listView()->grab().isNull());
        // The tooltip (which Qt reads as markup when it looks like it) shows the path as written,
        // its bidirectional controls as visible marks.
        QTextDocument tip;
        tip.setHtml(m_browser->model()->index(0, 0).data(Qt::ToolTipRole).toString());
        QCOMPARE(tip.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')), Fmt::shownName(item.path));
    }

    // Browser settings of the wrong type fall back to the defaults.
    void settingsOfTheWrongType()
    {
        TestSupport::PrivateDefaults defaults;
        defaults.setInteger(AppState::viewModeKey, 1);
        defaults.setBool(AppState::sortKeyKey, true);
        defaults.setString(AppState::gridSizeKey, QStringLiteral("huge"));
        defaults.setString(AppState::sortAscendingKey, QStringLiteral("yes"));
        AppState state(defaults);
        FileBrowserView browser(state.browser(), tenFiles(), QString(), QString(), QString(), false);
        browser.show();
        QCOMPARE(browser.currentContent(), static_cast<QWidget*>(browser.gridView()));
        QCOMPARE(browser.gridView()->side(), 120.0);
        QCOMPARE(names(browser.displayedItems()), names(SortKey(SortKey::date).sorted(tenFiles(), false)));
    }
};

QTEST_MAIN(tst_FileBrowser)
#include "tst_filebrowser.moc"
