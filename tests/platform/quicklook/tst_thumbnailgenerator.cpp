// Thumbnails from the desktop's thumbnail cache, image and PDF decoding (in
// the decoding helper), installed thumbnailers and the icon fallback, with
// hostile inputs and a missing, stuck or starved helper.
#include "core/services/ThumbnailService.h"
#include "platform/quicklook/FileStamp.h"
#include "platform/quicklook/FreedesktopThumbnailCache.h"
#include "platform/quicklook/ImageDecoder.h"
#include "platform/quicklook/IsolatedDecoder.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "platform/quicklook/ThumbnailScratch.h"
#include "platform/themes/FileIcon.h"
#include "platform/themes/IconThemeFiles.h"
#include "support/BusyMachine.h"
#include "support/Deadline.h"
#include "support/ImageFixtures.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

using Type = ThumbnailGenerator::RepresentationType;

namespace {

// A PNG whose header announces the given size and which holds no pixels.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    // Decoders read the header up to the first image data chunk.
    const QByteArray idat = qCompress(QByteArray(64, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + TestSupport::pngChunk("IHDR", ihdr)
        + TestSupport::pngChunk("IDAT", idat) + TestSupport::pngChunk("IEND", {});
}

QString writeImage(const QString& path, QSize size, QColor color)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    QDir().mkpath(QFileInfo(path).absolutePath());
    img.save(path);
    return path;
}

QColor centre(const QImage& img) { return img.pixelColor(img.width() / 2, img.height() / 2); }

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

// At the application's priority unless a test is about the priority: the
// processes of work ahead of the view run at the lowest, behind every busy
// process of a loaded machine.
std::optional<ThumbnailGenerator::Representation>
generate(ThumbnailGenerator& g, const QString& path, QSizeF size, qreal scale = 1,
         ThumbnailGenerator::Priority priority = ThumbnailGenerator::Priority::interactive)
{
    ThumbnailGenerator::Request r;
    r.path = path;
    r.size = size;
    r.scale = scale;
    r.priority = priority;
    return QCoro::waitFor(g.generateBestRepresentation(r));
}

} // namespace

