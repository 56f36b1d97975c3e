#include "core/model/AppState.h"
#include "support/TestSupport.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileItemDelegate.h"
#include "ui/browser/FileListModel.h"
#include "ui/browser/FileListView.h"
#include "ui/feature/PageWidth.h"
#include "ui/widgets/PathText.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QtTest>

#include <memory>

namespace {

using Columns = QList<int>;

// What the columns' texts need in a list of downloads: long names, short
// kinds and sizes, dates with their time, folders a few levels deep.
QHash<int, int> downloadsContent()
{
    return {{FileListModel::nameColumn, 420},         {FileListModel::kindColumn, 120},
            {FileListModel::sizeColumn, 70},          {FileListModel::dateAddedColumn, 150},
            {FileListModel::dateModifiedColumn, 150}, {FileListModel::folderColumn, 200}};
}

const QList<int> kFixed{FileListModel::kindColumn, FileListModel::sizeColumn, FileListModel::dateAddedColumn,
                        FileListModel::dateModifiedColumn};

FileItem download(const QString& name, const QString& folder, int days)
{
    FileItem item = FileItem::fromPath(folder + QLatin1Char('/') + name);
    item.size = 1000 * 1000 * (days + 1);
    item.dateAdded = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).addDays(days);
    item.modified = item.dateAdded->addDays(-3);
    item.categories = FileCategorySet{FileCategory::documents};
    return item;
}

} // namespace

