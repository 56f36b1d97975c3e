// The shared views of the UI kit, offscreen: thumbnails, category cards, the
// index banner and the filter chips bar.
#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "core/services/ThumbnailService.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "support/Deadline.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "support/ThemeFixtures.h"
#include "support/WindowFixture.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/CategoryCard.h"
#include "ui/widgets/FilterChipsBar.h"
#include "ui/widgets/ProgressSpinner.h"
#include "ui/widgets/SpotlightBanner.h"
#include "ui/widgets/ThemedChip.h"
#include "ui/widgets/ThumbnailView.h"

#include <QApplication>
#include <QCoroTimer>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Answers each request with a plain picture of `color` after `delay`, and
// records the requests.
class FakeGenerator : public ThumbnailGenerator {
public:
    FakeGenerator() : ThumbnailGenerator(QStringList{}) {}

    QList<Request> requests;
    QColor color = Qt::red;
    QSize pictureSize; // the request's pixel box when empty
    std::chrono::milliseconds delay{30};
    // The picture stands in for this time only (its helper ran out of time).
    bool provisional = false;

    QCoro::Task<std::optional<Representation>> generateBestRepresentation(Request r) override
    {
        requests.append(r);
        const FileStamp stamp = FileStamp::of(r.path);
        const QColor c = color;
        const QSize size = pictureSize.isEmpty() ? r.pixelBox() : pictureSize;
        co_await QCoro::sleepFor(delay);
        QImage img(size, QImage::Format_ARGB32);
        img.fill(c);
        co_return Representation{img, RepresentationType::thumbnail, stamp, provisional};
    }
};

// A service over a fake generator that waits, when it goes, for the
// pictures it is still making (a failed check leaves early).
struct Thumbnails {
    FakeGenerator generator;
    ThumbnailService service{generator};
    ~Thumbnails()
    {
        (void)QTest::qWaitFor([this] { return service.inFlightCount() == 0; }, TestSupport::kDeadlineMs);
    }
};

FileItem fileAt(const QString& path, FileCategorySet categories = {FileCategory::images})
{
    FileItem item = FileItem::fromPath(path);
    item.categories = categories;
    return item;
}

bool near(QColor a, QColor b, int tolerance = 8)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QImage grabbed(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

bool isGrey(QRgb px, int tolerance = 6)
{
    return qAbs(qRed(px) - qGreen(px)) <= tolerance && qAbs(qGreen(px) - qBlue(px)) <= tolerance;
}

using TestSupport::testPalette;

// A window publishing the tokens of `style`, holding one widget.
struct Host {
    TestSupport::PrivateDefaults defaults;
    QWidget window;
    Host(VisualStyle style, QWidget* content, QSize size = QSize(320, 240))
    {
        defaults.setString(VisualStyles::settingsKey, VisualStyles::rawValue(style));
        window.setPalette(testPalette());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        content->setParent(&window);
        layout->addWidget(content);
        layout->addStretch(1);
        DesignTokensRoot::apply(&window, defaults);
        window.resize(size);
        window.show();
    }
    QImage image() { return window.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
};

} // namespace

class tst_SharedViews : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;

    QString file(const QString& name) { return TestSupport::writeFile(m_files.filePath(name), name.toUtf8()); }

private slots:
    // ---- Thumbnail view
    void requestedSide_data();
    void requestedSide();
    void placeholderFollowsTheCategory();
    void loadsWhenPaintedAndSharesTheCache();
    void leavingTheScreenDropsTheRequest();
    void aPictureOnlyStandingInIsAskedAgainWhenShownAgain();
    void anotherPathAsksAgain();
    void fillCropsFitLeavesBands();

    // ---- Category card
    void cardFace_data();
    void cardFace();
    void cardIsOneButton();
    void cardInBothStyles();

    // ---- Index banner
    void bannerFollowsTheHealth();
    void bannerForAnEmptyIndex();
    void bannerWhenFoldersCannotBeWatched();

    // ---- Filter chips bar
    void chipEdits_data();
    void chipEdits();
    void chipsBar();
    void chipPaddingFollowsTheStyle();
};

// ---- Thumbnail view

