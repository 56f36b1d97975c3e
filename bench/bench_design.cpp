// The design system's drawing costs, offscreen:
//   - one repaint of a card and of a chip (their surface alone, and the widget
//     with its content through QWidget::render), and of the shared views made
//     of them: a category card and a filter chip;
//   - re-theming a window of 200 themed widgets when the stored style changes,
//     up to the window painted again, for plain surfaces and for the shared
//     views;
//   - with a home folder given (bench_design <root>), the Home page over that
//     library: its first frame once the library's first gather is done.
// Prints medians.
#include "app/pages/HomeView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/memory/Allocator.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/CategoryCard.h"
#include "ui/widgets/CountBadge.h"
#include "ui/widgets/FilterChipsBar.h"
#include "ui/widgets/StyledIcon.h"
#include "ui/widgets/ThemedCard.h"
#include "ui/widgets/ThemedChip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// Median time of one call, in microseconds, over `rounds` rounds of `perRound` calls.
double medianMicros(int rounds, int perRound, const std::function<void()>& f)
{
    std::vector<double> samples;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < perRound; ++i)
            f();
        samples.push_back(double(t.nsecsElapsed()) / 1000.0 / perRound);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Switches the stored style `rounds` times; gives the medians of the time
// until every widget has its tokens, and until the window is painted again.
std::pair<double, double> retheme(QWidget& window, UserDefaults& defaults, int rounds)
{
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> switchOnly, switchAndPaint;
    for (int round = 0; round < rounds; ++round) {
        const QString next = round % 2 ? QStringLiteral("playful") : QStringLiteral("minimal");
        QElapsedTimer t;
        t.start();
        defaults.setString(VisualStyles::settingsKey, next);
        switchOnly.push_back(double(t.nsecsElapsed()) / 1e6);
        // Layouts settle, then the window paints once.
        QApplication::processEvents();
        QPainter p(&frame);
        window.render(&p);
        p.end();
        switchAndPaint.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return {median(switchOnly), median(switchAndPaint)};
}

LibraryCollection sampleCollection()
{
    LibraryCollection c;
    for (int i = 0; i < 4; ++i)
        c.items << FileItem::fromPath(QStringLiteral("/nowhere/photo-%1.png").arg(i));
    c.totalCount = 12345;
    c.totalBytes = 6'789'000'000;
    c.isLoaded = true;
    return c;
}

SearchFilter sampleFilter()
{
    SearchFilter f;
    f.category = FileCategory::documents;
    f.date = DateFilter::lastWeek();
    f.text = QStringLiteral("invoice");
    return f;
}

// The Home page over the library in `root`: the first frame after the first
// gather, and a frame after a style change.
void homePage(const QByteArray& root, UserDefaults& defaults)
{
    qputenv("HOME", root);
    defaults.setString(VisualStyles::settingsKey, QStringLiteral("playful"));
    LibraryStore store(defaults);
    AppState state(defaults);
    SearchController search(store, state);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* home = new HomeView(store, state, search,
                              {QStringLiteral("screenshots today"), QStringLiteral("pdfs from last week"),
                               QStringLiteral("videos larger than 1gb"), QStringLiteral("images from slack"),
                               QStringLiteral("installers older than 30 days"), QStringLiteral("zips in downloads")});
    layout->addWidget(home);
    DesignTokensRoot::apply(&window, defaults);
    window.resize(1180, 760);
    window.show();
    QApplication::processEvents();

    QElapsedTimer gather;
    gather.start();
    store.start();
    while (store.isLoading() || store.collections().size() < 8) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(1);
    }
    const double gatherMs = double(gather.nsecsElapsed()) / 1e6;
    // The page follows the store as its signals arrive; the frame is what the
    // window paints next.
    QElapsedTimer frameTime;
    frameTime.start();
    QApplication::processEvents();
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&frame);
        window.render(&p);
    }
    const double firstFrame = double(frameTime.nsecsElapsed()) / 1e6;

    // The page built afresh over the gathered library, up to its first frame.
    std::vector<double> built;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        QWidget w;
        auto* l = new QVBoxLayout(&w);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new HomeView(store, state, search, {QStringLiteral("screenshots today")}));
        DesignTokensRoot::apply(&w, defaults);
        w.resize(1180, 760);
        w.show();
        QApplication::processEvents();
        QPainter p(&frame);
        w.render(&p);
        p.end();
        built.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const auto [tokens, painted] = retheme(window, defaults, 6);
    std::printf("home page over %s: first gather %.0f ms (%lld files, %lld recents, %lld downloads); first frame after "
                "it %.2f ms; built and painted anew %.2f ms (median of %zu); re-themed %.2f ms, painted %.2f ms\n",
                root.constData(), gatherMs, qint64(store.allItems().size()), qint64(store.recents().size()),
                qint64(store.downloads().size()), firstFrame, median(built), built.size(), tokens, painted);
}
} // namespace

