#include "platform/themes/FileIcon.h"
#include "platform/themes/IconThemeFiles.h"
#include "support/Deadline.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QImage>
#include <QtTest>

namespace {
// Pixels of `pm` with some opacity.
int paintedPixels(const QPixmap& pm)
{
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}
} // namespace

// The symbol table: every name shows a real icon of the installed theme, or
// is drawn on purpose; icons come in the colour asked for.
class tst_Symbols : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The first icon sets up the icon theme's search paths (a test runs
        // outside any desktop session); then every name is checked against Adwaita.
        QVERIFY(!Symbols::icon(QStringLiteral("folder")).isNull());
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }

    void everySymbolResolves()
    {
        const QStringList names = Symbols::symbolNames();
        QVERIFY(names.contains(QStringLiteral("photo.on.rectangle.angled")));
        const IconThemeFiles theme(IconThemeFiles::current());
        QStringList missing;
        for (const QString& name : names) {
            if (Symbols::isDrawn(name)) {
                QVERIFY2(Symbols::themeName(name).isEmpty(), qPrintable(name));
            } else if (theme.find(Symbols::themeName(name), 24).isEmpty()) {
                missing << name + " -> " + Symbols::themeName(name);
            }
            QVERIFY2(paintedPixels(Symbols::tinted(name, 24, Qt::black)) > 0, qPrintable(name));
            QVERIFY2(!Symbols::icon(name).isNull(), qPrintable(name));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    void unknownSymbolsAreDrawn()
    {
        QVERIFY(Symbols::themeName(QStringLiteral("no.such.symbol")).isEmpty());
        QVERIFY(!Symbols::isDrawn(QStringLiteral("no.such.symbol")));
        QVERIFY(paintedPixels(Symbols::tinted(QStringLiteral("no.such.symbol"), 24, Qt::black)) > 0);
        QVERIFY(!Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
    }

    void iconsFollowThePaletteText()
    {
        // A dark palette gets light symbols, at the time they are drawn.
        const QIcon folder = Symbols::icon(QStringLiteral("folder"));
        for (const QColor text : {QColor(20, 20, 20), QColor(235, 235, 235)}) {
            QPalette pal = QGuiApplication::palette();
            pal.setColor(QPalette::WindowText, text);
            QGuiApplication::setPalette(pal);
            const QImage img = folder.pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32);
            int opaque = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) == 255) {
                        ++opaque;
                        QCOMPARE(QColor(img.pixel(x, y)).rgb(), text.rgb());
                    }
            QVERIFY(opaque > 0);
        }
    }

    void tintedTakesTheColourKeepsTheShape_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("theme icon") << QStringLiteral("folder") << 1.0;
        QTest::newRow("theme icon, 2x") << QStringLiteral("trash") << 2.0;
        QTest::newRow("drawn") << QStringLiteral("flame.fill") << 1.0;
    }
    void tintedTakesTheColourKeepsTheShape()
    {
        QFETCH(QString, symbol);
        QFETCH(qreal, dpr);
        const QColor tint(200, 40, 90);
        const QPixmap pm = Symbols::tinted(symbol, 20, tint, dpr);
        QCOMPARE(pm.deviceIndependentSize(), QSizeF(20, 20));
        const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0, clear = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = img.pixel(x, y);
                if (qAlpha(px) == 255) {
                    ++opaque;
                    QCOMPARE(QColor(px).rgb(), tint.rgb());
                } else if (qAlpha(px) == 0) {
                    ++clear;
                }
            }
        QVERIFY(opaque > 0);
        QVERIFY(clear > 0); // a shape, not a filled square
        // Another colour is another pixmap, not the cached first one.
        const QImage blue = Symbols::tinted(symbol, 20, Qt::blue, dpr).toImage();
        QVERIFY(blue != img);
    }
};

QTEST_MAIN(tst_Symbols)
#include "tst_symbols.moc"
