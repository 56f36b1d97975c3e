// The thumbnail cache: keys, shared generations, the count and cost bounds,
// invalidation, fresh pictures for files changed on disk, and a window
// thread that neither examines a file nor reads a picture.
#include "core/services/ThumbnailService.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "platform/themes/IconThemeFiles.h"
#include "support/Deadline.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCoroTimer>
#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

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

// Every examining of a file the service did, with the thread it ran on.
struct StampLog {
    std::mutex mutex;
    QList<QThread*> threads;

    int count()
    {
        std::lock_guard lock(mutex);
        return int(threads.size());
    }
    int onThread(QThread* thread)
    {
        std::lock_guard lock(mutex);
        return int(threads.count(thread));
    }
};

// Records where the service examines files, for as long as it lives.
struct RecordedStamps {
    std::shared_ptr<StampLog> log = std::make_shared<StampLog>();
    StaticHook<ThumbnailService::StampCall>::Override hook{ThumbnailService::fileStamp,
                                                           [log = log](const QString& path) {
                                                               {
                                                                   std::lock_guard lock(log->mutex);
                                                                   log->threads.append(QThread::currentThread());
                                                               }
                                                               return FileStamp::of(path);
                                                           }};
};

using Trust = StaticHook<std::chrono::milliseconds>::Override;

