// Look-alike photos: the picture print, its calibration against the
// threshold's scale, and the greedy grouping around seeds.
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicateScanner.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

#include <sys/stat.h>

namespace {

// A photo-like picture: a sky-to-ground gradient and shapes placed by a seed.
QImage photo(int seed, QSize size = QSize(1200, 900))
{
    std::mt19937 rng{quint32(seed)};
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, r(0, size.width()), size.height());
    sky.setColorAt(0, QColor::fromHsv(r(0, 359), r(40, 160), r(150, 255)));
    sky.setColorAt(1, QColor::fromHsv(r(0, 359), r(40, 200), r(30, 160)));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(r(0, 359), r(60, 255), r(20, 255)));
        const int w = r(size.width() / 12, size.width() / 3);
        const int h = r(size.height() / 12, size.height() / 3);
        const QRect box(r(-w / 2, size.width() - w / 2), r(-h / 2, size.height() - h / 2), w, h);
        if (i % 2)
            p.drawEllipse(box);
        else
            p.drawRect(box);
    }
    return img;
}

QImage reencoded(const QImage& img, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format, quality);
    return QImage::fromData(bytes, format);
}

QImage brighter(const QImage& img, int percent)
{
    QImage out = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            auto f = [&](int c) { return std::min(255, c * (100 + percent) / 100); };
            row[x] = qRgb(f(qRed(row[x])), f(qGreen(row[x])), f(qBlue(row[x])));
        }
    }
    return out;
}

// The upright picture a print is made from, as the decoding helper gives it.
QImage decoded(const QImage& img)
{
    return img.scaled(DuplicateScanner::decodeSide, DuplicateScanner::decodeSide, Qt::KeepAspectRatio,
                      Qt::SmoothTransformation);
}

float printDistance(const QImage& a, const QImage& b)
{
    const auto pa = DuplicateScanner::featurePrint(decoded(a));
    const auto pb = DuplicateScanner::featurePrint(decoded(b));
    if (!pa || !pb)
        return std::nanf("");
    return DuplicateScanner::distance(*pa, *pb);
}

// A smooth sky from `top` to `bottom`, with the faint grain of a camera.
QImage sky(QColor top, QColor bottom, QSize size = QSize(1200, 800))
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    p.end();
    std::mt19937 rng{7};
    std::uniform_int_distribution<int> grain(-2, 2);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = grain(rng);
            auto c = [&](int v) { return std::clamp(v + n, 0, 255); };
            row[x] = qRgb(c(qRed(row[x])), c(qGreen(row[x])), c(qBlue(row[x])));
        }
    }
    return img;
}

// A page of text lines on paper of the given shade.
QImage page(int paper, QSize size = QSize(850, 1100))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(paper, paper, paper));
    QPainter p(&img);
    std::mt19937 rng{5};
    for (int y = 120; y < size.height() - 120; y += 36)
        p.fillRect(QRect(90, y, std::uniform_int_distribution<int>(300, size.width() - 180)(rng), 14),
                   QColor(40, 40, 40));
    return img;
}

// A screenshot of a note: a line of text on a white window.
QImage screenshot(const QString& text, int pixelSize)
{
    QImage img(QSize(1280, 800), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font;
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(80, 100, 1100, 600), Qt::AlignLeft | Qt::AlignTop, text);
    return img;
}

// The test's scenes, by name.
QImage scene(const QString& name)
{
    if (name == "sunset")
        return sky(QColor(250, 150, 50), QColor(110, 40, 130));
    if (name == "night sky")
        return sky(QColor(20, 30, 90), QColor(2, 2, 8));
    if (name == "blue sky")
        return sky(QColor(40, 100, 210), QColor(160, 205, 245));
    if (name == "overcast")
        return sky(QColor(125, 128, 132), QColor(205, 205, 208));
    if (name == "white page")
        return page(255);
    if (name == "page on paper 12% darker")
        return page(225);
    if (name == "light-grey page")
        return page(200);
    if (name == "street")
        return photo(21);
    if (name == "Wifi password" || name == "Meeting notes")
        return screenshot(name, 40);
    if (name == "Wifi password, small" || name == "Meeting notes, small")
        return screenshot(name.section(u',', 0, 0), 20);
    if (name == "Wifi password, three lines")
        return screenshot(QStringLiteral("Wifi password\nhome-5G\nkey 4711-quokka"), 32);
    if (name == "Meeting notes, three lines")
        return screenshot(QStringLiteral("Meeting notes\nagenda: budget\nnext: friday"), 32);
    return {};
}