void tst_SharedViews::requestedSide_data()
{
    QTest::addColumn<double>("side");
    QTest::addColumn<int>("requested");
    QTest::newRow("table row") << 22.0 << 48;
    QTest::newRow("48") << 48.0 << 48;
    QTest::newRow("just over 48") << 48.5 << 96;
    QTest::newRow("96") << 96.0 << 96;
    QTest::newRow("grid cell") << 120.0 << 160;
    QTest::newRow("160") << 160.0 << 160;
    QTest::newRow("256") << 256.0 << 256;
    QTest::newRow("300") << 300.0 << 512;
    QTest::newRow("huge") << 5000.0 << 512;
    QTest::newRow("zero") << 0.0 << 48;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 512;
}

void tst_SharedViews::requestedSide()
{
    QFETCH(double, side);
    QFETCH(int, requested);
    QCOMPARE(ThumbnailView::requestedSide(side), requested);
}

void tst_SharedViews::placeholderFollowsTheCategory()
{
    // A file of no category shows the documents placeholder.
    QCOMPARE(ThumbnailView::placeholderCategory(fileAt(QStringLiteral("/x/none"), {})), FileCategory::documents);
    QCOMPARE(ThumbnailView::placeholderSymbol(FileCategory::documents), QStringLiteral("doc.richtext"));
    QCOMPARE(ThumbnailView::placeholderCategory(
                 fileAt(QStringLiteral("/x/a.png"), {FileCategory::screenshots, FileCategory::images})),
             FileCategory::images);
    // Every placeholder symbol comes from the icon theme.
    for (FileCategory c : FileCategory::allCases())
        QVERIFY2(!Symbols::themeName(ThumbnailView::placeholderSymbol(c)).isEmpty(), qPrintable(c.rawValue()));

    // Drawn: the tint's faint tile, inset from the square's edge.
    QImage img(100, 100, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        ThumbnailView::paintPlaceholder(p, QRectF(0, 0, 100, 100), FileCategory::videos);
    }
    QCOMPARE(img.pixelColor(3, 50), QColor(Qt::white)); // inside the 8 % inset
    const QColor tile = img.pixelColor(12, 50);
    QVERIFY(tile != QColor(Qt::white));
    QColor expected = DesignColors::withOpacity(FileCategory(FileCategory::videos).tint(), 0.12);
    QColor blended =
        QColor::fromRgbF(1 - expected.alphaF() * (1 - expected.redF()), 1 - expected.alphaF() * (1 - expected.greenF()),
                         1 - expected.alphaF() * (1 - expected.blueF()));
    QVERIFY2(near(tile, blended, 3), qPrintable(tile.name()));
}

void tst_SharedViews::loadsWhenPaintedAndSharesTheCache()
{
    Thumbnails t;
    FakeGenerator& generator = t.generator;
    ThumbnailService& service = t.service;
    const FileItem item = fileAt(file(QStringLiteral("a.png")));

    // Not on screen: nothing is asked.
    ThumbnailView hidden(item, 120, ThumbnailView::ContentMode::fill, service);
    QTest::qWait(50);
    QVERIFY(generator.requests.isEmpty());

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ThumbnailView(item, 120, ThumbnailView::ContentMode::fill, service);
    layout->addWidget(view);
    QSignalSpy changed(view, &ThumbnailView::imageChanged);
    window.show();
    QVERIFY(TestSupport::windowExposed(&window));
    QTRY_VERIFY(view->isLoading() || view->image());
    QTRY_VERIFY(view->image().has_value());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(generator.requests.size(), 1);
    // Side 120 asks for the 160 square, at no given scale (the screen's).
    QCOMPARE(generator.requests.first().size, QSizeF(160, 160));
    QCOMPARE(generator.requests.first().path, item.path);
    // Faded in, then drawn in full: the picture's colour fills the square.
    QTRY_VERIFY(near(grabbed(*view).pixelColor(60, 60), Qt::red));

    // Another view of the same file near that side takes the cached picture
    // at once, without asking and without waiting.
    auto* second = new ThumbnailView(item, 150, ThumbnailView::ContentMode::fit, service);
    layout->addWidget(second);
    second->show();
    second->repaint();
    QVERIFY(second->image().has_value());
    QVERIFY(!second->isLoading());
    QCOMPARE(generator.requests.size(), 1);
    QVERIFY(near(grabbed(*second).pixelColor(75, 75), Qt::red));

    // A new side or content mode draws again without asking.
    view->setSide(140);
    view->setContentMode(ThumbnailView::ContentMode::fit);
    view->repaint();
    QTest::qWait(50);
    QCOMPARE(generator.requests.size(), 1);
}

