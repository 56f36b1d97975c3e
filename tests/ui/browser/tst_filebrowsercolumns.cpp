#include "core/model/AppState.h"
#include "support/TestSupport.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileListModel.h"
#include "ui/browser/FileListView.h"
#include "ui/widgets/PathText.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>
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
    // Widths of a table × the column sorted on → the columns that step aside;
    // the name always gets at least half of what the fixed columns leave.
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
        QTest::newRow("850, by name: date added first") << 850 << name << Columns{added};
        QTest::newRow("700, by name: then kind") << 700 << name << Columns{added, kind};
        QTest::newRow("560, by name: then date modified") << 560 << name << Columns{added, kind, modified};
        QTest::newRow("450, by name: then size") << 450 << name << Columns{added, kind, modified, size};
        QTest::newRow("380, by name: the name alone") << 380 << name << Columns{added, kind, modified, size, folder};
        // The column sorted on stays: the kind goes first instead.
        QTest::newRow("850, by date added") << 850 << added << Columns{kind};
        QTest::newRow("700, by date added") << 700 << added << Columns{kind, modified};
        QTest::newRow("520, by date added") << 520 << added << Columns{kind, modified, size, folder};
        QTest::newRow("560, by kind") << 560 << kind << Columns{added, modified, size};
        QTest::newRow("450, by size") << 450 << size << Columns{added, kind, modified, folder};
        // Too narrow for even that: the name alone, the sorted column last to go.
        QTest::newRow("300, by size") << 300 << size << Columns{added, kind, modified, size, folder};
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
        // The name keeps room for its text, up to its ideal width.
        QVERIFY(name >= std::min(FileListView::nameIdeal, available));
        // The folder takes no more than its paths need.
        QVERIFY(fit.width.value(FileListModel::folderColumn) <= content.value(FileListModel::folderColumn));
    }

    // A name short enough, a folder long: the folder still gets no more than
    // the name; a column the user sized keeps its width and the name gives way.
    void folderAndUserSizedColumns()
    {
        QHash<int, int> content = downloadsContent();
        content[FileListModel::nameColumn] = 90;
        content[FileListModel::folderColumn] = 900;
        FileListView::ColumnFit fit = FileListView::fitColumnWidths(1000, content, {}, FileListModel::nameColumn);
        QCOMPARE(fit.width.value(FileListModel::folderColumn), (1000 - 490) / 2);
        QCOMPARE(fit.width.value(FileListModel::nameColumn), 1000 - 490 - (1000 - 490) / 2);

        content = downloadsContent();
        content[FileListModel::kindColumn] = 260;
        fit = FileListView::fitColumnWidths(1100, content, {FileListModel::kindColumn}, FileListModel::nameColumn);
        QCOMPARE(fit.width.value(FileListModel::kindColumn), 260);
        QCOMPARE(fit.width.value(FileListModel::nameColumn) + fit.width.value(FileListModel::folderColumn),
                 1100 - 260 - 70 - 150 - 150);
    }

    // The table itself, with a list of downloads, at the widths a window of
    // 1400, 900 and 640 px leaves it (with and without the inspector): no
    // sideways scrolling, the name at least half of the free width, the
    // date added stepping aside before the kind when sorted by name.
    void tableAtWindowWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1400") << 1150;
        QTest::newRow("1400 with the inspector") << 860;
        QTest::newRow("900") << 650;
        QTest::newRow("640") << 420;
    }
    void tableAtWindowWidths()
    {
        QFETCH(int, width);
        TestSupport::PrivateDefaults defaults;
        AppState state(defaults);
        state.setViewMode(ViewMode::list);
        state.setSortKey(SortKey::name);
        state.setSortAscending(true);
        const QList<FileItem> files{
            download(QStringLiteral("code-editor_1.96.2-1734607745_amd64.deb"), QDir::homePath() + "/Downloads", 1),
            download(QStringLiteral("Quarterly report for the board, final (2).pdf"),
                     QDir::homePath() + "/Downloads/office/reports", 2),
            download(QStringLiteral("holiday.jpg"), QDir::homePath() + "/Downloads", 3)};
        FileBrowserView browser(state.browser(), files, QStringLiteral("Nothing"), QStringLiteral("tray"),
                                QStringLiteral("Nothing here."), false);
        browser.resize(width, 500);
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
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
        if (header->isSectionHidden(FileListModel::kindColumn))
            QVERIFY(header->isSectionHidden(FileListModel::dateAddedColumn));
        // The short folder shows whole beside the name.
        if (!header->isSectionHidden(FileListModel::folderColumn))
            QVERIFY(header->sectionSize(FileListModel::folderColumn)
                    > QFontMetrics(table->font()).horizontalAdvance(QStringLiteral("~/Downloads")));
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
    void pathLosesItsMiddleFolders()
    {
        QFETCH(QString, path);
        QFETCH(QString, room);
        QFETCH(QString, shown);
        const QFontMetricsF fm(QApplication::font());
        QCOMPARE(PathText::elided(path, fm, fm.horizontalAdvance(room)), shown);
        // However narrow, nothing wider than the room.
        for (qreal width : {40.0, 12.0})
            QVERIFY(fm.horizontalAdvance(PathText::elided(path, fm, width)) <= width);
    }
};

QTEST_MAIN(tst_FileBrowserColumns)
#include "tst_filebrowsercolumns.moc"