class tst_ThumbnailGenerator : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Thumbnailer folders of the tests; the desktop's own are never consulted.
    QString m_thumbnailers;

    QString writeThumbnailer(const QString& name, const QString& mime, const QString& script)
    {
        const QString scriptPath = TestSupport::writeFile(m_thumbnailers + "/" + name + ".sh", script.toUtf8());
        QFile::setPermissions(scriptPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestSupport::writeFile(
            m_thumbnailers + "/" + name + ".thumbnailer",
            QStringLiteral("[Thumbnailer Entry]\nExec=%1 %u %i %o %s\nMimeType=%2;\n").arg(scriptPath, mime).toUtf8());
        return scriptPath;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_thumbnailers = m_dir.filePath("share/thumbnailers");
        QDir().mkpath(m_thumbnailers);
    }

    void cleanup()
    {
        QDir(m_thumbnailers).removeRecursively();
        QDir().mkpath(m_thumbnailers);
    }

    void imagesFitTheRequestedPixelBox_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("landscape at scale 2") << QSize(400, 200) << QSizeF(100, 100) << 2.0 << QSize(200, 100);
        QTest::newRow("portrait") << QSize(300, 600) << QSizeF(96, 96) << 1.0 << QSize(48, 96);
        QTest::newRow("small stays small") << QSize(20, 10) << QSizeF(256, 256) << 2.0 << QSize(20, 10);
    }
    void imagesFitTheRequestedPixelBox()
    {
        QFETCH(QSize, source);
        QFETCH(QSizeF, points);
        QFETCH(qreal, scale);
        QFETCH(QSize, expected);
        const QString path =
            writeImage(m_dir.filePath(QString("img-%1.png").arg(QTest::currentDataTag())), source, Qt::red);
        ThumbnailGenerator g({m_thumbnailers});
        const auto rep = generate(g, path, points, scale);
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::thumbnail);
        QCOMPARE(rep->image.size(), expected);
        QCOMPARE(rep->image.devicePixelRatio(), scale);
        QVERIFY(near(centre(rep->image), Qt::red));
        QCOMPARE(rep->stamp, FileStamp::of(path));
    }

    void pdfShowsItsFirstPage()
    {
        const QString path = m_dir.filePath("doc.pdf");
        {
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter p(&writer);
            p.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), Qt::blue);
            writer.newPage();
            p.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), Qt::green);
        }
        ThumbnailGenerator g({m_thumbnailers});
        const auto rep = generate(g, path, QSizeF(128, 128), 2);
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::thumbnail);
        QVERIFY(rep->image.width() <= 256 && rep->image.height() <= 256);
        QVERIFY(rep->image.height() >= 250); // A4 is taller than wide
        QVERIFY(rep->image.width() < rep->image.height());
        QVERIFY(near(centre(rep->image), Qt::blue));
    }

    void unreadableFilesFallBackToTheIcon_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("corrupt png") << "broken.png" << QByteArray("\x89PNG\r\n\x1a\nthis is no image", 24);
        QTest::newRow("truncated jpeg") << "cut.jpg" << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
        QTest::newRow("huge png header") << "huge.png" << pngHeaderOnly(100000, 100000);
        QTest::newRow("corrupt pdf") << "bad.pdf" << QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog >>\n%%EOF");
        QTest::newRow("unknown type") << "data.zzq" << QByteArray("\x01\x02\x03");
    }
    void unreadableFilesFallBackToTheIcon()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        const QString path = TestSupport::writeFile(m_dir.filePath(name), contents);
        ThumbnailGenerator g({m_thumbnailers});
        const auto rep = generate(g, path, QSizeF(64, 64), 2);
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
        QCOMPARE(rep->image.size(), QSize(128, 128));
        QCOMPARE(rep->image.devicePixelRatio(), 2.0);
    }

    void absurdHeadersAreRefusedBeforeDecoding_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("announced");
        QTest::newRow("side beyond any format") << "a.png" << pngHeaderOnly(100000, 100000) << QSize(100000, 100000);
        QTest::newRow("one long side") << "b.png" << pngHeaderOnly(70000, 10) << QSize(70000, 10);
        // Within the side limit, but PNG decodes the whole bitmap first: 3.6 GB.
        QTest::newRow("full decode too big") << "c.png" << pngHeaderOnly(30000, 30000) << QSize(30000, 30000);
        QTest::newRow("jpeg too big") << "d.jpg" << TestSupport::jpegAnnouncing(20000, 20000) << QSize(20000, 20000);
    }
    void absurdHeadersAreRefusedBeforeDecoding()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, announced);
        const QString path = TestSupport::writeFile(m_dir.filePath(name), bytes);
        const ImageDecoder::Result r = ImageDecoder::decode(path, QSize(256, 256));
        QCOMPARE(r.status, ImageDecoder::Status::refused);
        QCOMPARE(r.sourceSize, announced);
        QVERIFY(r.image.isNull());
    }

    void largeJpegDecodesScaledDown()
    {
        // 60 megapixels: more than a PNG may have, fine for a JPEG decoded at
        // an eighth of its size. The pixels past the real data decode grey.
        const QString path =
            TestSupport::writeFile(m_dir.filePath("large.jpg"), TestSupport::jpegAnnouncing(9000, 6666));
        const ImageDecoder::Result r = ImageDecoder::decode(path, QSize(256, 256));
        QCOMPARE(r.sourceSize, QSize(9000, 6666));
        QCOMPARE(r.status, ImageDecoder::Status::ok);
        QCOMPARE(r.image.size(), QSize(9000, 6666).scaled(256, 256, Qt::KeepAspectRatio));
    }

    void missingFileIsAnError()
    {
        ThumbnailGenerator g({m_thumbnailers});
        QVERIFY(!generate(g, m_dir.filePath("nothing-here.png"), QSizeF(48, 48)));
    }

    void pipesAreNeverOpened()
    {
        const QString fifo = m_dir.filePath("pipe.png");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ThumbnailGenerator g({m_thumbnailers});
        const auto rep = generate(g, fifo, QSizeF(48, 48));
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
        QFile::remove(fifo);
    }

    // A type's icon is read from the theme once per size and kept: each
    // type and size asked gets its own picture, whatever was asked before.
    void typeIconsAreKeptPerTypeAndSize()
    {
        QMimeDatabase db;
        const QMimeType text = db.mimeTypeForName(QStringLiteral("text/plain"));
        const QMimeType folder = db.mimeTypeForName(QStringLiteral("inode/directory"));
        const QImage text32 = FileIcon::image(text, 32);
        const QImage folder32 = FileIcon::image(folder, 32);
        for (const int side : {32, 16, 64, 32}) {
            QCOMPARE(FileIcon::image(text, side).size(), QSize(side, side));
            QCOMPARE(FileIcon::image(folder, side).size(), QSize(side, side));
        }
        QCOMPARE(FileIcon::image(text, 32), text32);
        QCOMPARE(FileIcon::image(folder, 32), folder32);
        QVERIFY(text32 != folder32);
    }

    // A file whose picture cannot be made shows its type's icon, read and
    // decoded from the icon theme off the window thread, whether the theme's
    // folders were listed before or not yet (a drawn page standing in while
    // they are listed stands in this time only): the window thread reads
    // less than the picture's bytes.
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
        const QString name = QStringLiteral("selvanegenerator") + (listedBefore ? "listed" : "unlisted");
        const TestSupport::NoisyTextIconTheme theme(name);
        const QString& picture = theme.picture();
        QVERIFY(!picture.isEmpty());
        QVERIFY(!IconThemeFiles::listed(IconThemeFiles::current()));
        if (listedBefore)
            QVERIFY(IconThemeFiles::forThemes(IconThemeFiles::current(),
                                              std::chrono::milliseconds(TestSupport::kDeadlineMs)));
        const QString path =
            TestSupport::writeFile(m_dir.filePath(name + ".png"), QByteArray("\x89PNG\r\n\x1a\nthis is no image", 24));
        ThumbnailGenerator g({m_thumbnailers});

        const qint64 readBefore = TestSupport::bytesReadByThisThread();
        QVERIFY(readBefore >= 0);
        std::optional<ThumbnailGenerator::Representation> rep;
        const QDeadlineTimer deadline(TestSupport::kDeadlineMs);
        do
            rep = generate(g, path, QSizeF(256, 256), 2);
        while (rep && rep->provisional && !deadline.hasExpired());
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
        QVERIFY(!rep->provisional);
        QCOMPARE(centre(rep->image), QColor(Qt::green));
        const qint64 read = TestSupport::bytesReadByThisThread() - readBefore;
        QVERIFY2(read < QFileInfo(picture).size(),
                 qPrintable(QStringLiteral("the window thread read %1 bytes, the picture has %2")
                                .arg(read)
                                .arg(QFileInfo(picture).size())));
    }

    void folderGetsAnIcon()
    {
        ThumbnailGenerator g({m_thumbnailers});
        const auto rep = generate(g, m_dir.path(), QSizeF(48, 48));
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
    }

    // An application (a desktop entry) shows the icon its entry names: a
    // theme icon by name, a picture by path; without one, the type's icon.
    void applicationsShowTheirOwnIcon_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("colour"); // invalid: not the named icon
        QTest::addColumn<double>("side");
        QTest::newRow("theme icon") << QStringLiteral("selvane-test-app") << QColor(Qt::red) << 48.0;
        // Both are 48 pixels: in a larger square they keep that size, sharp,
        // rather than being scaled up.
        QTest::newRow("theme icon, larger square") << QStringLiteral("selvane-test-app") << QColor(Qt::red) << 160.0;
        QTest::newRow("icon file, larger square") << m_dir.filePath("art/app.png") << QColor(Qt::green) << 160.0;
        QTest::newRow("missing file") << m_dir.filePath("art/none.png") << QColor() << 48.0;
        QTest::newRow("unknown name") << QStringLiteral("no-such-icon-anywhere") << QColor() << 48.0;
    }
    void applicationsShowTheirOwnIcon()
    {
        QFETCH(QString, icon);
        QFETCH(QColor, colour);
        QFETCH(double, side);
        const QString theme = m_dir.filePath("icons/selvanetest");
        TestSupport::writeFile(
            theme + "/index.theme",
            "[Icon Theme]\nName=Test\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        writeImage(theme + "/48x48/apps/selvane-test-app.png", QSize(48, 48), Qt::red);
        writeImage(m_dir.filePath("art/app.png"), QSize(48, 48), Qt::green);
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({m_dir.filePath("icons")});
        QIcon::setThemeName(QStringLiteral("selvanetest"));
        const QString entry = TestSupport::writeFile(
            m_dir.filePath("Apps/tool.desktop"),
            ("[Desktop Entry]\nType=Application\nName=Tool\nExec=false\nIcon=" + icon + "\n").toUtf8());
        ThumbnailGenerator g({m_thumbnailers});
        const auto rep = generate(g, entry, QSizeF(side, side));
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
        QVERIFY(!rep->image.isNull());
        QCOMPARE(rep->image.size(), QSize(int(side), int(side)));
        if (colour.isValid()) {
            QVERIFY2(near(centre(rep->image), colour), qPrintable(centre(rep->image).name()));
            // The icon's own 48 pixels across, whatever the square.
            int painted = 0;
            for (int x = 0; x < rep->image.width(); ++x)
                painted += rep->image.pixelColor(x, rep->image.height() / 2).alpha() > 0 ? 1 : 0;
            QCOMPARE(painted, 48);
        } else
            QVERIFY(!near(centre(rep->image), Qt::red) && !near(centre(rep->image), Qt::green));
    }

    void desktopThumbnailCache_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("mtimeShift");
        QTest::addColumn<bool>("otherUri");
        QTest::addColumn<bool>("used");
        QTest::newRow("valid entry") << "clip.zzv"
                                     << "large" << 0 << false << true;
        QTest::newRow("valid entry for an image") << "photo.png"
                                                  << "x-large" << 0 << false << true;
        QTest::newRow("file changed since") << "clip.zzv"
                                            << "large" << 5 << false << false;
        QTest::newRow("entry of another file") << "clip.zzv"
                                               << "large" << 0 << true << false;
        // 128 pixels are too few for a 96-point request at scale 2.
        QTest::newRow("entry too small") << "clip.zzv"
                                         << "normal" << 0 << false << false;
    }
    void desktopThumbnailCache()
    {
        QFETCH(QString, file);
        QFETCH(QString, folder);
        QFETCH(int, mtimeShift);
        QFETCH(bool, otherUri);
        QFETCH(bool, used);
        QTemporaryDir files;
        const QString path = files.filePath("my " + file);
        if (file.endsWith(".png"))
            writeImage(path, QSize(300, 300), Qt::red);
        else
            TestSupport::writeFile(path, "not a picture");
        QVERIFY(TestSupport::setTimes(path, 1700000000));

        const QString uri = FreedesktopThumbnailCache::fileUri(path);
        QVERIFY(uri.startsWith("file:///") && uri.contains("my%20"));
        QImage entry(256, 256, QImage::Format_RGB32);
        entry.fill(Qt::green);
        entry.setText("Thumb::URI", otherUri ? FreedesktopThumbnailCache::fileUri(path + "x") : uri);
        entry.setText("Thumb::MTime", QString::number(1700000000 + mtimeShift));
        const QString entryPath =
            FreedesktopThumbnailCache::rootPath() + "/" + folder + "/" + FreedesktopThumbnailCache::entryFileName(uri);
        QDir().mkpath(QFileInfo(entryPath).absolutePath());
        QVERIFY(entry.save(entryPath, "PNG"));

        ThumbnailGenerator g({m_thumbnailers});
        const auto rep = generate(g, path, QSizeF(96, 96), 2);
        QFile::remove(entryPath);
        QVERIFY(rep);
        if (used) {
            QCOMPARE(rep->type, Type::thumbnail);
            QCOMPARE(rep->image.size(), QSize(192, 192));
            QVERIFY(near(centre(rep->image), Qt::green));
        } else if (file.endsWith(".png")) {
            QVERIFY(near(centre(rep->image), Qt::red));
        } else {
            QCOMPARE(rep->type, Type::icon);
        }
    }

    void installedThumbnailerMakesThePicture()
    {
        QTemporaryDir files;
        const QString path = TestSupport::writeFile(files.filePath("a clip; $(touch x).zzv"), "frames");
        const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
        const QString picture = writeImage(files.filePath("frame.png"), QSize(640, 360), Qt::magenta);
        const QString argsFile = files.filePath("args.txt");
        writeThumbnailer(
            "fake", mime,
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\ncp '%2' \"$3\"\n").arg(argsFile, picture));

        ThumbnailGenerator g({m_thumbnailers});
        const auto rep = generate(g, path, QSizeF(160, 160), 2);
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::thumbnail);
        QCOMPARE(rep->image.size(), QSize(320, 180));
        QVERIFY(near(centre(rep->image), Qt::magenta));

        QFile f(argsFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList args = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(args.size(), 4);
        QCOMPARE(args.at(0), FreedesktopThumbnailCache::fileUri(path));
        QCOMPARE(args.at(1), path);
        QVERIFY(args.at(2).endsWith(".png"));
        QCOMPARE(args.at(3), QStringLiteral("320"));
        QVERIFY(!QFile::exists(files.filePath("x")));
        // The picture was written in the process's scratch folder, in a
        // folder of the run's own that is gone with the run.
        const QString scratch = ThumbnailScratch::shared().folder();
        QVERIFY(scratch.startsWith(ThumbnailScratch::defaultBase() + u'/'));
        QVERIFY2(args.at(2).startsWith(scratch + u'/'), qPrintable(args.at(2)));
        QVERIFY(!QFileInfo::exists(QFileInfo(args.at(2)).absolutePath()));
        QVERIFY(QFileInfo(scratch).isDir());
    }

    // Work ahead of the view gives way to the rest of the machine: every
    // process made for it starts at background priority (the lowest nice
    // level and idle disk priority, but the usual scheduling, so that it ends
    // on a busy machine too); those for a thumbnail on screen and for the
    // preview do not.
    void processesRunAtTheirRequestsPriority_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("background");
        QTest::newRow("thumbnailer ahead of the view") << "thumbnailer" << true;
        QTest::newRow("thumbnailer of a thumbnail on screen") << "thumbnailer on screen" << false;
        QTest::newRow("decoding helper ahead of the view") << "helper" << true;
        QTest::newRow("decoding helper of a thumbnail on screen") << "helper on screen" << false;
        QTest::newRow("decoding helper of the preview") << "preview" << false;
    }
    void processesRunAtTheirRequestsPriority()
    {
        QFETCH(QString, kind);
        QFETCH(bool, background);
        const auto priority = kind.endsWith("on screen") ? ThumbnailGenerator::Priority::interactive
                                                         : ThumbnailGenerator::Priority::background;
        QTemporaryDir files;
        const QString seen = files.filePath("priority.txt");
        // Nice level and scheduling policy (fields 19 and 41 of its stat),
        // then the disk priority when ionice is there.
        const QString script = QStringLiteral("#!/bin/sh\ncut -d' ' -f19,41 /proc/$$/stat > '%1'\n"
                                              "command -v ionice >/dev/null && ionice -p $$ >> '%1'\nexit 1\n")
                                   .arg(seen);
        const QString helper = TestSupport::writeFile(files.filePath("helper.sh"), script.toUtf8());
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        IsolatedDecoder decoder(helper);
        ThumbnailGenerator g({m_thumbnailers});
        g.setDecoder(decoder);
        if (kind.startsWith("thumbnailer")) {
            const QString path = TestSupport::writeFile(files.filePath("clip.zzv"), "frames");
            writeThumbnailer("priority", QMimeDatabase().mimeTypeForFile(path).name(), script);
            const auto rep = generate(g, path, QSizeF(48, 48), 1, priority);
            QVERIFY(rep);
            QCOMPARE(rep->type, Type::icon);
        } else {
            const QString path = writeImage(files.filePath("picture.png"), QSize(64, 64), Qt::red);
            IsolatedDecoder::Request request;
            request.path = path;
            request.box = QSize(48, 48);
            if (kind.startsWith("helper")) {
                const auto rep = generate(g, path, QSizeF(48, 48), 1, priority);
                QVERIFY(rep);
                QCOMPARE(rep->type, Type::icon);
            } else {
                QCOMPARE(QCoro::waitFor(decoder.decode(request, IsolatedDecoder::Priority::interactive)).status,
                         IsolatedDecoder::Status::failed);
            }
        }
        QFile f(seen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        const QList<QByteArray> fields = lines.at(0).split(' ');
        QCOMPARE(fields.size(), 2);
        constexpr int schedOther = 0;
        // The test's own nice level where it is not raised (ctest may run
        // under nice).
        const int own = ::getpriority(PRIO_PROCESS, 0);
        QCOMPARE(fields.at(0).toInt(), background ? 19 : own);
        QCOMPARE(fields.at(1).toInt(), schedOther);
        if (lines.size() > 1)
            QCOMPARE(lines.at(1).startsWith("idle"), background);
    }

    // A busy machine delays a thumbnail on screen and never fails it: its
    // processes run at the application's priority, limited in processor
    // time, not by the clock.
    void onScreenThumbnailsAreMadeBesideABusyMachine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("image") << "busy.png";
        QTest::newRow("pdf") << "busy.pdf";
        QTest::newRow("installed thumbnailer") << "busy.zzv";
    }
    void onScreenThumbnailsAreMadeBesideABusyMachine()
    {
        QFETCH(QString, name);
        QTemporaryDir files;
        const QString path = files.filePath(name);
        if (name.endsWith(".png")) {
            writeImage(path, QSize(640, 360), Qt::magenta);
        } else if (name.endsWith(".pdf")) {
            QPdfWriter writer(path);
            QPainter p(&writer);
            p.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::magenta);
        } else {
            TestSupport::writeFile(path, "frames");
            const QString picture = writeImage(files.filePath("frame.png"), QSize(640, 360), Qt::magenta);
            writeThumbnailer("busy", QMimeDatabase().mimeTypeForFile(path).name(),
                             QStringLiteral("#!/bin/sh\ncp '%1' \"$3\"\n").arg(picture));
        }
        ThumbnailGenerator g({m_thumbnailers});
        const TestSupport::BusyMachine busy;
        QVERIFY(busy.spinners() > 0);
        const auto rep = generate(g, path, QSizeF(96, 96), 1, ThumbnailGenerator::Priority::interactive);
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::thumbnail);
        QVERIFY(near(centre(rep->image), Qt::magenta));
        QVERIFY(!rep->provisional);
    }

    // A thumbnail whose thumbnailer ran out of processor time is not kept:
    // asked for again (its file shown again), it is made anew. One that
    // failed for good is answered from the cache.
    void timedOutThumbnailIsTriedAgainWhenShownAgain_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("triedAgain");
        QTest::newRow("out of processor time") << "while :; do :; done" << true;
        QTest::newRow("failed") << "exit 3" << false;
    }
    void timedOutThumbnailIsTriedAgainWhenShownAgain()
    {
        QFETCH(QString, first);
        QFETCH(bool, triedAgain);
        QTemporaryDir files;
        const QString path = TestSupport::writeFile(files.filePath("clip.zzv"), "frames");
        const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
        const QString picture = writeImage(files.filePath("frame.png"), QSize(640, 360), Qt::magenta);
        const QString runs = files.filePath("runs");
        writeThumbnailer("again", mime, QStringLiteral("#!/bin/sh\necho run >> '%1'\n%2\n").arg(runs, first));
        ThumbnailGenerator g({m_thumbnailers});
        ThumbnailGenerator::Limits limits;
        limits.thumbnailerTime = std::chrono::seconds(1);
        g.setLimits(limits);

        const auto rep = generate(g, path, QSizeF(48, 48), 1, ThumbnailGenerator::Priority::interactive);
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
        QCOMPARE(rep->provisional, triedAgain);

        // Through the service the views draw from: the icon stands in either
        // way; the next time the file is shown the thumbnailer works.
        ThumbnailService service(g);
        const QUrl url = QUrl::fromLocalFile(path);
        const auto ask = [&] {
            return QCoro::waitFor(service.thumbnail(url, QSizeF(48, 48), 1.0, ThumbnailService::Priority::interactive));
        };
        std::optional<QImage> shown = ask();
        QVERIFY(shown && !near(centre(*shown), Qt::magenta));
        writeThumbnailer("again", mime,
                         QStringLiteral("#!/bin/sh\necho run >> '%1'\ncp '%2' \"$3\"\n").arg(runs, picture));
        shown = ask();
        QVERIFY(shown);
        QCOMPARE(near(centre(*shown), Qt::magenta), triedAgain);
        QFile f(runs);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count('\n'), triedAgain ? 3 : 2);
    }

    // Held back (while the library's first gather runs), the generator runs
    // two processes at once; let go, each kind has its own limit again.
    void heldBackGeneratorRunsTwoProcessesAtOnce()
    {
        QTemporaryDir files;
        const QString marks = files.filePath("running");
        QVERIFY(QDir().mkpath(marks));
        const QString go = files.filePath("go");
        QStringList paths;
        for (int i = 0; i < 6; ++i)
            paths << TestSupport::writeFile(files.filePath(QStringLiteral("clip%1.zzv").arg(i)), "frames");
        writeThumbnailer("waits", QMimeDatabase().mimeTypeForFile(paths.first()).name(),
                         QStringLiteral("#!/bin/sh\ntouch '%1'/$$\nwhile [ ! -e '%2' ]; do sleep 0.05; done\n"
                                        "rm '%1'/$$\nexit 1\n")
                             .arg(marks, go));
        ThumbnailGenerator g({m_thumbnailers});
        g.setHeldBack(true);
        const auto running = [&] { return QDir(marks).entryList(QDir::Files).size(); };
        std::vector<QCoro::Task<std::optional<ThumbnailGenerator::Representation>>> tasks;
        for (const QString& path : std::as_const(paths)) {
            ThumbnailGenerator::Request r;
            r.path = path;
            r.size = QSizeF(48, 48);
            tasks.push_back(g.generateBestRepresentation(r));
        }
        QTRY_COMPARE_WITH_TIMEOUT(running(), 2, 60000);
        // The others wait, however long.
        QTest::qWait(500);
        QCOMPARE(running(), 2);
        g.setHeldBack(false);
        QTRY_COMPARE_WITH_TIMEOUT(running(), g.limits().maximumThumbnailerProcesses, 60000);
        TestSupport::writeFile(go);
        for (auto& task : tasks) {
            const auto rep = QCoro::waitFor(task);
            QVERIFY(rep);
            QCOMPARE(rep->type, Type::icon);
        }
        QCOMPARE(running(), 0);
    }

    void failingThumbnailerFallsBackToTheIcon_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("writes no picture") << "#!/bin/sh\necho 'not a png' > \"$3\"\nexit 0\n";
        QTest::newRow("writes nothing") << "#!/bin/sh\nexit 0\n";
        QTest::newRow("fails") << "#!/bin/sh\nexit 3\n";
        QTest::newRow("crashes") << "#!/bin/sh\nkill -SEGV $$\n";
        QTest::newRow("cannot start") << "#!/nonexistent/interpreter\n";
    }
    void failingThumbnailerFallsBackToTheIcon()
    {
        QFETCH(QString, script);
        QTemporaryDir files;
        const QString path = TestSupport::writeFile(files.filePath("clip.zzv"), "frames");
        writeThumbnailer("broken", QMimeDatabase().mimeTypeForFile(path).name(), script);
        ThumbnailGenerator g({m_thumbnailers});
        // A process that ends is noticed at once, whatever the time limit.
        ThumbnailGenerator::Limits limits;
        limits.thumbnailerTime = std::chrono::minutes(10);
        limits.thumbnailerStuckTime = std::chrono::minutes(10);
        g.setLimits(limits);
        const auto rep = generate(g, path, QSizeF(48, 48));
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
    }

    // A picture the helper gave up on (too large, damaged) goes on to the
    // installed thumbnailer: the program runs under the helper's limits.
    void thumbnailerRunsUnderTheHelpersLimits()
    {
        QTemporaryDir files;
        const QString path = TestSupport::writeFile(files.filePath("clip.zzv"), "frames");
        const QString seen = files.filePath("limits.txt");
        writeThumbnailer("limits", QMimeDatabase().mimeTypeForFile(path).name(),
                         QStringLiteral("#!/bin/sh\n{ ulimit -v; ulimit -t; ulimit -c; } > '%1'\nexit 1\n").arg(seen));
        ThumbnailGenerator g({m_thumbnailers});
        const auto rep = generate(g, path, QSizeF(48, 48));
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);

        QFile f(seen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> limits = f.readAll().trimmed().split('\n');
        QCOMPARE(limits.size(), 3);
        // Address space in KiB, processor time in whole seconds, no core file.
        QCOMPARE(limits.at(0).toLongLong(), g.limits().thumbnailerMemoryBytes / 1024);
        QCOMPARE(limits.at(1).toLongLong(),
                 qint64(std::chrono::ceil<std::chrono::seconds>(g.limits().thumbnailerTime).count()));
        QCOMPARE(limits.at(2), QByteArray("0"));
    }

    void hangingThumbnailerIsKilled()
    {
        QTemporaryDir files;
        const QString path = TestSupport::writeFile(files.filePath("clip.zzv"), "frames");
        const QString pids = files.filePath("pids");
        writeThumbnailer("hang", QMimeDatabase().mimeTypeForFile(path).name(),
                         QStringLiteral("#!/bin/sh\nsleep 60 &\necho $$ $! > '%1'\nwait\n").arg(pids));
        // Found the way the desktop finds thumbnailers: through XDG_DATA_DIRS.
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath("share")));
        ThumbnailGenerator g;
        qputenv("XDG_DATA_DIRS", dataDirs);
        QVERIFY(g.thumbnailers().searchFolders().contains(m_thumbnailers));
        // A thumbnailer stuck waiting uses no processor time: the clock ends
        // it. Far above what the script takes to note its ids on a busy
        // machine, far below its sleep.
        ThumbnailGenerator::Limits limits;
        limits.thumbnailerStuckTime = std::chrono::seconds(5);
        g.setLimits(limits);

        const auto rep = generate(g, path, QSizeF(48, 48));
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);

        QFile f(pids);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> ids = f.readAll().trimmed().split(' ');
        QCOMPARE(ids.size(), 2);
        // The script and the child it started both end.
        for (const QByteArray& id : ids)
            QTRY_VERIFY_WITH_TIMEOUT(TestSupport::processGone(id.toLongLong()), TestSupport::kDeadlineMs);
    }

    // ---- decoding happens in the helper

    void missingHelperGivesTheIcon_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("image") << "seen.png";
        QTest::newRow("pdf") << "seen.pdf";
    }
    void missingHelperGivesTheIcon()
    {
        QFETCH(QString, name);
        const QString path = m_dir.filePath(name);
        if (name.endsWith(".png")) {
            writeImage(path, QSize(64, 64), Qt::red);
        } else {
            QPdfWriter writer(path);
            QPainter p(&writer);
            p.fillRect(QRect(0, 0, 100, 100), Qt::blue);
        }
        // Not decoded in the application instead: the type's icon stands in.
        IsolatedDecoder missing(m_dir.filePath("no-helper-here"));
        ThumbnailGenerator g({m_thumbnailers});
        g.setDecoder(missing);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("decoding helper .* is missing"));
        const auto rep = generate(g, path, QSizeF(48, 48));
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
        QCOMPARE(rep->image.size(), QSize(48, 48));
    }

    void decoderOverItsMemoryGivesTheIcon()
    {
#ifdef UNDER_ASAN
        QSKIP("The helper leaves its address space unlimited under AddressSanitizer");
#endif
        // A progressive JPEG of 81 megapixels: about 250 MB inside the decoder.
        const QString path =
            TestSupport::writeFile(m_dir.filePath("deep.jpg"), TestSupport::jpegAnnouncing(9000, 9000, true));
        ThumbnailGenerator g({m_thumbnailers});
        IsolatedDecoder decoder;
        // Time enough for a slow, loaded CI machine: only the memory limit
        // under test may end the decode.
        IsolatedDecoder::Limits limits;
        limits.time = std::chrono::minutes(2);
        decoder.setLimits(limits);
        g.setDecoder(decoder);
        auto rep = generate(g, path, QSizeF(64, 64));
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::thumbnail);

        limits.memoryBytes = qint64(200) << 20;
        decoder.setLimits(limits);
        rep = generate(g, path, QSizeF(64, 64));
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
    }

    void stuckDecoderIsKilledAndNothingElseTries()
    {
        const QString pids = m_dir.filePath("decoder-pids");
        const QString helper = TestSupport::writeFile(
            m_dir.filePath("stuck-decoder"),
            QStringLiteral("#!/bin/sh\nsleep 60 &\necho $$ $! > '%1'\nwait\n").arg(pids).toUtf8());
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        IsolatedDecoder decoder(helper);
        // Far above what the script takes to note its ids on a busy machine,
        // far below its sleep.
        IsolatedDecoder::Limits limits;
        limits.stuckTime = std::chrono::seconds(5);
        decoder.setLimits(limits);
        // A thumbnailer for the type that would say it ran.
        const QString path = writeImage(m_dir.filePath("stuck.png"), QSize(64, 64), Qt::red);
        const QString ran = m_dir.filePath("thumbnailer-ran");
        writeThumbnailer("png", "image/png", QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(ran));

        ThumbnailGenerator g({m_thumbnailers});
        g.setDecoder(decoder);
        const auto rep = generate(g, path, QSizeF(48, 48));
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
        QVERIFY(!QFile::exists(ran));
        QFile f(pids);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QByteArray& id : f.readAll().trimmed().split(' '))
            QTRY_VERIFY_WITH_TIMEOUT(TestSupport::processGone(id.toLongLong()), TestSupport::kDeadlineMs);
    }

    void cancelledRequestGivesTheIconAtOnce()
    {
        const QString helper = TestSupport::writeFile(m_dir.filePath("slow-decoder"), "#!/bin/sh\nexec sleep 600\n");
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        IsolatedDecoder decoder(helper);
        // Only cancellation ends it: the test would time out first.
        IsolatedDecoder::Limits limits;
        limits.time = std::chrono::hours(1);
        limits.stuckTime = std::chrono::hours(1);
        decoder.setLimits(limits);
        ThumbnailGenerator g({m_thumbnailers});
        g.setDecoder(decoder);
        const QString path = writeImage(m_dir.filePath("cancelled.png"), QSize(64, 64), Qt::red);
        ThumbnailGenerator::Request r;
        r.path = path;
        r.size = QSizeF(48, 48);
        r.cancellation = std::make_shared<ProcessCancellation>();
        auto task = g.generateBestRepresentation(r);
        QTRY_COMPARE(decoder.runningProcesses(), 1);
        r.cancellation->cancel();
        const auto rep = QCoro::waitFor(task);
        QVERIFY(rep);
        QCOMPARE(rep->type, Type::icon);
        QCOMPARE(decoder.runningProcesses(), 0);
    }
};

QTEST_MAIN(tst_ThumbnailGenerator)
#include "tst_thumbnailgenerator.moc"
