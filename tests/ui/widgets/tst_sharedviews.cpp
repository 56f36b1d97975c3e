// The shared views of the UI kit: thumbnails, offscreen.
#include "core/services/ThumbnailService.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "support/TestSupport.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/ThumbnailView.h"

#include <QApplication>
#include <QCoroTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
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

    QCoro::Task<std::optional<Representation>> generateBestRepresentation(Request r) override
    {
        requests.append(r);
        const FileStamp stamp = FileStamp::of(r.path);
        const QColor c = color;
        const QSize size = pictureSize.isEmpty() ? r.pixelBox() : pictureSize;
        co_await QCoro::sleepFor(delay);
        QImage img(size, QImage::Format_ARGB32);
        img.fill(c);
        co_return Representation{img, RepresentationType::thumbnail, stamp};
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
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QImage grabbed(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

} // namespace

class tst_SharedViews : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;

    QString file(const QString& name)
    {
        return TestSupport::writeFile(m_files.filePath(name), name.toUtf8());
    }

private slots:
    // ---- Thumbnail view
    void requestedSide_data();
    void requestedSide();
    void placeholderFollowsTheCategory();
    void loadsWhenPaintedAndSharesTheCache();
    void leavingTheScreenDropsTheRequest();
    void anotherPathAsksAgain();
    void fillCropsFitLeavesBands();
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
    QCOMPARE(ThumbnailView::placeholderCategory(fileAt(QStringLiteral("/x/a.png"), {FileCategory::screenshots, FileCategory::images})),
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
    QColor blended = QColor::fromRgbF(1 - expected.alphaF() * (1 - expected.redF()), 1 - expected.alphaF() * (1 - expected.greenF()),
                                      1 - expected.alphaF() * (1 - expected.blueF()));
    QVERIFY2(near(tile, blended, 3), qPrintable(tile.name()));
}

void tst_SharedViews::loadsWhenPaintedAndSharesTheCache()
{
    FakeGenerator generator;
    ThumbnailService service(generator);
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
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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
    FakeGenerator generator;
    generator.delay = std::chrono::milliseconds(150);
    ThumbnailService service(generator);
    const FileItem item = fileAt(file(QStringLiteral("b.png")));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ThumbnailView(item, 96, ThumbnailView::ContentMode::fill, service);
    layout->addWidget(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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

void tst_SharedViews::anotherPathAsksAgain()
{
    FakeGenerator generator;
    ThumbnailService service(generator);
    const FileItem first = fileAt(file(QStringLiteral("d.png")));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ThumbnailView(first, 48, ThumbnailView::ContentMode::fill, service);
    layout->addWidget(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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

QTEST_MAIN(tst_SharedViews)
#include "tst_sharedviews.moc"
