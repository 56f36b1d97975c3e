// The thumbnail cache: keys, shared generations, the count and cost bounds,
// invalidation, and fresh pictures for files changed on disk.
#include "core/services/ThumbnailService.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCoroTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Counts requests and answers each after a short delay with a plain picture.
class FakeGenerator : public ThumbnailGenerator {
public:
    FakeGenerator() : ThumbnailGenerator(QStringList{}) {}

    int calls = 0;
    QList<Request> requests;
    bool fail = false;
    QColor color = Qt::red;

    QCoro::Task<std::optional<Representation>> generateBestRepresentation(Request r) override
    {
        ++calls;
        requests.append(r);
        const FileStamp stamp = FileStamp::of(r.path);
        const QColor c = color;
        const bool failing = fail;
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        if (failing)
            co_return std::nullopt;
        QImage img(r.pixelBox(), QImage::Format_ARGB32);
        img.fill(c);
        img.setDevicePixelRatio(r.scale);
        co_return Representation{img, RepresentationType::thumbnail, stamp};
    }
};

QImage get(ThumbnailService& s, const QString& path, QSizeF size, std::optional<qreal> scale = 1.0)
{
    return QCoro::waitFor(s.thumbnail(QUrl::fromLocalFile(path), size, scale)).value_or(QImage());
}

QString writeImage(const QString& path, QColor color)
{
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(color);
    img.save(path, "PNG");
    return path;
}

} // namespace

class tst_ThumbnailService : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString file(const QString& name, const QByteArray& contents = "x")
    {
        return TestSupport::writeFile(m_dir.filePath(name), contents);
    }