// A copy of a picture as a user meets one.
QImage variant(const QImage& img, const QString& how)
{
    const int w = img.width(), h = img.height();
    if (how.isEmpty())
        return img;
    if (how == "resized")
        return img.scaled(w * 3 / 5, h * 3 / 5, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (how == "JPEG 60")
        return reencoded(img, "JPEG", 60);
    if (how == "trimmed 2.5% a side")
        return img.copy(w / 40, h / 40, w - 2 * (w / 40), h - 2 * (h / 40));
    if (how == "5% off one side")
        return img.copy(0, 0, w * 19 / 20, h);
    if (how == "5% off two sides")
        return img.copy(0, 0, w * 19 / 20, h * 19 / 20);
    if (how == "10% darker")
        return brighter(img, -10);
    if (how == "10% brighter")
        return brighter(img, 10);
    if (how == "half size, JPEG 75")
        return reencoded(img.scaled(w / 2, h / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG", 75);
    if (how == "black and white")
        return img.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    return {};
}

FileItem named(const QString& path)
{
    FileItem f = FileItem::fromPath(path);
    return f;
}

} // namespace

class tst_SimilarPhotos : public QObject {
    Q_OBJECT

private slots:
    void printIsUnitLengthAndDeterministic()
    {
        const QImage img = photo(3);
        const auto a = DuplicateScanner::featurePrint(decoded(img));
        const auto b = DuplicateScanner::featurePrint(decoded(img));
        QVERIFY(a && b);
        QCOMPARE(*a, *b);
        QCOMPARE(int(a->size()), DuplicateScanner::printLength);
        auto squares = [](auto from, auto to) {
            double sum = 0;
            for (auto f = from; f != to; ++f)
                sum += double(*f) * *f;
            return sum;
        };
        QVERIFY(std::abs(squares(a->begin(), a->end()) - 1.0) < 1e-4);

        // A mostly white screenshot carries its marks too, of unit length of
        // their own.
        const auto note = DuplicateScanner::featurePrint(decoded(screenshot(QStringLiteral("Wifi password"), 40)));
        QVERIFY(note);
        QCOMPARE(int(note->size()), DuplicateScanner::printLength + DuplicateScanner::markLength);
        const auto marksStart = note->begin() + DuplicateScanner::printLength;
        QVERIFY(std::abs(squares(note->begin(), marksStart) - 1.0) < 1e-4);
        QVERIFY(std::abs(squares(marksStart, note->end()) - 1.0) < 1e-4);

        // Nothing to compare by: no print.
        QImage flat(300, 200, QImage::Format_RGB32);
        flat.fill(QColor(90, 120, 30));
        QCOMPARE(DuplicateScanner::featurePrint(flat), std::nullopt);
        QCOMPARE(DuplicateScanner::featurePrint(QImage()), std::nullopt);
    }

    // The scale of the threshold: 0.05 links near-identical copies, 0.18
    // re-encodes, resizes and light edits, 0.5 loose variants; unrelated
    // pictures never link. Prints the measured table.
    void calibration_data()
    {
        QTest::addColumn<QString>("transform");
        QTest::addColumn<double>("below");

        QTest::newRow("PNG copy") << "png" << 0.05;
        QTest::newRow("JPEG quality 90") << "jpeg90" << 0.05;
        QTest::newRow("JPEG quality 40") << "jpeg40" << 0.18;
        QTest::newRow("half size") << "half" << 0.18;
        QTest::newRow("quarter size, JPEG 75") << "quarter" << 0.18;
        QTest::newRow("10% brighter") << "bright" << 0.18;
        QTest::newRow("caption stamped") << "caption" << 0.18;
        QTest::newRow("cropped 5% each side") << "crop5" << 0.5;
        QTest::newRow("shifted object") << "shift" << 0.5;
    }
    void calibration()
    {
        QFETCH(QString, transform);
        QFETCH(double, below);
        float worst = 0;
        for (int seed = 1; seed <= 6; ++seed) {
            const QImage base = photo(seed);
            QImage other;
            if (transform == "png")
                other = reencoded(base, "PNG", -1);
            else if (transform == "jpeg90")
                other = reencoded(base, "JPEG", 90);
            else if (transform == "jpeg40")
                other = reencoded(base, "JPEG", 40);
            else if (transform == "half")
                other = base.scaled(base.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            else if (transform == "quarter")
                other = reencoded(base.scaled(base.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG",
                                  75);
            else if (transform == "bright")
                other = brighter(base, 10);
            else if (transform == "caption") {
                other = base.copy();
                QPainter p(&other);
                QFont font;
                font.setPixelSize(base.height() / 16);
                p.setFont(font);
                p.setPen(Qt::white);
                p.drawText(QPoint(base.width() / 20, base.height() * 19 / 20), QStringLiteral("Summer 2024"));
            } else if (transform == "crop5") {
                const int dx = base.width() / 20, dy = base.height() / 20;
                other = base.copy(dx, dy, base.width() - 2 * dx, base.height() - 2 * dy);
            } else if (transform == "shift") {
                other = base.copy();
                QPainter p(&other);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(200, 40, 40));
                p.drawEllipse(QRect(base.width() / 3, base.height() / 3, base.width() / 8, base.height() / 8));
            }
            worst = std::max(worst, printDistance(base, other));
        }
        qInfo("calibration: %-24s worst distance %.3f (must be below %.2f)", qPrintable(transform), double(worst),
              below);
        QVERIFY2(worst < below, qPrintable(QString::number(worst)));
    }

    // Pairs as they turn up in a photo library: copies of one scene group at
    // the default threshold; different smooth scenes, shaded the same way
    // (light at the top, dark at the bottom, or the other way round), do
    // not, nor do screenshots of different text at one place and size. Some
    // copies group only at a looser threshold.
    void lookAlikePairs_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("copy"); // how the second scene is copied; empty: as drawn
        QTest::addColumn<double>("threshold");
        QTest::addColumn<bool>("grouped");
        auto pair = [](const QString& first, const QString& second, const QString& copy, double threshold,
                       bool grouped) {
            const QString tag = (first == second ? first : first + QStringLiteral(", ") + second)
                + (copy.isEmpty() ? QString() : QStringLiteral(", ") + copy) + QStringLiteral(" at %1").arg(threshold);
            QTest::newRow(qPrintable(tag)) << first << second << copy << threshold << grouped;
        };

        const double standard = DuplicateFinder::defaultSimilarThreshold;
        const double loose = 0.25;
        const double loosest = DuplicateFinder::maxSimilarThreshold;
        for (const char* name : {"sunset", "night sky", "blue sky", "street", "white page"}) {
            for (const char* how : {"resized", "JPEG 60", "trimmed 2.5% a side", "5% off one side", "10% darker",
                                    "10% brighter", "half size, JPEG 75"})
                pair(name, name, how, standard, true);
            pair(name, name, "5% off two sides", loose, true);
        }
        for (const char* name : {"Wifi password", "Wifi password, small", "Wifi password, three lines"})
            for (const char* how : {"resized", "JPEG 60", "10% darker", "10% brighter", "half size, JPEG 75"})
                pair(name, name, how, standard, true);
        pair("street", "street", "black and white", loose, true);
        pair("white page", "page on paper 12% darker", {}, standard, true);

        pair("sunset", "night sky", {}, standard, false);
        pair("sunset", "night sky", "JPEG 60", standard, false);
        pair("sunset", "night sky", {}, loosest, false);
        pair("blue sky", "overcast", {}, standard, false);
        pair("white page", "light-grey page", {}, standard, false);
        pair("Wifi password", "Meeting notes", {}, standard, false);
        pair("Wifi password", "Meeting notes", "JPEG 60", standard, false);
        pair("Wifi password", "Meeting notes", "resized", standard, false);
        pair("Wifi password, small", "Meeting notes, small", {}, standard, false);
        pair("Wifi password, three lines", "Meeting notes, three lines", {}, standard, false);
        pair("Wifi password", "white page", {}, loosest, false);
    }
    void lookAlikePairs()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, copy);
        QFETCH(double, threshold);
        QFETCH(bool, grouped);
        const QImage a = scene(first);
        const QImage b = variant(scene(second), copy);
        QVERIFY(!a.isNull() && !b.isNull());
        const auto pa = DuplicateScanner::featurePrint(decoded(a));
        const auto pb = DuplicateScanner::featurePrint(decoded(b));
        QVERIFY(pa && pb);
        qInfo("calibration: distance %.3f", double(DuplicateScanner::distance(*pa, *pb)));
        const QList<FileItem> items{named("/p/a"), named("/p/b")};
        const QHash<QString, std::vector<float>> prints{{items[0].path, *pa}, {items[1].path, *pb}};
        QCOMPARE(DuplicateScanner::similarGroups(items, prints, float(threshold)).size(), grouped ? 1 : 0);
    }

    void unrelatedPhotosNeverLink()
    {
        QList<std::vector<float>> prints;
        for (int seed = 100; seed < 130; ++seed)
            prints << *DuplicateScanner::featurePrint(decoded(photo(seed, QSize(600, 450))));
        float closest = 2;
        for (qsizetype i = 0; i < prints.size(); ++i)
            for (qsizetype j = i + 1; j < prints.size(); ++j)
                closest = std::min(closest, DuplicateScanner::distance(prints[i], prints[j]));
        qInfo("calibration: unrelated pairs (435) closest distance %.3f", double(closest));
        QVERIFY2(closest > 0.5f, qPrintable(QString::number(closest)));
    }

    // Greedy grouping around seeds, over prints the test chooses.
    void similarGroups_data()
    {
        QTest::addColumn<QList<QList<float>>>("vectors"); // empty: no print
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QStringList>("expected");

        // Points on a line: distance is the difference.
        auto at = [](float x) { return QList<float>{x, 0}; };
        QTest::newRow("fewer than two") << QList<QList<float>>{at(0)} << 0.18 << QStringList();
        QTest::newRow("chain stops at the seed")
            << QList<QList<float>>{at(0), at(0.10f), at(0.25f)} << 0.18 << QStringList{"0+1"};
        QTest::newRow("seed alone, next seed groups")
            << QList<QList<float>>{at(0), at(0.30f), at(0.35f)} << 0.18 << QStringList{"1+2"};
        QTest::newRow("equal to the threshold links")
            << QList<QList<float>>{at(0), at(0.25f)} << 0.25 << QStringList{"0+1"};
        QTest::newRow("all around one seed")
            << QList<QList<float>>{at(0), at(0.15f), at(-0.15f), at(0.1f)} << 0.18 << QStringList{"0+1+2+3"};
        QTest::newRow("no print is never grouped")
            << QList<QList<float>>{at(0), {}, at(0.05f)} << 0.18 << QStringList{"0+2"};
        QTest::newRow("shorter print decides the length")
            << QList<QList<float>>{{0, 0, 5}, {0.1f, 0}} << 0.18 << QStringList{"0+1"};
        QTest::newRow("not a number never links")
            << QList<QList<float>>{at(0), at(std::nanf(""))} << 0.5 << QStringList();
    }
    void similarGroups()
    {
        QFETCH(QList<QList<float>>, vectors);
        QFETCH(double, threshold);
        QFETCH(QStringList, expected);
        QList<FileItem> items;
        QHash<QString, std::vector<float>> prints;
        for (qsizetype i = 0; i < vectors.size(); ++i) {
            items << named(QStringLiteral("/p/%1").arg(i));
            if (!vectors[i].isEmpty())
                prints.insert(items.last().path, std::vector<float>(vectors[i].begin(), vectors[i].end()));
        }
        auto run = [&] {
            QStringList out;
            for (const QList<FileItem>& g : DuplicateScanner::similarGroups(items, prints, float(threshold))) {
                QStringList n;
                for (const FileItem& f : g)
                    n << f.path.mid(3);
                out << n.join(u'+');
            }
            return out;
        };
        QCOMPARE(run(), expected);
        QCOMPARE(run(), expected); // the same inputs give the same groups
        std::stop_source stop;
        stop.request_stop();
        QVERIFY(DuplicateScanner::similarGroups(items, prints, float(threshold), stop.get_token()).isEmpty());
    }

    // Through the real decoding helper: a JPEG and its PNG original group;
    // a pipe and a file that is no picture are skipped, not hung on.
    void printsThroughTheDecodingHelper()
    {
        QTemporaryDir dir;
        auto add = [&](const QString& name, const QImage& img, const char* format) {
            const QString path = dir.filePath(name);
            img.save(path, format, 80);
            FileItem f = *FileItem::fromDisk(path);
            f.categories = FileCategorySet{FileCategory::images};
            return f;
        };
        const QImage base = photo(11, QSize(800, 600));
        QList<FileItem> items{add("a.png", base, "PNG"), add("b.jpg", base, "JPEG"),
                              add("c.png", photo(12, QSize(800, 600)), "PNG")};
        const QString pipe = dir.filePath("pipe.jpg");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        FileItem fifo = items.first();
        fifo.path = pipe;
        items << fifo;
        FileItem junk = *FileItem::fromDisk(TestSupport::writeFile(dir.filePath("junk.jpg"), "not a jpeg"));
        junk.categories = FileCategorySet{FileCategory::images};
        items << junk;

        TestSupport::PrivateDefaults defaults;
        DuplicateFinder finder(defaults);
        QCoro::waitFor(finder.scan(items));
        QCOMPARE(finder.skippedPhotos(), 2);
        QCOMPARE(finder.similarGroups().size(), 1);
        QCOMPARE(finder.similarGroups().first().items.size(), 2);
        QVERIFY(finder.exactGroups().isEmpty());
    }
};

QTEST_MAIN(tst_SimilarPhotos)
#include "tst_similarphotos.moc"