void tst_SharedViews::leavingTheScreenDropsTheRequest()
{
    Thumbnails t;
    FakeGenerator& generator = t.generator;
    generator.delay = std::chrono::milliseconds(150);
    ThumbnailService& service = t.service;
    const FileItem item = fileAt(file(QStringLiteral("b.png")));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ThumbnailView(item, 96, ThumbnailView::ContentMode::fill, service);
    layout->addWidget(view);
    window.show();
    QVERIFY(TestSupport::windowExposed(&window));
    QTRY_VERIFY(view->isLoading());
    view->hide();
    QVERIFY(!view->isLoading());

    // The service finishes and caches the picture; the hidden view does not take it.
    QTRY_VERIFY(service.cachedThumbnail(item.url(), QSizeF(96, 96)).has_value());
    QTest::qWait(30);
    QVERIFY(!view->image().has_value());

    // Back on screen it takes the cached picture without asking again.
    view->show();
    view->repaint();
    QVERIFY(view->image().has_value());
    QCOMPARE(generator.requests.size(), 1);

    // A view deleted while it waits is simply gone when the picture comes.
    const FileItem other = fileAt(file(QStringLiteral("c.png")));
    auto* doomed = new ThumbnailView(other, 96, ThumbnailView::ContentMode::fill, service);
    layout->addWidget(doomed);
    doomed->show();
    doomed->repaint();
    QVERIFY(doomed->isLoading());
    delete doomed;
    QTRY_VERIFY(service.cachedThumbnail(other.url(), QSizeF(96, 96)).has_value());
}

void tst_SharedViews::aPictureOnlyStandingInIsAskedAgainWhenShownAgain()
{
    Thumbnails t;
    FakeGenerator& generator = t.generator;
    generator.provisional = true;
    const FileItem item = fileAt(file(QStringLiteral("late.png")));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ThumbnailView(item, 96, ThumbnailView::ContentMode::fill, t.service);
    layout->addWidget(view);
    window.show();
    QVERIFY(TestSupport::windowExposed(&window));
    QTRY_VERIFY(view->image().has_value());
    // On screen: asked for before the work ahead of the view.
    QCOMPARE(generator.requests.size(), 1);
    QCOMPARE(generator.requests.first().priority, ThumbnailGenerator::Priority::interactive);
    // Shown, not kept: drawing it again does not ask again.
    view->repaint();
    QTest::qWait(50);
    QCOMPARE(generator.requests.size(), 1);
    QVERIFY(!t.service.cachedThumbnail(item.url(), QSizeF(96, 96)).has_value());

    // Shown again, it is asked for again, and this time kept.
    generator.provisional = false;
    view->hide();
    view->show();
    view->repaint();
    QTRY_COMPARE(generator.requests.size(), 2);
    QTRY_VERIFY(t.service.cachedThumbnail(item.url(), QSizeF(96, 96)).has_value());
    view->hide();
    view->show();
    view->repaint();
    QTest::qWait(50);
    QCOMPARE(generator.requests.size(), 2);
}

void tst_SharedViews::anotherPathAsksAgain()
{
    Thumbnails t;
    FakeGenerator& generator = t.generator;
    ThumbnailService& service = t.service;
    const FileItem first = fileAt(file(QStringLiteral("d.png")));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ThumbnailView(first, 48, ThumbnailView::ContentMode::fill, service);
    layout->addWidget(view);
    window.show();
    QVERIFY(TestSupport::windowExposed(&window));
    QTRY_VERIFY(view->image().has_value());

    // The same path with a newer record asks nothing.
    FileItem renamed = first;
    renamed.size = 99;
    view->setItem(renamed);
    view->repaint();
    QCOMPARE(generator.requests.size(), 1);

    // Another path asks again; the earlier picture stays until the new one comes.
    generator.color = Qt::blue;
    const FileItem second = fileAt(file(QStringLiteral("e.png")));
    view->setItem(second);
    view->repaint();
    QVERIFY(view->isLoading());
    QVERIFY(view->image().has_value());
    QTRY_COMPARE(generator.requests.size(), 2);
    QCOMPARE(generator.requests.last().path, second.path);
    QTRY_VERIFY(!view->isLoading());
    QTRY_VERIFY(near(grabbed(*view).pixelColor(24, 24), Qt::blue));
}

