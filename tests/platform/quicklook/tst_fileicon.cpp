// The type icons that stand in for thumbnails: one image per type, side and
// pixel ratio, shared by every file of the type, and never a stale one.
#include "platform/quicklook/FileIcon.h"
#include "support/TestSupport.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <latch>
#include <thread>
#include <vector>

#include <sys/stat.h>

class tst_FileIcon : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_searchPaths;
    QString m_themeName;
    QString m_fallbackThemeName;

    // A fixed-size theme whose plain-text icon is one colour, in a 64-pixel
    // picture and a 512-pixel one.
    void writeTheme(const QString& name, const QColor& colour)
    {
        const QString theme = m_dir.filePath("icons/" + name);
        TestSupport::writeFile(
            theme + "/index.theme",
            "[Icon Theme]\nName=" + name.toUtf8()
                + "\nDirectories=64x64/mimetypes,512x512/mimetypes\n\n"
                  "[64x64/mimetypes]\nSize=64\nType=Fixed\n\n[512x512/mimetypes]\nSize=512\nType=Fixed\n");
        for (int side : {64, 512}) {
            QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
            img.fill(colour);
            const QString folder = theme + QStringLiteral("/%1x%1/mimetypes").arg(side);
            QDir().mkpath(folder);
            QVERIFY(img.save(folder + "/text-plain.png"));
        }
    }
    // A picture file of one colour at `path`, made with its folders.
    static void writePicture(const QString& path, int side, const QColor& colour)
    {
        QDir().mkpath(QFileInfo(path).path());
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(colour);
        QVERIFY(img.save(path));
    }

    // Themes laid out to show where a name's picture is looked for: a theme
    // of fixed, threshold and scalable folders that inherits a second (which
    // inherits the first back), a fallback theme and hicolor, all in one
    // search path. Every picture is a colour of its own (m_colours).
    QHash<QString, QColor> m_colours;
    void writeLookupPicture(const QString& file)
    {
        const QColor colour = QColor::fromHsv(int(m_colours.size() * 23 % 360), 255, 100 + int(m_colours.size() * 7 % 150));
        m_colours.insert(file, colour);
        const QString path = m_dir.filePath("lookup/" + file);
        if (file.endsWith(".svg")) {
            TestSupport::writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' "
                                         "height='16' fill='" + colour.name().toUtf8() + "'/></svg>");
            return;
        }
        writePicture(path, 8, colour);
    }
    void writeLookupThemes()
    {
        const QString root = m_dir.filePath("lookup/");
        TestSupport::writeFile(root + "selvanefiles/index.theme",
                               "[Icon Theme]\nName=Files\nInherits=selvaneparent\n"
                               "Directories=16x16/mimetypes,48x48/mimetypes,512x512/mimetypes,scalable/mimetypes\n\n"
                               "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n"
                               "[48x48/mimetypes]\nSize=48\n\n"
                               "[512x512/mimetypes]\nSize=512\nMinSize=56\nMaxSize=512\nType=Scalable\n\n"
                               "[scalable/mimetypes]\nSize=16\nMinSize=8\nMaxSize=32\nType=Scalable\n");
        for (const char* file :
             {"16x16/mimetypes/text-plain.png", "48x48/mimetypes/text-plain.png", "512x512/mimetypes/text-plain.png",
              "16x16/mimetypes/only-small.png", "16x16/mimetypes/tie.png", "512x512/mimetypes/tie.png",
              "scalable/mimetypes/drawing.svg", "scalable/mimetypes/both.png", "scalable/mimetypes/both.svg"})
            writeLookupPicture(QStringLiteral("selvanefiles/") + file);
        TestSupport::writeFile(root + "selvanefiles/16x16/mimetypes/xpm-only.xpm", "/* XPM */");
        TestSupport::writeFile(root + "selvaneparent/index.theme",
                               "[Icon Theme]\nName=Parent\nInherits=selvanefiles\n"
                               "Directories=40x40/mimetypes,64x64/mimetypes\n\n"
                               "[40x40/mimetypes]\nSize=40\nType=Fixed\n\n"
                               "[64x64/mimetypes]\nSize=64\nType=Fixed\n");
        for (const char* file : {"40x40/mimetypes/text-plain.png", "64x64/mimetypes/parent-only.png",
                                 "64x64/mimetypes/text-plain-extra.png"})
            writeLookupPicture(QStringLiteral("selvaneparent/") + file);
        TestSupport::writeFile(root + "selvanefallback/index.theme",
                               "[Icon Theme]\nName=Fallback\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        writeLookupPicture(QStringLiteral("selvanefallback/48x48/apps/fallback-only.png"));
        TestSupport::writeFile(root + "hicolor/index.theme",
                               "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        writeLookupPicture(QStringLiteral("hicolor/48x48/apps/hicolor-only.png"));
    }

    static QMimeType text() { return QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")); }
    static QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeTheme(QStringLiteral("selvanered"), Qt::red);
        writeTheme(QStringLiteral("selvanegreen"), Qt::green);
        writeLookupThemes();
        m_searchPaths = QIcon::themeSearchPaths();
        m_themeName = QIcon::themeName();
        m_fallbackThemeName = QIcon::fallbackThemeName();
        QIcon::setThemeSearchPaths({m_dir.filePath("icons")});
        QIcon::setThemeName(QStringLiteral("selvanered"));
    }
    void cleanupTestCase()
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_themeName);
    }

    // Each request gets its own side and ratio, asked in this order (a table
    // keyed on too little would hand back an earlier answer).
    void sizesAndRatios_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<double>("ratio");
        QTest::newRow("64 at 1") << 64 << 1.0;
        QTest::newRow("64 at 2") << 64 << 2.0;
        QTest::newRow("128 at 2") << 128 << 2.0;
        QTest::newRow("32 at 1") << 32 << 1.0;
        QTest::newRow("64 at 1 again") << 64 << 1.0;
        QTest::newRow("no ratio given") << 48 << 0.0;
        // Made from the large picture, which the icon does not keep.
        QTest::newRow("300 at 1") << 300 << 1.0;
        QTest::newRow("256 at 2") << 256 << 2.0;
        QTest::newRow("300 at 1 again") << 300 << 1.0;
    }
    void sizesAndRatios()
    {
        QFETCH(int, side);
        QFETCH(double, ratio);
        const QImage image = FileIcon::image(text(), side, ratio);
        QCOMPARE(image.size(), QSize(side, side));
        QCOMPARE(image.devicePixelRatio(), ratio > 0 ? ratio : 1.0);
        QCOMPARE(centre(image), QColor(Qt::red));
    }

    // Files of one type share the pixels of one image; a holder that paints
    // on its copy changes only its own.
    void filesOfATypeShareOneImage()
    {
        const QImage first = FileIcon::image(text(), 96, 2);
        const QImage second = FileIcon::image(text(), 96, 2);
        QCOMPARE(second.cacheKey(), first.cacheKey());
        QCOMPARE(second.constBits(), first.constBits());

        QImage painted = FileIcon::image(text(), 96, 2);
        painted.fill(Qt::blue);
        const QImage after = FileIcon::image(text(), 96, 2);
        QCOMPARE(centre(after), QColor(Qt::red));
        QCOMPARE(centre(first), QColor(Qt::red));
    }

    // What the theme's full-size pictures leave in Qt's pixmap cache is let go
    // once new type images stop coming; the images made stay.
    void picturesReadForAnImageAreLetGo()
    {
        const QString probe = QStringLiteral("tst_fileicon-probe");
        QPixmap marker(4, 4);
        marker.fill(Qt::black);
        QVERIFY(QPixmapCache::insert(probe, marker));
        QVERIFY(QPixmapCache::find(probe, &marker));
        const QImage made = FileIcon::image(text(), 123);
        QTRY_VERIFY_WITH_TIMEOUT(!QPixmapCache::find(probe, &marker), 10000);
        QCOMPARE(FileIcon::image(text(), 123).cacheKey(), made.cacheKey());
    }

    // Another icon theme gives its own icon, not the one kept for the last.
    void anotherThemeGivesItsOwnIcon()
    {
        QCOMPARE(centre(FileIcon::image(text(), 64)), QColor(Qt::red));
        QIcon::setThemeName(QStringLiteral("selvanegreen"));
        const QImage green = FileIcon::image(text(), 64);
        QIcon::setThemeName(QStringLiteral("selvanered"));
        QCOMPARE(centre(green), QColor(Qt::green));
        QCOMPARE(centre(FileIcon::image(text(), 64)), QColor(Qt::red));
    }
    // Where a name's picture is found, and that it is the picture Qt's own
    // icon lookup picks: the folders that fit the size, else the nearest; the
    // theme (the name shortened at a dash too) before what it inherits,
    // hicolor, then the fallback theme.
    void themeFilesAreFoundWhereQtFindsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a fixed folder of that size") << "text-plain" << 16 << "selvanefiles/16x16/mimetypes/text-plain.png";
        QTest::newRow("within a folder's threshold") << "text-plain" << 50 << "selvanefiles/48x48/mimetypes/text-plain.png";
        QTest::newRow("within a scalable folder's range") << "text-plain" << 128 << "selvanefiles/512x512/mimetypes/text-plain.png";
        QTest::newRow("the theme's nearest before an exact fit it inherits")
            << "text-plain" << 40 << "selvanefiles/48x48/mimetypes/text-plain.png";
        QTest::newRow("the nearest when nothing fits") << "only-small" << 200 << "selvanefiles/16x16/mimetypes/only-small.png";
        QTest::newRow("of two as near, the one listed first") << "tie" << 36 << "selvanefiles/512x512/mimetypes/tie.png";
        QTest::newRow("a drawing") << "drawing" << 24 << "selvanefiles/scalable/mimetypes/drawing.svg";
        QTest::newRow("a PNG before a drawing") << "both" << 24 << "selvanefiles/scalable/mimetypes/both.png";
        QTest::newRow("the name shortened before the theme inherited")
            << "text-plain-extra" << 64 << "selvanefiles/512x512/mimetypes/text-plain.png";
        QTest::newRow("from the theme inherited") << "parent-only" << 64 << "selvaneparent/64x64/mimetypes/parent-only.png";
        QTest::newRow("hicolor") << "hicolor-only" << 48 << "hicolor/48x48/apps/hicolor-only.png";
        QTest::newRow("the fallback theme") << "fallback-only" << 48 << "selvanefallback/48x48/apps/fallback-only.png";
        QTest::newRow("an XPM is not a theme's picture") << "xpm-only" << 16 << "";
        QTest::newRow("no theme has it") << "absent" << 48 << "";
    }
    void themeFilesAreFoundWhereQtFindsThem()
    {
        QFETCH(QString, name);
        QFETCH(int, side);
        QFETCH(QString, expected);
        QIcon::setThemeSearchPaths({m_dir.filePath("lookup")});
        QIcon::setThemeName(QStringLiteral("selvanefiles"));
        QIcon::setFallbackThemeName(QStringLiteral("selvanefallback"));
        const QString fallback = m_fallbackThemeName;
        const auto restore = qScopeGuard([&] {
            QIcon::setThemeSearchPaths({m_dir.filePath("icons")});
            QIcon::setThemeName(QStringLiteral("selvanered"));
            QIcon::setFallbackThemeName(fallback);
        });
        const QString found = IconThemeFiles(IconThemeFiles::current()).find(name, side);
        QCOMPARE(found, expected.isEmpty() ? QString() : m_dir.filePath("lookup/" + expected));
        // Qt's lookup shows the same picture (or none).
        const QImage qt = QIcon::fromTheme(name).pixmap(QSize(side, side), 1.0).toImage();
        QCOMPARE(qt.isNull(), expected.isEmpty());
        if (!qt.isNull())
            QCOMPARE(centre(qt).name(), m_colours.value(expected).name());
    }

    // A name that is a path is no icon's.
    void aNameThatIsAPathIsNotLookedUp()
    {
        const IconThemeFiles files({QStringLiteral("selvanefiles"), QString(), {m_dir.filePath("lookup")}});
        QVERIFY(!files.find(QStringLiteral("text-plain"), 16).isEmpty());
        QVERIFY(files.find(QStringLiteral("../selvaneparent/64x64/mimetypes/parent-only"), 64).isEmpty());
    }

    // A type image read on another thread is the one image() hands out after,
    // without reading again.
    void aTypeImageReadOffTheGuiThreadIsHandedOut()
    {
        const IconThemeFiles::Themes themes = IconThemeFiles::current();
        QImage read;
        std::thread worker([&] { read = FileIcon::imageFromThemeFiles(text(), 77, 2, themes); });
        worker.join();
        QCOMPARE(read.size(), QSize(77, 77));
        QCOMPARE(read.devicePixelRatio(), 2.0);
        QCOMPARE(centre(read), QColor(Qt::red));
        QCOMPARE(FileIcon::image(text(), 77, 2).cacheKey(), read.cacheKey());
        // A type no theme has an icon for is left to image().
        QVERIFY(FileIcon::imageFromThemeFiles(QMimeDatabase().mimeTypeForName(QStringLiteral("image/png")), 77, 2, themes)
                    .isNull());
    }

    // Files of a type asking at once, on several threads, have one image made
    // (those that ask while it is made are not held up, and get none): the
    // one image() hands out after.
    void manyAskingAtOnceHaveOneImageMade()
    {
        const IconThemeFiles::Themes themes = IconThemeFiles::current();
        constexpr int kThreads = 8;
        std::latch start(kThreads);
        std::vector<qint64> keys(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                keys[size_t(i)] = FileIcon::imageFromThemeFiles(text(), 91, 1, themes).cacheKey();
            });
        for (std::thread& t : threads)
            t.join();
        const qint64 made = FileIcon::image(text(), 91, 1).cacheKey();
        QVERIFY(std::find(keys.begin(), keys.end(), made) != keys.end());
        for (qint64 key : keys)
            QVERIFY2(key == 0 || key == made, "a second image was made");
    }

    // A theme's picture that is not a regular file (a pipe in its place) is
    // not read, and nothing waits on it.
    void aPipeInAThemeIsNotRead()
    {
        const QString root = m_dir.filePath("pipe/selvanepipe");
        TestSupport::writeFile(root + "/index.theme",
                               "[Icon Theme]\nName=Pipe\nDirectories=64x64/mimetypes\n\n[64x64/mimetypes]\nSize=64\nType=Fixed\n");
        QVERIFY(QDir().mkpath(root + "/64x64/mimetypes"));
        QCOMPARE(::mkfifo(QFile::encodeName(root + "/64x64/mimetypes/text-plain.png").constData(), 0600), 0);
        const IconThemeFiles::Themes themes{QStringLiteral("selvanepipe"), QString(), {m_dir.filePath("pipe")}};
        QVERIFY(FileIcon::imageFromThemeFiles(text(), 64, 1, themes).isNull());
    }
};

QTEST_MAIN(tst_FileIcon)
#include "tst_fileicon.moc"
