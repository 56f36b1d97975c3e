// The type icons that stand in for thumbnails: one image per type, side and
// pixel ratio, shared by every file of the type, and never a stale one.
#include "platform/themes/FileIcon.h"
#include "platform/themes/TypeImageCache.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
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
        const QColor colour =
            QColor::fromHsv(int(m_colours.size() * 23 % 360), 255, 100 + int(m_colours.size() * 7 % 150));
        m_colours.insert(file, colour);
        const QString path = m_dir.filePath(file);
        if (file.endsWith(".svg")) {
            TestSupport::writeFile(path,
                                   "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' "
                                   "height='16' fill='"
                                       + colour.name().toUtf8() + "'/></svg>");
            return;
        }
        writePicture(path, 8, colour);
    }
    void writeLookupThemes()
    {
        const QString root = m_dir.filePath("lookup/");
        TestSupport::writeFile(root + "selvanefiles/index.theme",
                               "[Icon Theme]\nName=Files\nInherits=selvaneparent\n"
                               "Directories=16x16/mimetypes,22x22/mimetypes,22x22/mimetypes-extra,32x32@2/mimetypes,"
                               "48x48/mimetypes,512x512/mimetypes,scalable/mimetypes\n\n"
                               "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n"
                               "[22x22/mimetypes]\nSize=22\nType=Fixed\n\n"
                               "[22x22/mimetypes-extra]\nSize=22\nType=Fixed\n\n"
                               "[32x32@2/mimetypes]\nSize=32\nScale=2\nType=Fixed\n\n"
                               "[48x48/mimetypes]\nSize=48\n\n"
                               "[512x512/mimetypes]\nSize=512\nMinSize=56\nMaxSize=512\nType=Scalable\n\n"
                               "[scalable/mimetypes]\nSize=16\nMinSize=8\nMaxSize=32\nType=Scalable\n");
        for (const char* file :
             {"16x16/mimetypes/text-plain.png", "48x48/mimetypes/text-plain.png", "512x512/mimetypes/text-plain.png",
              "16x16/mimetypes/only-small.png", "16x16/mimetypes/tie.png", "512x512/mimetypes/tie.png",
              "22x22/mimetypes/prefixed.png", "22x22/mimetypes-extra/prefixed.png", "32x32@2/mimetypes/scaled.png",
              "16x16/mimetypes/both-roots.png", "scalable/mimetypes/drawing.svg", "scalable/mimetypes/both.png",
              "scalable/mimetypes/both.svg"})
            writeLookupPicture(QStringLiteral("lookup/selvanefiles/") + file);
        TestSupport::writeFile(root + "selvanefiles/16x16/mimetypes/xpm-only.xpm", "/* XPM */");
        // The same theme in a second search path, without an index of its own.
        for (const char* file : {"16x16/mimetypes/both-roots.png", "16x16/mimetypes/second-root.png"})
            writeLookupPicture(QStringLiteral("lookup2/selvanefiles/") + file);
        TestSupport::writeFile(root + "selvaneparent/index.theme",
                               "[Icon Theme]\nName=Parent\nInherits=selvanefiles\n"
                               "Directories=40x40/mimetypes,64x64/mimetypes\n\n"
                               "[40x40/mimetypes]\nSize=40\nType=Fixed\n\n"
                               "[64x64/mimetypes]\nSize=64\nType=Fixed\n");
        for (const char* file : {"40x40/mimetypes/text-plain.png", "64x64/mimetypes/parent-only.png",
                                 "64x64/mimetypes/text-plain-extra.png"})
            writeLookupPicture(QStringLiteral("lookup/selvaneparent/") + file);
        TestSupport::writeFile(
            root + "selvanefallback/index.theme",
            "[Icon Theme]\nName=Fallback\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        writeLookupPicture(QStringLiteral("lookup/selvanefallback/48x48/apps/fallback-only.png"));
        TestSupport::writeFile(
            root + "hicolor/index.theme",
            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        writeLookupPicture(QStringLiteral("lookup/hicolor/48x48/apps/hicolor-only.png"));
    }

    static QMimeType text() { return QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")); }
    // The current themes' folders listed, as the disk pool lists them once
    // the GUI thread asked for them.
    static bool listed()
    {
        return FileIcon::themeFiles(IconThemeFiles::current(), std::chrono::milliseconds(TestSupport::kDeadlineMs))
            != nullptr;
    }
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
        QVERIFY(listed());
        const QImage image = FileIcon::image(text(), side, ratio);
        QCOMPARE(image.size(), QSize(side, side));
        QCOMPARE(image.devicePixelRatio(), ratio > 0 ? ratio : 1.0);
        QCOMPARE(centre(image), QColor(Qt::red));
    }

    // Files of one type share the pixels of one image; a holder that paints
    // on its copy changes only its own.
    void filesOfATypeShareOneImage()
    {
        QVERIFY(listed());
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

    // Another icon theme gives its own icon, not the one kept for the last.
    void anotherThemeGivesItsOwnIcon()
    {
        QVERIFY(listed());
        QCOMPARE(centre(FileIcon::image(text(), 64)), QColor(Qt::red));
        QIcon::setThemeName(QStringLiteral("selvanegreen"));
        QVERIFY(listed());
        const QImage green = FileIcon::image(text(), 64);
        QIcon::setThemeName(QStringLiteral("selvanered"));
        QCOMPARE(centre(green), QColor(Qt::green));
        QVERIFY(listed());
        QCOMPARE(centre(FileIcon::image(text(), 64)), QColor(Qt::red));
    }
    // A software package is not drawn as an archive: the theme's icon of the
    // package type, by its name or an alias's, else its software-install
    // icon, before the archives' generic one; an archive keeps that one.
    void packagesAreNotArchives_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QColor>("colour");
        const QColor archive(Qt::gray), install(Qt::darkYellow), deb(Qt::blue);
        QTest::newRow("a zip archive") << "selvanepackages"
                                       << "application/zip" << archive;
        QTest::newRow("a Debian package") << "selvanepackages"
                                          << "application/vnd.debian.binary-package" << install;
        QTest::newRow("an RPM package") << "selvanepackages"
                                        << "application/x-rpm" << install;
        QTest::newRow("a theme's Debian icon, by an alias") << "selvanedebian"
                                                            << "application/vnd.debian.binary-package" << deb;
        QTest::newRow("that theme's zip archive") << "selvanedebian"
                                                  << "application/zip" << archive;
    }
    void packagesAreNotArchives()
    {
        QFETCH(QString, theme);
        QFETCH(QString, type);
        QFETCH(QColor, colour);
        for (const auto& [name, debian] : {std::pair{"selvanepackages", false}, std::pair{"selvanedebian", true}}) {
            const QString root = m_dir.filePath(QStringLiteral("icons/") + name);
            TestSupport::writeFile(root + "/index.theme",
                                   QByteArray("[Icon Theme]\nName=") + name
                                       + "\nDirectories=64x64/mimetypes\n\n"
                                         "[64x64/mimetypes]\nSize=64\nType=Fixed\n");
            writePicture(root + "/64x64/mimetypes/package-x-generic.png", 64, Qt::gray);
            writePicture(root + "/64x64/mimetypes/system-software-install.png", 64, Qt::darkYellow);
            if (debian)
                writePicture(root + "/64x64/mimetypes/application-x-deb.png", 64, Qt::blue);
        }
        QIcon::setThemeName(theme);
        const auto restore = qScopeGuard([] { QIcon::setThemeName(QStringLiteral("selvanered")); });
        QVERIFY(listed());
        QCOMPARE(centre(FileIcon::image(QMimeDatabase().mimeTypeForName(type), 64)), colour);
    }

    // On the GUI thread nothing lists a theme's folders: until the disk pool
    // listed them, a type's image is the drawn page (not kept), and a theme
    // icon draws nothing; both show the theme's picture once it did.
    void theGuiThreadListsNoTheme()
    {
        QIcon::setThemeName(QStringLiteral("selvanegreen"));
        const auto restore = qScopeGuard([] { QIcon::setThemeName(QStringLiteral("selvanered")); });
        // Another search path: settings never listed before.
        QTemporaryDir other;
        QIcon::setThemeSearchPaths({m_dir.filePath("icons"), other.path()});
        const auto paths = qScopeGuard([&] { QIcon::setThemeSearchPaths({m_dir.filePath("icons")}); });
        QVERIFY(!IconThemeFiles::listed(IconThemeFiles::current()));
        QCOMPARE(centre(FileIcon::image(text(), 40)), FileIcon::fallbackImage(40).pixelColor(20, 20));
        const QIcon icon = FileIcon::themeIcon({QStringLiteral("text-plain")});
        QVERIFY(!icon.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(IconThemeFiles::listed(IconThemeFiles::current()), TestSupport::kDeadlineMs);
        QCOMPARE(centre(FileIcon::image(text(), 40)), QColor(Qt::green));
        QTRY_COMPARE_WITH_TIMEOUT(centre(icon.pixmap(QSize(24, 24), 1.0).toImage()), QColor(Qt::green),
                                  TestSupport::kDeadlineMs);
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
        QTest::newRow("a fixed folder of that size")
            << "text-plain" << 16 << "lookup/selvanefiles/16x16/mimetypes/text-plain.png";
        QTest::newRow("within a folder's threshold")
            << "text-plain" << 50 << "lookup/selvanefiles/48x48/mimetypes/text-plain.png";
        QTest::newRow("within a scalable folder's range")
            << "text-plain" << 128 << "lookup/selvanefiles/512x512/mimetypes/text-plain.png";
        QTest::newRow("the theme's nearest before an exact fit it inherits")
            << "text-plain" << 40 << "lookup/selvanefiles/48x48/mimetypes/text-plain.png";
        QTest::newRow("the nearest when nothing fits")
            << "only-small" << 200 << "lookup/selvanefiles/16x16/mimetypes/only-small.png";
        QTest::newRow("of two as near, the one listed first")
            << "tie" << 36 << "lookup/selvanefiles/512x512/mimetypes/tie.png";
        QTest::newRow("a drawing") << "drawing" << 24 << "lookup/selvanefiles/scalable/mimetypes/drawing.svg";
        QTest::newRow("a PNG before a drawing") << "both" << 24 << "lookup/selvanefiles/scalable/mimetypes/both.png";
        QTest::newRow("the name shortened before the theme inherited")
            << "text-plain-extra" << 64 << "lookup/selvanefiles/512x512/mimetypes/text-plain.png";
        QTest::newRow("from the theme inherited")
            << "parent-only" << 64 << "lookup/selvaneparent/64x64/mimetypes/parent-only.png";
        QTest::newRow("hicolor") << "hicolor-only" << 48 << "lookup/hicolor/48x48/apps/hicolor-only.png";
        QTest::newRow("the fallback theme")
            << "fallback-only" << 48 << "lookup/selvanefallback/48x48/apps/fallback-only.png";
        QTest::newRow("of folders named alike, in the order of their size keys")
            << "prefixed" << 22 << "lookup/selvanefiles/22x22/mimetypes/prefixed.png";
        QTest::newRow("a folder for another scale, as near")
            << "scaled" << 64 << "lookup/selvanefiles/32x32@2/mimetypes/scaled.png";
        QTest::newRow("from the theme's second search path")
            << "second-root" << 16 << "lookup2/selvanefiles/16x16/mimetypes/second-root.png";
        QTest::newRow("in both search paths")
            << "both-roots" << 16 << "lookup2/selvanefiles/16x16/mimetypes/both-roots.png";
        QTest::newRow("an XPM is not a theme's picture") << "xpm-only" << 16 << "";
        QTest::newRow("no theme has it") << "absent" << 48 << "";
    }
    void themeFilesAreFoundWhereQtFindsThem()
    {
        QFETCH(QString, name);
        QFETCH(int, side);
        QFETCH(QString, expected);
        QIcon::setThemeSearchPaths({m_dir.filePath("lookup"), m_dir.filePath("lookup2")});
        QIcon::setThemeName(QStringLiteral("selvanefiles"));
        QIcon::setFallbackThemeName(QStringLiteral("selvanefallback"));
        const QString fallback = m_fallbackThemeName;
        const auto restore = qScopeGuard([&] {
            QIcon::setThemeSearchPaths({m_dir.filePath("icons")});
            QIcon::setThemeName(QStringLiteral("selvanered"));
            QIcon::setFallbackThemeName(fallback);
        });
        const QString found = IconThemeFiles(IconThemeFiles::current()).find(name, side);
        QCOMPARE(found, expected.isEmpty() ? QString() : m_dir.filePath(expected));
        // Qt's lookup shows the same picture (or none).
        const QImage qt = QIcon::fromTheme(name).pixmap(QSize(side, side), 1.0).toImage();
        QCOMPARE(qt.isNull(), expected.isEmpty());
        if (!qt.isNull())
            QCOMPARE(centre(qt).name(), m_colours.value(expected).name());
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
        QVERIFY(
            FileIcon::imageFromThemeFiles(QMimeDatabase().mimeTypeForName(QStringLiteral("image/png")), 77, 2, themes)
                .isNull());
    }

    // Callers asking at once have one image made and never wait for one
    // another: a pool's caller asking while another makes it gets none and
    // makes none; the GUI thread's makes its own; after, every caller gets
    // the first one kept.
    void oneImageIsMadeForCallersAskingAtOnce()
    {
        using Elsewhere = TypeImageCache::WhileMadeElsewhere;
        TypeImageCache cache;
        std::atomic<int> made{0};
        const auto picture = [&made](const QColor& colour) {
            ++made;
            QImage img(4, 4, QImage::Format_ARGB32_Premultiplied);
            img.fill(colour);
            return img;
        };
        std::latch started(1), release(1);
        QImage firstAsked;
        std::thread maker([&] {
            firstAsked = cache.keptOrMade("theme", "key", Elsewhere::skip, [&] {
                started.count_down();
                release.wait();
                return picture(Qt::red);
            });
        });
        started.wait();
        QVERIFY(cache.keptOrMade("theme", "key", Elsewhere::skip, [&] { return picture(Qt::blue); }).isNull());
        QCOMPARE(made.load(), 0);
        const QImage own = cache.keptOrMade("theme", "key", Elsewhere::makeHereToo, [&] { return picture(Qt::green); });
        QCOMPARE(made.load(), 1);
        release.count_down();
        maker.join();
        QCOMPARE(made.load(), 2);
        QCOMPARE(firstAsked.cacheKey(), own.cacheKey());
        QCOMPARE(cache.keptOrMade("theme", "key", Elsewhere::skip, [&] { return picture(Qt::blue); }).cacheKey(),
                 own.cacheKey());
        QCOMPARE(made.load(), 2);
        // Another theme's image is its own.
        QCOMPARE(cache.keptOrMade("other", "key", Elsewhere::skip, [&] { return picture(Qt::blue); }).pixelColor(0, 0),
                 QColor(Qt::blue));
    }

    // A theme's picture that is not a regular file (a pipe in its place), or
    // a drawing that embeds a pipe's picture by its path, is not read, and
    // nothing waits on it.
    // A name no theme has is a picture of no theme: in a search path itself,
    // then in a pixmap folder, where window managers and older programs put
    // theirs (an entry's Icon=openbox finds openbox.xpm there).
    void picturesOfNoTheme_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("an XPM in a pixmap folder") << "selvane-wm"
                                                   << "pixmaps/selvane-wm.xpm" << QColor(Qt::red);
        QTest::newRow("a PNG in a pixmap folder") << "selvane-wm-conf"
                                                  << "pixmaps/selvane-wm-conf.png" << QColor(Qt::blue);
        QTest::newRow("a search path's own before a pixmap") << "selvane-loose"
                                                             << "lookup/selvane-loose.png" << QColor(Qt::green);
        QTest::newRow("a theme's before any of these") << "hicolor-only"
                                                       << "lookup/hicolor/48x48/apps/hicolor-only.png" << QColor();
        QTest::newRow("nowhere") << "selvane-absent"
                                 << "" << QColor();
    }
    void picturesOfNoTheme()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(QColor, colour);
        QTemporaryDir pixmaps;
        TestSupport::writeFile(pixmaps.filePath("selvane-wm.xpm"),
                               "/* XPM */\nstatic char *w[] = {\n\"2 2 1 1\",\n\"a c #FF0000\",\n\"aa\",\n\"aa\"};\n");
        writePicture(pixmaps.filePath("selvane-wm-conf.png"), 8, Qt::blue);
        writePicture(pixmaps.filePath("selvane-loose.png"), 8, Qt::red);
        writePicture(pixmaps.filePath("hicolor-only.png"), 8, Qt::red);
        writePicture(m_dir.filePath("lookup/selvane-loose.png"), 8, Qt::green);
        const IconThemeFiles::Themes themes{QStringLiteral("selvanefiles"),
                                            QStringLiteral("selvanefallback"),
                                            {m_dir.filePath("lookup")},
                                            {pixmaps.path()}};
        const QString found = IconThemeFiles(themes).find(name, 48);
        const QString dir =
            expected.startsWith("pixmaps/") ? pixmaps.path() + expected.mid(7) : m_dir.filePath(expected);
        QCOMPARE(found, expected.isEmpty() ? QString() : dir);
        if (colour.isValid())
            QCOMPARE(centre(FileIcon::themeImage(name, 48, themes)).name(), colour.name());
    }

    void aPipeInAThemeIsNotRead_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QByteArray>("drawing");
        QTest::newRow("pipe as the picture") << "64x64/mimetypes/text-plain.png" << QByteArray();
        QTest::newRow("drawing embedding a pipe")
            << "scalable/mimetypes/text-plain.svg"
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"16\" height=\"16\"><rect width=\"16\" height=\"16\"/>"
                          "<image xlink:href=\"PIPE\" width=\"16\" height=\"16\"/></svg>");
    }
    void aPipeInAThemeIsNotRead()
    {
        QFETCH(QString, picture);
        QFETCH(QByteArray, drawing);
        QTemporaryDir dir;
        const QString root = dir.filePath("selvanepipe");
        TestSupport::writeFile(root + "/index.theme",
                               "[Icon Theme]\nName=Pipe\nDirectories=64x64/mimetypes,scalable/mimetypes\n\n"
                               "[64x64/mimetypes]\nSize=64\nType=Fixed\n\n"
                               "[scalable/mimetypes]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        QVERIFY(QDir().mkpath(root + "/64x64/mimetypes"));
        const QString pipe = drawing.isEmpty() ? root + u'/' + picture : dir.filePath("pipe.png");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (!drawing.isEmpty())
            TestSupport::writeFile(root + u'/' + picture, drawing.replace("PIPE", QFile::encodeName(pipe)));
        const IconThemeFiles::Themes themes{QStringLiteral("selvanepipe"), QString(), {dir.path()}, {}};
        QCOMPARE(IconThemeFiles(themes).find(QStringLiteral("text-plain"), 64), root + u'/' + picture);
        QVERIFY(FileIcon::imageFromThemeFiles(text(), 64, 1, themes).isNull());
        QVERIFY(FileIcon::themeImage(QStringLiteral("text-plain"), 64, themes).isNull());
    }
};

QTEST_MAIN(tst_FileIcon)
#include "tst_fileicon.moc"
