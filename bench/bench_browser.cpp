// The file browser with a large library, offscreen:
//   - switching to a page of 60,000 files: the browser made, the list sorted
//     into its model and the first frame painted (by date, and by name);
//   - scrolling the grid page by page once the thumbnails are cached: the
//     GUI thread's work for each frame (scroll, layout, paint);
//   - the resident memory the 60,000-row browser adds to the process.
// The files are real (empty) files in a temporary folder, so that thumbnail
// lookups see them as a running application does.
//
//   bench_browser [count]      (default 60000)
#include "core/model/AppState.h"
#include "core/model/FileItem.h"
#include "core/services/ThumbnailService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/memory/Allocator.h"
#include "platform/quicklook/FileStamp.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileGridView.h"
#include "ui/browser/FileListModel.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/ThumbnailView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

double residentMB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The library: `count` files in 60 folders, of several kinds.
QList<FileItem> makeLibrary(const QString& root, int count)
{
    static const char* const kinds[] = {"jpg", "png", "pdf", "mp3", "zip", "txt"};
    QList<FileItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/folder-%1").arg(i % 60);
        if (i < 60)
            QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/file %1.%2").arg(i).arg(QLatin1String(kinds[i % 6]));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.close();
        FileItem item = FileItem::fromDisk(path).value_or(FileItem::fromPath(path));
        // Spread sizes and dates as a real library has them.
        item.size = qint64(i) * 7919 % 50'000'000;
        item.dateAdded = QDateTime::fromSecsSinceEpoch(1'700'000'000 + qint64(i) * 104729 % 60'000'000, Qt::UTC);
        items << item;
    }
    return items;
}

// Seeds the thumbnail cache for the rows the grid shows now, as if they had
// been generated earlier.
void seedVisible(FileGridView& grid, FileListModel& model, const QImage& picture)
{
    ThumbnailService& service = ThumbnailService::shared();
    const int side = ThumbnailView::requestedSide(grid.side());
    const qint64 cost = qint64(picture.width()) * picture.height() * 4;
    // The rows from the top-left cell on, as many as a page holds and a row more.
    const QModelIndex first = grid.indexAt(QPoint(grid.gridSize().width() / 2, 1));
    const int start = std::max(0, first.isValid() ? first.row() - grid.columnCount() : 0);
    const int perPage = grid.columnCount() * (grid.viewport()->height() / std::max(1, grid.gridSize().height()) + 2);
    for (int row = start; row < std::min(model.rowCount(), start + perPage + grid.columnCount()); ++row) {
        if (!grid.isRowVisible(row))
            continue;
        const FileItem& item = model.itemAt(row);
        const QString key = ThumbnailService::key(item.url(), QSizeF(side, side));
        if (!service.cache().contains(key))
            service.cache().setObject(key, ThumbnailService::Cache::Entry{picture, FileStamp::of(item.path)}, cost);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Memory::configureAllocator(); // as the application's main() sets it
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 60000;
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    AppState state(defaults);

    const QList<FileItem> library = makeLibrary(dir.filePath(QStringLiteral("lib")), count);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    DesignTokensRoot::apply(&window, defaults);
    window.resize(1180, 760);
    window.show();
    QApplication::processEvents();

    // 1. Switching to the page: make, sort, first paint.
    for (SortKey key : {SortKey::date, SortKey::name}) {
        state.setSortKey(key);
        std::vector<double> samples;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer t;
            t.start();
            auto* browser = new FileBrowserView(state.browser(), library, QStringLiteral("No files"),
                                                QStringLiteral("doc"), QString(), false);
            layout->addWidget(browser);
            browser->show();
            QApplication::sendPostedEvents();
            browser->gridView()->viewport()->repaint();
            samples.push_back(double(t.nsecsElapsed()) / 1e6);
            delete browser;
            QApplication::processEvents();
        }
        std::printf("page of %d files, sorted by %s: made, sorted and first painted in %.1f ms (median of %zu)\n",
                    count, qPrintable(key.rawValue()), median(samples), samples.size());
    }
    state.setSortKey(SortKey::date);

    // 2. The memory a browser of all the files adds.
    malloc_trim(0);
    const double before = residentMB();
    auto* browser = new FileBrowserView(state.browser(), library, QStringLiteral("No files"), QStringLiteral("doc"),
                                        QString(), false);
    layout->addWidget(browser);
    browser->show();
    QApplication::processEvents();
    browser->gridView()->viewport()->repaint();
    const double after = residentMB();
    std::printf("resident memory added by a browser of %d rows: %.1f MB\n", count, after - before);

    // 3. Scrolling page by page with the pictures cached.
    FileGridView& grid = *browser->gridView();
    FileListModel& model = *browser->model();
    QImage picture(160, 120, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(90, 140, 200));
    QScrollBar* bar = grid.verticalScrollBar();
    const int page = grid.viewport()->height();
    const int pages = std::min(200, bar->maximum() / std::max(1, page));
    // Warm: every page once, its pictures seeded.
    for (int i = 0; i <= pages; ++i) {
        bar->setValue(i * page);
        QApplication::processEvents();
        seedVisible(grid, model, picture);
    }
    // Whatever was asked for while warming has arrived.
    for (int spins = 0; spins < 20000 && model.pendingThumbnailCount() + model.runningThumbnailCount() > 0; ++spins)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::vector<double> frames;
    for (int i = 0; i <= pages; ++i) {
        QElapsedTimer t;
        t.start();
        // One frame: the scroll, then the viewport painted once.
        bar->setValue(i * page);
        grid.viewport()->repaint();
        frames.push_back(double(t.nsecsElapsed()) / 1e6);
        // What the frame left queued is not part of the next one.
        QApplication::processEvents();
    }
    std::sort(frames.begin(), frames.end());
    std::printf("grid scrolled page by page (%zu frames, pictures cached): median %.2f ms, 95th %.2f ms, worst %.2f ms "
                "per frame\n",
                frames.size(), median(frames), frames[frames.size() * 95 / 100], frames.back());
    delete browser;
    return 0;
}