void tst_SharedViews::fillCropsFitLeavesBands()
{
    // A landscape picture in a square: fill covers it, fit leaves bands above and below.
    QImage landscape(200, 100, QImage::Format_ARGB32);
    landscape.fill(Qt::red);
    for (ThumbnailView::ContentMode mode : {ThumbnailView::ContentMode::fill, ThumbnailView::ContentMode::fit}) {
        QImage square(512, 512, QImage::Format_ARGB32);
        square.fill(Qt::white);
        QPainter p(&square);
        ThumbnailView::paintImage(p, QRectF(0, 0, 512, 512), landscape, mode);
        p.end();
        const bool fill = mode == ThumbnailView::ContentMode::fill;
        QCOMPARE(square.pixelColor(256, 256), QColor(Qt::red));
        QCOMPARE(square.pixelColor(256, 10) == QColor(Qt::red), fill);
        QCOMPARE(square.pixelColor(256, 500) == QColor(Qt::red), fill);
        QCOMPARE(square.pixelColor(2, 256), QColor(Qt::red));
    }
}

// ---- Category card

void tst_SharedViews::cardFace_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("previews");
    QTest::addColumn<QString>("size");
    QTest::newRow("still loading") << false << 1 << 1 << qint64(2000) << 1 << "2.0 kB";
    QTest::newRow("loaded, no files") << true << 0 << 0 << qint64(0) << 0 << "No files";
    QTest::newRow("two kept") << true << 2 << 2 << qint64(4000) << 2 << "4.0 kB";
    // The figures count every match, the preview only the newest kept four.
    QTest::newRow("ten kept of many") << true << 10 << 12345 << qint64(5'000'000'000) << 4 << "5.0 GB";
}

void tst_SharedViews::cardFace()
{
    QFETCH(bool, loaded);
    QFETCH(int, kept);
    QFETCH(int, total);
    QFETCH(qint64, bytes);
    QFETCH(int, previews);
    QFETCH(QString, size);
    Thumbnails t;
    ThumbnailService& service = t.service;
    LibraryCollection col;
    for (int i = 0; i < kept; ++i)
        col.items << fileAt(QStringLiteral("/lib/photo-%1.png").arg(i));
    col.totalCount = total;
    col.totalBytes = bytes;
    col.isLoaded = loaded;
    auto* card = new CategoryCard(
        FileCategory::images, col, [] {}, service);
    Host host(VisualStyle::playful, card);
    QVERIFY(TestSupport::windowExposed(&host.window));

    QCOMPARE(card->titleText(), QStringLiteral("Images"));
    QCOMPARE(card->countText(), Fmt::number(total));
    QCOMPARE(card->bytesText(), size);
    QCOMPARE(card->spinner()->isVisible(), !loaded);
    QCOMPARE(int(card->previews().size()), previews);
    const CategoryCard::Face face = card->face();
    for (int i = 0; i < previews; ++i) {
        ThumbnailView* v = card->previews()[i];
        QCOMPARE(v->item().path, col.items[i].path);
        QCOMPARE(v->side(), 36.0);
        QCOMPARE(v->contentMode(), ThumbnailView::ContentMode::fill);
        // At the leading edge of the strip, in list order.
        QCOMPARE(v->geometry().top(), qRound(face.strip.top()));
        QCOMPARE(v->geometry().left(), qRound(face.strip.left() + i * (36 + DesignTokens::playful().spacing.xs)));
    }
    // The strip keeps its height when it is empty.
    QCOMPARE(face.strip.height(), 36.0);
    QVERIFY(card->height() >= int(face.strip.bottom()));

    // A newer slice: thumbnails of files that stay are kept, the spinner goes.
    if (kept >= 2) {
        ThumbnailView* secondView = card->previews()[1];
        LibraryCollection next = col;
        next.items.removeFirst();
        next.isLoaded = true;
        card->setCollection(next);
        QCOMPARE(card->previews().first(), secondView);
        QVERIFY(!card->spinner()->isVisible());
    }
}