private Q_SLOTS:
    void key_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QString>("key");
        QTest::newRow("square") << "/a/b.png" << QSizeF(96, 96) << "/a/b.png|96x96";
        QTest::newRow("fractions dropped") << "/a/b.png" << QSizeF(100.9, 48.5) << "/a/b.png|100x48";
        QTest::newRow("space in name") << "/a/my file.png" << QSizeF(48, 48) << "/a/my file.png|48x48";
        QTest::newRow("url characters in name") << "/a/100% #1?.png" << QSizeF(48, 48) << "/a/100% #1?.png|48x48";
    }
    void key()
    {
        QFETCH(QString, path);
        QFETCH(QSizeF, size);
        QFETCH(QString, key);
        QCOMPARE(ThumbnailService::key(QUrl::fromLocalFile(path), size), key);
    }

    void sharedInstanceHasTheLimits()
    {
        auto& cache = ThumbnailService::shared().cache();
        QCOMPARE(cache.countLimit(), 1500);
        QCOMPARE(cache.totalCostLimit(), qint64(314572800));
    }

    void concurrentRequestsShareOneGeneration()
    {
        FakeGenerator g;
        ThumbnailService s(g);
        const QUrl url = QUrl::fromLocalFile(file("shared.png"));
        auto first = s.thumbnail(url, QSizeF(96, 96), 2.0);
        auto second = s.thumbnail(url, QSizeF(96, 96), 1.0);
        QCOMPARE(s.inFlightCount(), 1);
        const auto a = QCoro::waitFor(first);
        const auto b = QCoro::waitFor(second);
        QCOMPARE(g.calls, 1);
        QVERIFY(a && b);
        QCOMPARE(a->cacheKey(), b->cacheKey());
        QCOMPARE(s.inFlightCount(), 0);
        QCOMPARE(s.cache().count(), 1);
    }

    void sizesAreSeparateAndScaleIsNot()
    {
        FakeGenerator g;
        ThumbnailService s(g);
        const QString path = file("sizes.png");
        const QImage at96 = get(s, path, QSizeF(96, 96), 2.0);
        QCOMPARE(at96.size(), QSize(192, 192));
        get(s, path, QSizeF(160, 160), 2.0);
        QCOMPARE(g.calls, 2);
        QCOMPARE(s.cache().count(), 2);
        // The first picture stored for a size serves every later scale.
        QCOMPARE(get(s, path, QSizeF(96, 96), 1.0).cacheKey(), at96.cacheKey());
        QCOMPARE(g.calls, 2);
    }

    void costIsTheBitmapAtTheRequestScale()
    {
        FakeGenerator g;
        ThumbnailService s(g);
        get(s, file("cost.png"), QSizeF(256, 256), 2.0);
        QCOMPARE(s.cache().totalCost(), qint64(1048576));
    }

    void missingScaleUsesTheMainScreen()
    {
        // main() runs this test at a scale factor of 2.
        QCOMPARE(ThumbnailService::mainScreenScale(), 2.0);
        FakeGenerator g;
        ThumbnailService s(g);
        get(s, file("screen.png"), QSizeF(48, 48), std::nullopt);
        QCOMPARE(g.requests.last().scale, 2.0);
        QCOMPARE(s.cache().totalCost(), qint64(96 * 96 * 4));
    }

    void invalidateDropsTheStandardSides()
    {
        FakeGenerator g;
        ThumbnailService s(g);
        const QString path = file("inval.png");
        for (int side : {48, 96, 512})
            get(s, path, QSizeF(side, side));
        get(s, path, QSizeF(100, 100));
        get(s, file("other.png"), QSizeF(96, 96));
        QCOMPARE(g.calls, 5);
        s.invalidate(QUrl::fromLocalFile(path));
        QCOMPARE(s.cache().count(), 2);
        QVERIFY(s.cache().contains(ThumbnailService::key(QUrl::fromLocalFile(path), QSizeF(100, 100))));
        get(s, path, QSizeF(96, 96));
        QCOMPARE(g.calls, 6);
    }

    void generationRunningDuringInvalidateStillStores()
    {
        FakeGenerator g;
        ThumbnailService s(g);
        const QUrl url = QUrl::fromLocalFile(file("running.png"));
        auto task = s.thumbnail(url, QSizeF(96, 96), 1.0);
        s.invalidate(url);
        QVERIFY(QCoro::waitFor(task));
        QVERIFY(s.cachedThumbnail(url, QSizeF(96, 96)));
    }

    void generatorErrorGivesACachedIcon()
    {
        FakeGenerator g;
        g.fail = true;
        ThumbnailService s(g);
        const QString path = file("cannot.xyz");
        const QImage first = get(s, path, QSizeF(48, 48), 2.0);
        QVERIFY(!first.isNull());
        QCOMPARE(first.size(), QSize(96, 96));
        QCOMPARE(first.devicePixelRatio(), 2.0);
        QCOMPARE(get(s, path, QSizeF(48, 48), 2.0).cacheKey(), first.cacheKey());
        QCOMPARE(g.calls, 1);
    }

    void changedFileGetsAFreshThumbnail_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("rewritten") << "rewrite";
        QTest::newRow("replaced by rename") << "rename";
        QTest::newRow("removed") << "remove";
    }
    void changedFileGetsAFreshThumbnail()
    {
        QFETCH(QString, change);
        FakeGenerator g;
        ThumbnailService s(g);
        const QString path = file("changing-" + change + ".png", "one");
        QVERIFY(TestSupport::setTimes(path, 1600000000));
        const QUrl url = QUrl::fromLocalFile(path);
        get(s, path, QSizeF(96, 96));
        QVERIFY(s.cachedThumbnail(url, QSizeF(96, 96)));

        if (change == "rewrite") {
            TestSupport::writeFile(path, "two!");
        } else if (change == "rename") {
            const QString other = file("replacement.png", "one");
            QVERIFY(TestSupport::setTimes(other, 1600000000));
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        } else {
            QVERIFY(QFile::remove(path));
        }
        QVERIFY(!s.cachedThumbnail(url, QSizeF(96, 96)));
        g.color = Qt::blue;
        g.fail = change == "remove";
        const QImage fresh = get(s, path, QSizeF(96, 96));
        QCOMPARE(g.calls, 2);
        QVERIFY(!fresh.isNull());
        if (change != "remove")
            QCOMPARE(fresh.pixelColor(0, 0), QColor(Qt::blue));
        // The new picture is current and is answered from the cache.
        QVERIFY(s.cachedThumbnail(url, QSizeF(96, 96)));
        get(s, path, QSizeF(96, 96));
        QCOMPARE(g.calls, 2);
    }

    void realGeneratorEndToEnd()
    {
        QTemporaryDir thumbnailers;
        ThumbnailGenerator generator({thumbnailers.path()});
        ThumbnailService s(generator);
        const QString path = writeImage(m_dir.filePath("photo.png"), Qt::red);
        QVERIFY(TestSupport::setTimes(path, 1600000000));
        QCOMPARE(get(s, path, QSizeF(32, 32)).pixelColor(16, 16), QColor(Qt::red));

        writeImage(path, Qt::blue);
        QVERIFY(TestSupport::setTimes(path, 1600000100));
        QCOMPARE(get(s, path, QSizeF(32, 32)).pixelColor(16, 16), QColor(Qt::blue));

        // A corrupt image becomes its type's icon, which is cached.
        const QString broken = file("broken.png", QByteArray("\x89PNG\r\n\x1a\ngarbage", 15));
        const QImage icon = get(s, broken, QSizeF(48, 48), 2.0);
        QCOMPARE(icon.size(), QSize(96, 96));
        QVERIFY(s.cachedThumbnail(QUrl::fromLocalFile(broken), QSizeF(48, 48)));
    }

    void cacheCountBound()
    {
        ThumbnailService::Cache cache(1500, 314572800);
        QImage img(1, 1, QImage::Format_ARGB32);
        for (int i = 0; i < 1500; ++i)
            cache.setObject(QString::number(i), {img, {}}, 4);
        // Using an entry keeps it; the least recently used one goes.
        QVERIFY(cache.object("0"));
        cache.setObject("new", {img, {}}, 4);
        QCOMPARE(cache.count(), 1500);
        QVERIFY(cache.contains("0"));
        QVERIFY(!cache.contains("1"));
        QVERIFY(cache.contains("new"));
        QCOMPARE(cache.totalCost(), qint64(1500 * 4));
    }

    void cacheCostBound()
    {
        ThumbnailService::Cache cache(1500, 314572800);
        const qint64 hundredMiB = 104857600;
        cache.setObject("a", {}, hundredMiB);
        cache.setObject("b", {}, hundredMiB);
        cache.setObject("c", {}, hundredMiB);
        QCOMPARE(cache.count(), 3);
        QCOMPARE(cache.totalCost(), qint64(314572800));
        cache.setObject("d", {}, 1);
        QVERIFY(!cache.contains("a"));
        QCOMPARE(cache.totalCost(), 2 * hundredMiB + 1);
        // Replacing an entry replaces its cost.
        cache.setObject("d", {}, 5);
        QCOMPARE(cache.totalCost(), 2 * hundredMiB + 5);
        // An entry dearer than the whole cache is not kept and evicts nothing.
        cache.setObject("huge", {}, 314572801);
        QVERIFY(!cache.contains("huge"));
        QCOMPARE(cache.count(), 3);
        cache.removeObject("b");
        QCOMPARE(cache.totalCost(), hundredMiB + 5);
        cache.removeAllObjects();
        QCOMPARE(cache.count(), 0);
        QCOMPARE(cache.totalCost(), qint64(0));
    }
};

int main(int argc, char** argv)
{
    // The main screen of this test has a backing scale of 2.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_ThumbnailService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_thumbnailservice.moc"
