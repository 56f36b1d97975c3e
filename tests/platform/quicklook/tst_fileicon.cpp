// The type icons that stand in for thumbnails: one image per type, side and
// pixel ratio, shared by every file of the type, and never a stale one.
#include "platform/quicklook/FileIcon.h"
#include "support/TestSupport.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QtTest>

class tst_FileIcon : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_searchPaths;
    QString m_themeName;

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
    static QMimeType text() { return QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")); }
    static QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeTheme(QStringLiteral("selvanered"), Qt::red);
        writeTheme(QStringLiteral("selvanegreen"), Qt::green);
        m_searchPaths = QIcon::themeSearchPaths();
        m_themeName = QIcon::themeName();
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
};

QTEST_MAIN(tst_FileIcon)
#include "tst_fileicon.moc"