int main(int argc, char** argv)
{
    Memory::configureAllocator(); // as the application's main() sets it
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    const QColor tint(242, 140, 64);

    for (VisualStyle style : VisualStyles::allCases()) {
        const DesignTokens& d = DesignTokens::forStyle(style);
        QImage img(260, 160, QImage::Format_ARGB32_Premultiplied);
        const QPalette pal = QApplication::palette();
        const double cardSurface = medianMicros(9, 500, [&] {
            QPainter p(&img);
            ThemedCardModifier{tint, false, true, d}.paint(p, QRectF(10, 10, 240, 140), pal);
        });
        const double chipSurface = medianMicros(9, 500, [&] {
            QPainter p(&img);
            ThemedChipModifier{tint, d}.paint(p, QRectF(10, 10, 90, 26), pal);
        });

        defaults.setString(VisualStyles::settingsKey, VisualStyles::rawValue(style));
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* card = new ThemedCard(tint, false, true);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->addWidget(new StyledIcon(QStringLiteral("photo.on.rectangle.angled"), tint, 34));
        cardLayout->addWidget(new QLabel(QStringLiteral("Images")));
        cardLayout->addWidget(new CountBadge(12345, tint));
        auto* chip = new ThemedChip(tint);
        (new QVBoxLayout(chip))->addWidget(new QLabel(QStringLiteral("Videos")));
        layout->addWidget(card);
        layout->addWidget(chip);
        DesignTokensRoot::apply(&host, defaults);
        host.resize(260, 240);
        host.show();
        QApplication::processEvents();
        QImage out(host.size(), QImage::Format_ARGB32_Premultiplied);
        const double cardWidget = medianMicros(9, 200, [&] {
            QPainter p(&out);
            card->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        const double chipWidget = medianMicros(9, 200, [&] {
            QPainter p(&out);
            chip->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        std::printf(
            "%s: card surface %.1f us, card with content %.1f us; chip surface %.1f us, chip with label %.1f us\n",
            qPrintable(VisualStyles::rawValue(style)), cardSurface, cardWidget, chipSurface, chipWidget);

        // The shared views: a category card (four thumbnails, figures) and a
        // filter chip (its menu button and remove button).
        QWidget views;
        auto* viewsLayout = new QVBoxLayout(&views);
        auto* category = new CategoryCard(FileCategory::images, sampleCollection(), [] {});
        auto* bar = new FilterChipsBar;
        bar->setFilter(sampleFilter());
        viewsLayout->addWidget(category);
        viewsLayout->addWidget(bar);
        DesignTokensRoot::apply(&views, defaults);
        views.resize(320, 260);
        views.show();
        QApplication::processEvents();
        QImage viewsOut(views.size(), QImage::Format_ARGB32_Premultiplied);
        const double categoryCard = medianMicros(9, 200, [&] {
            QPainter p(&viewsOut);
            category->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        QWidget* chipView = bar->chipViews().first();
        const double filterChip = medianMicros(9, 200, [&] {
            QPainter p(&viewsOut);
            chipView->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        std::printf("%s: category card %.1f us, filter chip %.1f us (a repaint with content)\n",
                    qPrintable(VisualStyles::rawValue(style)), categoryCard, filterChip);
    }

    // A window of 200 themed widgets: 50 cards, each holding an icon, a count
    // badge and a chip, in a grid.
    defaults.setString(VisualStyles::settingsKey, QStringLiteral("playful"));
    QWidget window;
    auto* grid = new QGridLayout(&window);
    int themed = 0;
    for (int i = 0; i < 50; ++i) {
        auto* card = new ThemedCard(tint, false, true);
        auto* l = new QVBoxLayout(card);
        l->addWidget(new StyledIcon(QStringLiteral("film.stack"), tint, 34));
        l->addWidget(new CountBadge(i * 37, tint));
        auto* chip = new ThemedChip(tint);
        (new QVBoxLayout(chip))->addWidget(new QLabel(QStringLiteral("chip")));
        l->addWidget(chip);
        grid->addWidget(card, i / 10, i % 10);
        themed += 4;
    }
    DesignTokensRoot::apply(&window, defaults);
    window.resize(1180, 760);
    window.show();
    QApplication::processEvents();
    const auto [plainTokens, plainPainted] = retheme(window, defaults, 10);
    std::printf("re-theme of a window with %d themed widgets: tokens to every widget %.2f ms, until painted %.2f ms "
                "(medians of 10)\n",
                themed, plainTokens, plainPainted);

    // The same with the shared views: 40 category cards and 40 chip bars of
    // three chips each.
    defaults.setString(VisualStyles::settingsKey, QStringLiteral("playful"));
    QWidget shared;
    auto* sharedGrid = new QGridLayout(&shared);
    int sharedThemed = 0;
    for (int i = 0; i < 40; ++i) {
        sharedGrid->addWidget(new CategoryCard(FileCategory::allCases()[i % 8], sampleCollection(), [] {}), (i / 8) * 2,
                              i % 8);
        auto* bar = new FilterChipsBar;
        bar->setFilter(sampleFilter());
        sharedGrid->addWidget(bar, (i / 8) * 2 + 1, i % 8);
        sharedThemed += 2 + int(bar->chipViews().size());
    }
    DesignTokensRoot::apply(&shared, defaults);
    shared.resize(1180, 760);
    shared.show();
    QApplication::processEvents();
    const auto [sharedTokens, sharedPainted] = retheme(shared, defaults, 10);
    std::printf("re-theme of a window with %d themed shared views (category cards, chip bars, chips): tokens to every "
                "widget %.2f ms, until painted %.2f ms (medians of 10)\n",
                sharedThemed, sharedTokens, sharedPainted);

    if (argc > 1)
        homePage(QByteArray(argv[1]), defaults);
    return 0;
}