void tst_SharedViews::cardIsOneButton()
{
    int clicks = 0;
    LibraryCollection col;
    col.isLoaded = true;
    auto* card = new CategoryCard(FileCategory::music, col, [&] { ++clicks; });
    Host host(VisualStyle::playful, card);
    QVERIFY(TestSupport::windowExposed(&host.window));

    // The empty space between the figures is part of the button.
    const CategoryCard::Face face = card->face();
    QTest::mouseClick(card, Qt::LeftButton, {}, face.figures.center().toPoint());
    QCOMPARE(clicks, 1);
    QTest::mouseClick(card, Qt::LeftButton, {}, face.strip.center().toPoint());
    QCOMPARE(clicks, 2);
    // The shadow's room around the surface is not.
    const QRectF surface = card->surfaceRect();
    QVERIFY(surface.left() > 1);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(clicks, 2);
    // A press that leaves the card before release does nothing.
    QTest::mousePress(card, Qt::LeftButton, {}, surface.center().toPoint());
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(clicks, 2);

    // The pointer over it highlights it.
    QTest::mouseMove(card, surface.center().toPoint());
    QTRY_VERIFY(card->isHovering());
    QVERIFY(card->modifier().highlighted);
}

void tst_SharedViews::cardInBothStyles()
{
    for (VisualStyle style : VisualStyles::allCases()) {
        LibraryCollection col;
        col.isLoaded = true;
        col.totalCount = 3;
        auto* card = new CategoryCard(FileCategory::images, col, [] {});
        Host host(style, card);
        QVERIFY(TestSupport::windowExposed(&host.window));
        const QImage img = host.image();
        const QRect icon = card->face().icon.toRect().translated(card->pos());
        int coloured = 0, tinted = 0;
        const QColor tint = FileCategory(FileCategory::images).tint();
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x) {
                const QColor px = img.pixelColor(x, y);
                coloured += !isGrey(px.rgb());
                tinted += near(px, tint, 60);
            }
        const QRect s = card->surfaceRect().toRect().translated(card->pos());
        const int midY = s.center().y();
        if (style == VisualStyle::minimal) {
            // A bare grey glyph, and the flat card's hairline border.
            QCOMPARE(coloured, 0);
            QCOMPARE(card->design().style, VisualStyle::minimal);
            const QRgb edge = img.pixel(s.left(), midY);
            const QRgb inside = img.pixel(s.left() + 3, midY);
            const QRgb outside = img.pixel(s.left() - 3, midY);
            QVERIFY(qGray(edge) + 15 < qGray(inside));
            QVERIFY(qGray(edge) + 15 < qGray(outside));
            QVERIFY(isGrey(inside));
        } else {
            // The symbol white on a tile of the category's tint.
            QVERIFY2(tinted > 34 * 34 / 2, qPrintable(QString::number(tinted)));
        }
    }
}

// ---- Index banner