// The list's columns at every width: the name takes the slack, the other
// columns what their texts need, and the least needed step aside first.
class tst_FileBrowserColumns : public QObject {
    Q_OBJECT

private slots:
    // Widths of a table × the column sorted on → the columns that step aside:
    // the kind first, then the second date before the folder (which tells two
    // files of one name apart); the sorted column last, and only when the
    // name's least width does not fit beside it.
    void fitAtWidths_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("sorted");
        QTest::addColumn<Columns>("hidden");
        const int name = FileListModel::nameColumn;
        const int added = FileListModel::dateAddedColumn;
        const int kind = FileListModel::kindColumn;
        const int modified = FileListModel::dateModifiedColumn;
        const int size = FileListModel::sizeColumn;
        const int folder = FileListModel::folderColumn;
        QTest::newRow("wide, by name") << 1000 << name << Columns{};
        QTest::newRow("wide, by date added") << 1000 << added << Columns{};
        QTest::newRow("850, by name: the kind first") << 850 << name << Columns{kind};
        QTest::newRow("760, by name: the second date before the folder") << 760 << name << Columns{kind, modified};
        QTest::newRow("620, by name: then the folder") << 620 << name << Columns{kind, modified, folder};
        QTest::newRow("550, by name: then the size") << 550 << name << Columns{kind, folder, modified, size};
        QTest::newRow("450, by name: the name alone") << 450 << name << Columns{kind, folder, modified, size, added};
        QTest::newRow("850, by date added") << 850 << added << Columns{kind};
        QTest::newRow("760, by date added") << 760 << added << Columns{kind, modified};
        QTest::newRow("620, by date added") << 620 << added << Columns{kind, folder, modified};
        QTest::newRow("760, by date modified: the date added is the second") << 760 << modified << Columns{kind, added};
        QTest::newRow("520, by date added") << 520 << added << Columns{kind, folder, modified, size};
        // The sorted column stays beside a name narrower than its ideal width.
        QTest::newRow("400, by date added") << 400 << added << Columns{kind, folder, modified, size};
        QTest::newRow("400, by date modified") << 400 << modified << Columns{kind, folder, size, added};
        QTest::newRow("760, by kind") << 760 << kind << Columns{modified};
        QTest::newRow("560, by kind") << 560 << kind << Columns{folder, modified, size, added};
        QTest::newRow("450, by size") << 450 << size << Columns{kind, folder, modified, added};
        // Too narrow for even that: the name alone.
        QTest::newRow("300, by date added") << 300 << added << Columns{kind, folder, modified, size, added};
        QTest::newRow("250, by size") << 250 << size << Columns{kind, folder, modified, size, added};
    }
    void fitAtWidths()
    {
        QFETCH(int, available);
        QFETCH(int, sorted);
        QFETCH(Columns, hidden);
        const QHash<int, int> content = downloadsContent();
        const FileListView::ColumnFit fit = FileListView::fitColumnWidths(available, content, {}, sorted);
        Columns shownNot;
        for (int c = 0; c < FileListModel::columnCount_; ++c)
            if (!fit.width.contains(c))
                shownNot << c;
        std::sort(hidden.begin(), hidden.end());
        QCOMPARE(shownNot, hidden);
        int total = 0;
        int fixedTotal = 0;
        for (auto it = fit.width.cbegin(); it != fit.width.cend(); ++it) {
            total += it.value();
            if (kFixed.contains(it.key())) {
                fixedTotal += it.value();
                // A kind, a size or a date is never cut to make room.
                QCOMPARE(it.value(), content.value(it.key()));
            }
        }
        QVERIFY2(total <= available, qPrintable(QString::number(total)));
        const int name = fit.width.value(FileListModel::nameColumn);
        QVERIFY2(2 * name >= available - fixedTotal,
                 qPrintable(QStringLiteral("name %1 of %2").arg(name).arg(available - fixedTotal)));
        QVERIFY(name >= std::min(FileListView::nameMin, available));
        // The name keeps room for its text, up to its ideal width, unless the
        // sorted column alone is beside it.
        QVERIFY(name >= std::min(FileListView::nameIdeal, available - fit.width.value(sorted)));
        // The folder takes no more than its paths need.
        QVERIFY(fit.width.value(FileListModel::folderColumn) <= content.value(FileListModel::folderColumn));
    }

    // The folder takes what its paths need, at most half of what the name and
    // it share, and gives that up, down to its least width, before a name is
    // cut within the name's ideal width; a longer name does not starve it; a
    // column the user sized keeps its width and the name gives way.
    void folderAndName_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("nameNeeds");
        QTest::addColumn<int>("folderNeeds");
        QTest::addColumn<int>("tailNeeds"); // "…/" and the last folder
        QTest::addColumn<int>("folder");
        // The fixed columns take 490 of each.
        QTest::newRow("room for both") << 1200 << 420 << 200 << 0 << 200;
        QTest::newRow("a name takes the folder's spare room") << 1050 << 330 << 255 << 0 << 230;
        QTest::newRow("the folder down to its least width") << 900 << 330 << 255 << 0 << FileListView::folderMin;
        // 1400 px window, Documents: one name of hundreds is 900 px long, the
        // folder's paths need 180; the folder gets them, the name the rest.
        QTest::newRow("a long name leaves the folder its paths") << 1100 << 900 << 180 << 0 << 180;
        QTest::newRow("a long name, the folder at most half") << 1000 << 900 << 400 << 0 << 170;
        // The folder keeps its paths' last folders whole ("…/Kitchen
        // renovation"), up to its most, before a name is cut.
        QTest::newRow("the folder keeps its last folders") << 900 << 330 << 255 << 150 << 150;
        QTest::newRow("last folders longer than the most") << 900 << 330 << 255 << 260 << FileListView::folderTailMost;
        QTest::newRow("short names: the folder at most half") << 1000 << 90 << 900 << 0 << 255;
    }
    void folderAndName()
    {
        QFETCH(int, available);
        QFETCH(int, nameNeeds);
        QFETCH(int, folderNeeds);
        QFETCH(int, tailNeeds);
        QFETCH(int, folder);
        QHash<int, int> content = downloadsContent();
        content[FileListModel::nameColumn] = nameNeeds;
        content[FileListModel::folderColumn] = folderNeeds;
        const FileListView::ColumnFit fit =
            FileListView::fitColumnWidths(available, content, {}, FileListModel::dateAddedColumn, tailNeeds);
        QCOMPARE(fit.width.value(FileListModel::folderColumn), folder);
        QCOMPARE(fit.width.value(FileListModel::nameColumn), available - 490 - folder);
    }

    void userSizedColumnKeepsItsWidth()
    {
        QHash<int, int> content = downloadsContent();
        content[FileListModel::kindColumn] = 260;
        const FileListView::ColumnFit fit =
            FileListView::fitColumnWidths(1100, content, {FileListModel::kindColumn}, FileListModel::nameColumn);
        QCOMPARE(fit.width.value(FileListModel::kindColumn), 260);
        QCOMPARE(fit.width.value(FileListModel::nameColumn) + fit.width.value(FileListModel::folderColumn),
                 1100 - 260 - 70 - 150 - 150);
    }

    // The table itself, with a list of downloads, at the widths the window
    // leaves it (at 1400, 900 and 700 px, with and without the inspector,
    // and at its least width), at the default font and a quarter larger, for
    // each sort: no sideways scrolling, the sorted column shown whole with
    // its arrow, the second date gone before the folder, and the name at least half
    // of the free width.
    void tableAtWindowWidths_data()
    {
        QTest::addColumn<int>("width"); // 0: the page column's least width
        QTest::addColumn<double>("scale");
        QTest::addColumn<SortKey>("key");
        const QList<std::pair<const char*, int>> widths{
            {"1400", 1150}, {"1400 with the inspector", 860}, {"900", 650}, {"700", 470}, {"least width", 0}};
        for (const auto& [name, width] : widths)
            for (double scale : {1.0, 1.25})
                for (SortKey key : SortKey::allCases())
                    QTest::addRow("%s at %.2fx, by %s", name, scale, qPrintable(key.rawValue()))
                        << width << scale << key;
    }
    void tableAtWindowWidths()
    {
        QFETCH(int, width);
        QFETCH(double, scale);
        QFETCH(SortKey, key);
        const QFont before = QApplication::font();
        auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        font.setPointSizeF(before.pointSizeF() * scale);
        QApplication::setFont(font);
        TestSupport::PrivateDefaults defaults;
        AppState state(defaults);
        state.setViewMode(ViewMode::list);
        state.setSortKey(key);
        state.setSortAscending(key == SortKey::name || key == SortKey::kind);
        const QList<FileItem> files{
            download(QStringLiteral("code-editor_1.96.2-1734607745_amd64.deb"), QDir::homePath() + "/Downloads", 1),
            download(QStringLiteral("Quarterly report for the board, final (2).pdf"),
                     QDir::homePath() + "/Downloads/office/reports", 2),
            download(QStringLiteral("Scanned contract for the new office lease, signed by both parties.pdf"),
                     QDir::homePath() + "/Documents/Administration/Contracts/2026/Office", 4),
            download(QStringLiteral("holiday.jpg"), QDir::homePath() + "/Downloads", 3)};
        FileBrowserView browser(state.browser(), files, QStringLiteral("Nothing"), QStringLiteral("tray"),
                                QStringLiteral("Nothing here."), false);
        browser.resize(width > 0 ? width : PageWidth::least(font), 500);
        browser.show();
        QVERIFY(TestSupport::windowExposed(&browser));
        QCoreApplication::processEvents();
        FileListView* table = browser.listView();
        QHeaderView* header = table->header();
        int total = 0;
        int fixedTotal = 0;
        for (int c = 0; c < FileListModel::columnCount_; ++c) {
            if (header->isSectionHidden(c))
                continue;
            total += header->sectionSize(c);
            if (kFixed.contains(c))
                fixedTotal += header->sectionSize(c);
        }
        const int available = table->viewport()->width();
        QVERIFY2(total <= available, qPrintable(QStringLiteral("%1 > %2").arg(total).arg(available)));
        QVERIFY(!table->horizontalScrollBar()->isVisible());
        const int name = header->sectionSize(FileListModel::nameColumn);
        QVERIFY2(2 * name >= available - fixedTotal,
                 qPrintable(QStringLiteral("name %1 of %2").arg(name).arg(available - fixedTotal)));
        // The sorted column, with room for its title and arrow.
        const int sorted = FileListModel::columnOf(key);
        QVERIFY2(!header->isSectionHidden(sorted), qPrintable(QStringLiteral("column %1 hidden").arg(sorted)));
        QCOMPARE(header->sortIndicatorSection(), sorted);
        const QString title = table->model()->headerData(sorted, Qt::Horizontal).toString();
        const int mark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
        QVERIFY(header->sectionSize(sorted) >= header->fontMetrics().horizontalAdvance(title) + mark);
        // The second date goes before the folder, the folder before the first.
        const int firstDate =
            key == SortKey::modified ? FileListModel::dateModifiedColumn : FileListModel::dateAddedColumn;
        const int secondDate = firstDate == FileListModel::dateAddedColumn ? FileListModel::dateModifiedColumn
                                                                           : FileListModel::dateAddedColumn;
        if (header->isSectionHidden(FileListModel::folderColumn))
            QVERIFY(header->isSectionHidden(secondDate));
        if (header->isSectionHidden(firstDate))
            QVERIFY(header->isSectionHidden(FileListModel::folderColumn));
        // A name within the name's ideal width is cut only once the folder is
        // down to its least width, or to what its last folders' names need
        // (a longer name leaves the folder its paths).
        const QFontMetrics fm(table->font());
        int tail = 0;
        for (const FileItem& file : files)
            tail = std::max(tail,
                            fm.horizontalAdvance(QString(QChar(0x2026)) + u'/' + QFileInfo(file.path).dir().dirName()));
        const int folderKept =
            std::max(FileListView::folderMin,
                     std::min(FileListView::folderTailMost,
                              tail + int(std::ceil(2 * table->delegate()->design().spacing.xs)) + 14));
        for (const FileItem& file : files)
            if (name < fm.horizontalAdvance(file.name) + FileItemDelegate::rowThumbnailSide
                        + FileItemDelegate::rowThumbnailGap
                && fm.horizontalAdvance(file.name) + FileItemDelegate::rowThumbnailSide
                        + FileItemDelegate::rowThumbnailGap
                    <= FileListView::nameIdeal
                && !header->isSectionHidden(FileListModel::folderColumn))
                QVERIFY2(header->sectionSize(FileListModel::folderColumn) <= folderKept,
                         qPrintable(file.name
                                    + QStringLiteral(" cut beside a folder of %1 px")
                                          .arg(header->sectionSize(FileListModel::folderColumn))));
    }

    // A path too long for its room loses whole folders from its middle, at a
    // separator, keeping its start and as much of its end as fits.
    void pathLosesItsMiddleFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("room"); // a text as wide as the room
        QTest::addColumn<QString>("shown");
        const QString e(QChar(0x2026));
        QTest::newRow("fits") << "~/Downloads"
                              << "~/Downloads"
                              << "~/Downloads";
        QTest::newRow("two last folders") << "~/Documents/Work/Projects/site"
                                          << "~/" + e + "/Projects/site"
                                          << "~/" + e + "/Projects/site";
        QTest::newRow("last folder") << "~/Documents/Work/Projects/site"
                                     << "~/" + e + "/site"
                                     << "~/" + e + "/site";
        QTest::newRow("outside home") << "/srv/share/media/films"
                                      << "/srv/" + e + "/films"
                                      << "/srv/" + e + "/films";
        QTest::newRow("no room for the start") << "/srv/share/media/films" << e + "/films" << e + "/films";
    }
    // Too narrow for "…/" and the last folder, a path is cut once, at its
    // head: one "…", and the last folder's name whole while it fits beside
    // it ("…Kitchen renovation"), else the end of that name.
    void aPathIsCutOnceAtItsHead_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("room");
        QTest::addColumn<bool>("nameWhole");
        const QString e(QChar(0x2026));
        const QString deep = "~/Documents/Receipts/Scanned/Kitchen renovation";
        QTest::newRow("the name whole") << deep << e + "Kitchen renovation" << true;
        QTest::newRow("the bare name's width") << deep << "Kitchen renovation" << false;
        QTest::newRow("the name's end") << deep << e + "renovation" << false;
        QTest::newRow("nothing between") << "~/Kitchen renovation" << e + "Kitchen renovation" << true;
    }
    void aPathIsCutOnceAtItsHead()
    {
        QFETCH(QString, path);
        QFETCH(QString, room);
        QFETCH(bool, nameWhole);
        const QFontMetricsF fm(QApplication::font());
        // A pixel over the room's text, which the cut rounds within.
        const qreal width = fm.horizontalAdvance(room) + 1;
        const QString shown = PathText::elided(path, fm, width);
        QVERIFY2(shown.startsWith(QChar(0x2026)) && shown.count(QChar(0x2026)) == 1, qPrintable(shown));
        QVERIFY2(path.endsWith(shown.mid(1)) && shown.size() > 4, qPrintable(shown));
        QCOMPARE(shown.endsWith(QLatin1String("Kitchen renovation")), nameWhole);
        QVERIFY(fm.horizontalAdvance(shown) <= width);
    }

    void pathLosesItsMiddleFolders()
    {
        QFETCH(QString, path);
        QFETCH(QString, room);
        QFETCH(QString, shown);
        const QFontMetricsF fm(QApplication::font());
        QCOMPARE(PathText::elided(path, fm, fm.horizontalAdvance(room)), shown);
        // However narrow, nothing wider than the room.
        for (qreal width : {80.0, 40.0, 12.0}) {
            const QString cut = PathText::elided(path, fm, width);
            QVERIFY(fm.horizontalAdvance(cut) <= width);
            QVERIFY2(cut.count(QChar(0x2026)) <= 1, qPrintable(cut));
        }
    }
};

QTEST_MAIN(tst_FileBrowserColumns)
#include "tst_filebrowsercolumns.moc"