QColor centreOf(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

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

    // A file changed on disk loses its picture, found changed off the window
    // thread: a view drawing from the cache is told and asks again; a request
    // examines the file before it answers.
    void changedFileGetsAFreshThumbnail_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("drawnFromCache");
        for (const char* change : {"rewrite", "rename", "remove"}) {
            QTest::addRow("%s, drawn from the cache", change) << change << true;
            QTest::addRow("%s, asked for", change) << change << false;
        }
    }
    void changedFileGetsAFreshThumbnail()
    {
        QFETCH(QString, change);
        QFETCH(bool, drawnFromCache);
        const Trust examinedEachTime(ThumbnailService::recheckAfter, std::chrono::milliseconds(0));
        FakeGenerator g;
        ThumbnailService s(g);
        const QString name = "changing-" + change + (drawnFromCache ? "-drawn" : "-asked");
        const QString path = file(name + ".png", "one");
        QVERIFY(TestSupport::setTimes(path, 1600000000));
        const QUrl url = QUrl::fromLocalFile(path);
        get(s, path, QSizeF(96, 96));
        QVERIFY(s.cachedThumbnail(url, QSizeF(96, 96)));

        if (change == "rewrite") {
            TestSupport::writeFile(path, "two!");
        } else if (change == "rename") {
            const QString other = file(name + "-replacement.png", "one");
            QVERIFY(TestSupport::setTimes(other, 1600000000));
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        } else {
            QVERIFY(QFile::remove(path));
        }
        if (drawnFromCache) {
            QSignalSpy changed(&s, &ThumbnailService::changed);
            // Drawn as held once more, while the file is examined.
            QVERIFY(s.cachedThumbnail(url, QSizeF(96, 96)));
            QVERIFY(changed.wait(TestSupport::kDeadlineMs));
            QCOMPARE(changed.first().first().toUrl(), url);
            QVERIFY(!s.cachedThumbnail(url, QSizeF(96, 96)));
        }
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

    // A picture trusted a while is handed out without its file examined.
    void aTrustedPictureIsNotExamined()
    {
        const Trust trusted(ThumbnailService::recheckAfter, std::chrono::hours(1));
        FakeGenerator g;
        ThumbnailService s(g);
        const QString path = file("trusted.png");
        get(s, path, QSizeF(48, 48));
        const RecordedStamps stamps;
        QVERIFY(s.cachedThumbnail(QUrl::fromLocalFile(path), QSizeF(48, 48)));
        QVERIFY(!get(s, path, QSizeF(48, 48)).isNull());
        QCOMPARE(stamps.log->count(), 0);
        QCOMPARE(g.calls, 1);
    }

    // Views draw from the cache on the window thread, and requests resume
    // there: a file is examined on the disk pool only (a stat of a file in a
    // hung network folder would hold the window).
    void noFileExaminedOnTheWindowThread_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a cached picture drawn") << "drawn";
        QTest::newRow("a cached picture asked for") << "asked";
        QTest::newRow("a file the generator cannot examine") << "unexamined";
        QTest::newRow("a removed file") << "removed";
    }
    void noFileExaminedOnTheWindowThread()
    {
        QFETCH(QString, action);
        const Trust examinedEachTime(ThumbnailService::recheckAfter, std::chrono::milliseconds(0));
        FakeGenerator g;
        ThumbnailService s(g);
        const QString path = file("examined-" + action + ".txt");
        const QUrl url = QUrl::fromLocalFile(path);
        if (action == "drawn" || action == "asked")
            get(s, path, QSizeF(48, 48));
        const RecordedStamps stamps;
        if (action == "drawn") {
            QVERIFY(s.cachedThumbnail(url, QSizeF(48, 48)));
        } else {
            g.fail = action != "asked";
            if (action == "removed")
                QVERIFY(QFile::remove(path));
            QVERIFY(!get(s, path, QSizeF(48, 48)).isNull());
        }
        // Examined all the same, elsewhere.
        QTRY_VERIFY_WITH_TIMEOUT(stamps.log->count() > 0, TestSupport::kDeadlineMs);
        QCOMPARE(stamps.log->onThread(QThread::currentThread()), 0);
    }

    // The type icon standing in for a picture is read and decoded from the
    // icon theme off the window thread, whether the theme's folders were
    // listed before or not yet: the window thread reads less than the
    // picture's bytes.
    void typeIconIsReadOffTheWindowThread_data()
    {
        QTest::addColumn<bool>("listedBefore");
        QTest::newRow("theme listed before") << true;
        QTest::newRow("theme not listed yet") << false;
    }
    void typeIconIsReadOffTheWindowThread()
    {
        QFETCH(bool, listedBefore);
        // A theme of its own for each row: nothing of it is listed or kept.
        const QString name = QStringLiteral("selvanethumbs") + (listedBefore ? "listed" : "unlisted");
        const TestSupport::NoisyTextIconTheme theme(name);
        const QString& picture = theme.picture();
        QVERIFY(!picture.isEmpty());
        QVERIFY(!IconThemeFiles::listed(IconThemeFiles::current()));
        if (listedBefore)
            QVERIFY(IconThemeFiles::forThemes(IconThemeFiles::current(),
                                              std::chrono::milliseconds(TestSupport::kDeadlineMs)));
        FakeGenerator g;
        g.fail = true;
        ThumbnailService s(g);
        const QString path = file(name + ".txt");

        const qint64 readBefore = TestSupport::bytesReadByThisThread();
        QVERIFY(readBefore >= 0);
        // While the theme's folders are still being listed the drawn page
        // stands in, not kept: asked again until the theme's picture comes.
        QImage icon;
        const QDeadlineTimer deadline(TestSupport::kDeadlineMs);
        do
            icon = get(s, path, QSizeF(256, 256), 2.0);
        while (centreOf(icon) != QColor(Qt::green) && !deadline.hasExpired());
        QCOMPARE(centreOf(icon), QColor(Qt::green));
        QCOMPARE(icon.size(), QSize(512, 512));
        const qint64 read = TestSupport::bytesReadByThisThread() - readBefore;
        QVERIFY2(read < QFileInfo(picture).size(),
                 qPrintable(QStringLiteral("the window thread read %1 bytes, the picture has %2")
                                .arg(read)
                                .arg(QFileInfo(picture).size())));
    }

    void realGeneratorEndToEnd()
    {
        // Each request examines the file again.
        const Trust examinedEachTime(ThumbnailService::recheckAfter, std::chrono::milliseconds(0));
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