void tst_SharedViews::bannerFollowsTheHealth()
{
    TestSupport::WindowFixture window;
    QVERIFY(window.makeHome());
    window.makeWindow({.state = false}); // the probe answers "disabled" once started
    LibraryStore& store = window.store();
    auto* banner = new SpotlightBanner(store);
    Host host(VisualStyle::playful, banner, QSize(900, 600));
    QVERIFY(TestSupport::windowExposed(&host.window));
    // Before the first probe: nothing, and no room taken.
    QVERIFY(!banner->isVisible());

    store.start();
    QTRY_COMPARE(store.health(), SpotlightHealth::disabled);
    QTRY_VERIFY(banner->isVisible());
    QCOMPARE(banner->titleText(), QStringLiteral("File indexing is turned off"));
    const auto labels = banner->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* l : labels) {
        QCOMPARE(l->textFormat(), Qt::PlainText);
        texts << l->text();
    }
    QVERIFY(texts.contains(QStringLiteral("File indexing is turned off")));
    QVERIFY(texts.contains(
        QStringLiteral("Showing results from a direct folder scan. Search and live updates are limited.")));

    // The instructions: with the watch limit reached, seven lines, the
    // commands indented by four spaces; without, no command at all (empty
    // folders are not fixed by raising a limit). Selectable for copying.
    const QStringList lines =
        SpotlightBanner::instructionsText(SpotlightHealth::disabled, true).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 7);
    QVERIFY(lines[0].contains(QStringLiteral("so Selvane is showing a slower folder scan instead.")));
    QVERIFY(lines[2].isEmpty());
    QVERIFY(lines[3].startsWith(QStringLiteral("    sudo sysctl fs.inotify.max_user_watches=")));
    QVERIFY(lines[4].startsWith(QStringLiteral("    ")));
    QVERIFY(lines[5].isEmpty());
    QVERIFY(!SpotlightBanner::instructionsText(SpotlightHealth::disabled, false).contains(QStringLiteral("sysctl")));
    QVERIFY(SpotlightBanner::instructionsText(SpotlightHealth::disabled, false).startsWith(lines[0]));
    bool limitReached = false;
    banner->setWatchLimitCheck([&limitReached] { return limitReached; });
    QVERIFY(!banner->instructionsLabel()->text().contains(QStringLiteral("sysctl")));
    limitReached = true;
    QVERIFY(banner->instructionsLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // How to fix opens them; Retry leaves them open; Hide closes them.
    QVERIFY(!banner->instructionsLabel()->isVisible());
    QCOMPARE(banner->toggleButton()->text(), QStringLiteral("How to fix"));
    QTest::mouseClick(banner->toggleButton(), Qt::LeftButton);
    QVERIFY(banner->isExpanded());
    QCOMPARE(banner->toggleButton()->text(), QStringLiteral("Hide"));
    QCOMPARE(banner->instructionsLabel()->text(), SpotlightBanner::instructionsText(SpotlightHealth::disabled, true));
    QTRY_VERIFY(banner->instructionsLabel()->isVisible());
    QTRY_VERIFY(banner->instructionsLabel()->height() >= banner->instructionsLabel()->minimumSizeHint().height());
    QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
    QVERIFY(banner->isExpanded());
    QTRY_COMPARE(store.health(), SpotlightHealth::disabled);
    QVERIFY(banner->instructionsLabel()->isVisible());
    QTest::mouseClick(banner->toggleButton(), Qt::LeftButton);
    QVERIFY(!banner->isExpanded());
    QCOMPARE(banner->toggleButton()->text(), QStringLiteral("How to fix"));
    QTRY_VERIFY(!banner->instructionsLabel()->isVisible());
}

void tst_SharedViews::bannerForAnEmptyIndex()
{
    // No file in any library folder and no application folder: the index
    // answers with nothing, the library falls back to a folder scan.
    TestSupport::WindowFixture window;
    QVERIFY(window.makeHome());
    window.makeWindow({.probe = StoreTestSupport::answering(SpotlightHealth::unknown), .state = false});
    LibraryStore& store = window.store();
    auto* banner = new SpotlightBanner(store);
    Host host(VisualStyle::minimal, banner);
    QVERIFY(TestSupport::windowExposed(&host.window));
    store.start();
    QTRY_COMPARE_WITH_TIMEOUT(store.health(), SpotlightHealth::empty, TestSupport::kDeadlineMs);
    QTRY_VERIFY(banner->isVisible());
    QCOMPARE(banner->titleText(), QStringLiteral("The file index returned no files"));
    QVERIFY(banner->findChild<QLabel*>() != nullptr);
}

void tst_SharedViews::bannerWhenFoldersCannotBeWatched()
{
    // The inotify watch limit is reached: the index still serves the
    // library, but changes in the folders without a watch are seen late.
    // The banner says so, with the remedy, once the library is gathered.
    TestSupport::WindowFixture window;
    QVERIFY(window.makeHome());
    TestSupport::writeFile(window.home().filePath(QStringLiteral("Documents/notes.txt")), "notes");
    MetadataIndex::shared().setWatchBudget(0);
    auto restore = qScopeGuard([] { MetadataIndex::shared().setWatchBudget(-1); });
    window.makeWindow({.probe = StoreTestSupport::answering(SpotlightHealth::unknown), .state = false});
    LibraryStore& store = window.store();
    auto* banner = new SpotlightBanner(store);
    Host host(VisualStyle::minimal, banner);
    QVERIFY(TestSupport::windowExposed(&host.window));
    store.start();
    QTRY_COMPARE_WITH_TIMEOUT(store.health(), SpotlightHealth::limited, TestSupport::kDeadlineMs);
    QTRY_VERIFY(banner->isVisible());
    QCOMPARE(banner->titleText(), QStringLiteral("Some folders can\u2019t be watched for changes"));
    QVERIFY(banner->instructionsLabel()->text().startsWith(QStringLiteral("Some of your folders cannot be watched")));
    QVERIFY(banner->instructionsLabel()->text().contains(QStringLiteral("sudo sysctl fs.inotify.max_user_watches=")));
    // The library is served from the index all the same.
    QCOMPARE(store.dataSource(), LibraryStore::DataSource::spotlight);
}

// ---- Filter chips bar

void tst_SharedViews::chipEdits_data()
{
    QTest::addColumn<SearchFilter>("start");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<SearchFilter>("expected");

    SearchFilter images;
    images.category = FileCategory::images;
    SearchFilter pdfs;
    pdfs.category = FileCategory::documents;
    pdfs.extensions = {QStringLiteral("pdf")};
    pdfs.kindLabel = QStringLiteral("PDFs");
    SearchFilter music;
    music.category = FileCategory::music;
    QTest::newRow("images to PDFs") << images << "kind"
                                    << "PDFs" << pdfs;
    QTest::newRow("PDFs to Music") << pdfs << "kind"
                                   << "Music" << music;

    SearchFilter pdfsToday = pdfs;
    pdfsToday.date = DateFilter::today();
    SearchFilter pdfsYesterday = pdfs;
    pdfsYesterday.date = DateFilter::yesterday();
    QTest::newRow("replace the date") << pdfsToday << "date"
                                      << "Yesterday" << pdfsYesterday;
    SearchFilter today;
    today.date = DateFilter::today();
    QTest::newRow("remove the PDFs kind") << pdfsToday << "remove"
                                          << "kind" << today;

    SearchFilter worded = pdfsToday;
    worded.text = QStringLiteral("invoice");
    QTest::newRow("remove the text") << worded << "remove"
                                     << "text" << pdfsToday;

    SearchFilter big;
    big.size = SizeFilter::over(100'000'000);
    QTest::newRow("add a size") << SearchFilter() << "size" << SizeFilter::over(100'000'000).label() << big;
    SearchFilter inDownloads;
    inDownloads.folder = FolderScope::downloads;
    QTest::newRow("add a folder") << SearchFilter() << "folder"
                                  << "Downloads" << inDownloads;

    SearchFilter fromSource;
    fromSource.source = QStringLiteral("github");
    fromSource.date = DateFilter::today();
    QTest::newRow("source chip's Remove") << fromSource << "source"
                                          << "Remove" << today;
    QTest::newRow("remove the date") << today << "remove"
                                     << "date" << SearchFilter();
}

void tst_SharedViews::chipEdits()
{
    QFETCH(SearchFilter, start);
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(SearchFilter, expected);
    SearchFilter f = start;
    if (menu == QLatin1String("remove")) {
        FilterChipsBar::removeFacet(f, *FilterChip::kindFromRawValue(item));
    } else {
        const auto kind = FilterChip::kindFromRawValue(menu);
        QVERIFY(kind);
        bool found = false;
        for (const FilterChipsBar::Item& i : FilterChipsBar::optionItems(*kind))
            if (i.title == item) {
                i.apply(f);
                found = true;
            }
        QVERIFY2(found, qPrintable(item));
    }
    QCOMPARE(f, expected);
}

void tst_SharedViews::chipsBar()
{
    auto* bar = new FilterChipsBar;
    Host host(VisualStyle::playful, bar);
    QVERIFY(TestSupport::windowExposed(&host.window));
    QSignalSpy changed(bar, &FilterChipsBar::filterChanged);

    // Empty: "Understood:" and the plus menu, nothing between.
    QVERIFY(bar->chipViews().isEmpty());
    QCOMPARE(bar->addButton()->toolTip(), QStringLiteral("Add a filter"));
    const QList<QAction*> sections = bar->addButton()->menu()->actions();
    QStringList titles;
    for (QAction* a : sections)
        titles << a->text();
    QCOMPARE(titles, (QStringList{"Kind", "Date", "Size", "Folder"}));
    QCOMPARE(sections[0]->menu()->actions().size(), 9);
    QCOMPARE(sections[1]->menu()->actions().size(), 10);
    QCOMPARE(sections[2]->menu()->actions().size(), 4);
    QCOMPARE(sections[3]->menu()->actions().size(), 6);

    // PDFs from the add menu: one kind chip, tinted as documents, and the owner hears of it.
    sections[0]->menu()->actions().last()->trigger();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().first().value<SearchFilter>().kindLabel, std::optional<QString>(QStringLiteral("PDFs")));
    QCOMPARE(bar->chipViews().size(), 1);
    ThemedChip* kindChip = bar->chipViews().first();
    QCOMPARE(FilterChipsBar::chipMenuButton(kindChip)->text(), QStringLiteral("PDFs"));
    QCOMPARE(kindChip->modifier().tint->rgba(), FileCategory(FileCategory::documents).tint().rgba());
    // A chip's menu marks the choice the filter holds, that one alone.
    const auto marked = [](const QMenu* menu) {
        QStringList out;
        for (const QAction* a : menu->actions())
            if (a->isChecked())
                out << a->text();
        return out;
    };
    QCOMPARE(marked(FilterChipsBar::chipMenuButton(kindChip)->menu()), QStringList{"PDFs"});

    // A date chosen twice relabels its one chip.
    sections[1]->menu()->actions().first()->trigger();
    QCOMPARE(bar->chipViews().size(), 2);
    QMenu* dateMenu = FilterChipsBar::chipMenuButton(bar->chipViews()[1])->menu();
    dateMenu->actions()[1]->trigger(); // from the chip's own menu
    QCOMPARE(bar->chipViews().size(), 2);
    QCOMPARE(FilterChipsBar::chipMenuButton(bar->chipViews()[1])->text(), DateFilter::yesterday().label());
    QCOMPARE(bar->filter().date, std::optional(DateFilter::yesterday()));
    QCOMPARE(marked(FilterChipsBar::chipMenuButton(bar->chipViews()[1])->menu()),
             QStringList{DateFilter::yesterday().label()});

    // The remove button drops the kind chip's facets together.
    QTest::mouseClick(FilterChipsBar::chipRemoveButton(bar->chipViews().first()), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(bar->chipViews().size(), 1);
    QVERIFY(!bar->filter().category);
    QVERIFY(bar->filter().extensions.isEmpty());
    QVERIFY(!bar->filter().kindLabel);
    QCOMPARE(FilterChipsBar::chipRemoveButton(bar->chipViews().first())->toolTip(), QStringLiteral("Remove"));

    // Handed a filter by its owner: shown, not echoed back.
    const int before = changed.count();
    SearchFilter typed;
    typed.text = QStringLiteral("Tom & Jerry");
    typed.source = QStringLiteral("github");
    bar->setFilter(typed);
    QCOMPARE(changed.count(), before);
    QCOMPARE(bar->chipViews().size(), 2);
    // The searched words show as typed, ampersand and all.
    QToolButton* textButton = FilterChipsBar::chipMenuButton(bar->chipViews().last());
    QCOMPARE(textButton->text(), QStringLiteral("\u201CTom && Jerry\u201D"));
    QCOMPARE(bar->chipViews().last()->modifier().tint->rgba(), DesignColors::accent(bar->palette()).rgba());
    // The source chip offers only "Remove".
    QMenu* sourceMenu = FilterChipsBar::chipMenuButton(bar->chipViews().first())->menu();
    QCOMPARE(sourceMenu->actions().size(), 1);
    QCOMPARE(sourceMenu->actions().first()->text(), QStringLiteral("Remove"));
    QVERIFY(!sourceMenu->actions().first()->isCheckable());
}

void tst_SharedViews::chipPaddingFollowsTheStyle()
{
    for (VisualStyle style : VisualStyles::allCases()) {
        auto* bar = new FilterChipsBar;
        SearchFilter f;
        f.date = DateFilter::today();
        bar->setFilter(f);
        Host host(style, bar);
        QVERIFY(TestSupport::windowExposed(&host.window));
        const QMargins m = bar->chipViews().first()->layout()->contentsMargins();
        const int v = style == VisualStyle::playful ? 4 : 3;
        QCOMPARE(m, QMargins(9, v, 6, v));
        QCOMPARE(bar->chipViews().first()->modifier().design.style, style);
    }
}

QTEST_MAIN(tst_SharedViews)
#include "tst_sharedviews.moc"
