// The decoding helper and its client: the request and reply format, pictures
// equal to what the in-process decoders make, the memory and time limits, a
// missing or misbehaving helper, cancellation, the number of helpers at once,
// and the application's own memory staying flat whatever the file costs.
#include "platform/quicklook/BoundedProcess.h"
#include "platform/quicklook/DecodeHelper.h"
#include "platform/quicklook/DecodeProtocol.h"
#include "platform/quicklook/ImageDecoder.h"
#include "platform/quicklook/IsolatedDecoder.h"
#include "platform/quicklook/PdfRenderer.h"
#include "platform/quicklook/ServingDecoder.h"
#include "support/BusyMachine.h"
#include "support/Deadline.h"
#include "support/ImageFixtures.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

using Status = IsolatedDecoder::Status;
using Mode = IsolatedDecoder::Mode;
using Priority = IsolatedDecoder::Priority;

Q_DECLARE_METATYPE(Mode)

namespace {

QImage gradient(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), (x + y) % 256));
    }
    return img;
}

QString writePdf(const QString& path, const QList<QColor>& pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        p.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), pages.at(i));
        p.fillRect(QRect(QPoint(0, 0), QSize(writer.width() / 3, writer.height() / 5)), Qt::black);
    }
    return path;
}

qint64 peakKilobytes(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return u.ru_maxrss;
}

IsolatedDecoder::Result decode(IsolatedDecoder& d, Mode mode, const QString& path, QSize box, int page = 0,
                               std::shared_ptr<ProcessCancellation> cancellation = {})
{
    IsolatedDecoder::Request r;
    r.mode = mode;
    r.path = path;
    r.box = box;
    r.page = page;
    // At the application's priority: a helper of work ahead of the view runs
    // at the lowest, behind every busy process of a loaded machine (its own
    // test is below).
    return QCoro::waitFor(d.decode(r, Priority::interactive, std::move(cancellation)));
}

// The same pixels, whatever the 32-bit format.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    return x == y;
}

// A helper's time limit for the costly decodes that must succeed: what a slow,
// loaded CI machine needs, far beyond the product's default, so that only the
// memory limit under test can end them.
constexpr std::chrono::milliseconds kSlowMachineTime = std::chrono::minutes(2);

QByteArray header(quint32 status, quint32 format, quint32 w, quint32 h, quint32 pixelBytes)
{
    QByteArray out("SLVDEC1\n");
    for (quint32 v : {status, format, w, h, quint32(0), quint32(0), quint32(0), pixelBytes}) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        out.append(b, 4);
    }
    return out;
}

} // namespace

class tst_IsolatedDecoder : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServingDecoder> m_serving;

    // The real helper in its serving mode, for rows that read one picture
    // each: started by the first of them, ended with the test.
    ServingDecoder& serving()
    {
        if (!m_serving) {
            m_serving = std::make_unique<ServingDecoder>(IsolatedDecoder::shared().helperPath(), false);
            // Alive for the whole table, however slowly the machine gets to
            // the next row.
            ServingDecoder::Limits limits;
            limits.idle = std::chrono::hours(1);
            limits.time = kSlowMachineTime;
            m_serving->setLimits(limits);
        }
        return *m_serving;
    }

    // A stand-in helper: a shell script that does what the test needs.
    QString fakeHelper(const QString& name, const QString& script)
    {
        const QString path = TestSupport::writeFile(m_dir.filePath("helpers/" + name), script.toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // ctest names the helper; the tests need the real one.
        QVERIFY2(IsolatedDecoder::shared().isAvailable(), "SELVANE_DECODER must name the built selvane-decode");
        QVERIFY(gradient(QSize(300, 200)).save(m_dir.filePath("small.png")));
    }

    void cleanupTestCase() { m_serving.reset(); }

    // ---- the request and the reply

    void argumentsRoundTrip()
    {
        DecodeProtocol::Request r;
        r.mode = DecodeProtocol::Mode::preview;
        r.path = QStringLiteral("-odd name ü.pdf");
        r.box = QSize(640, 480);
        r.page = 3;
        r.memoryBytes = qint64(512) << 20;
        r.time = std::chrono::milliseconds(2500);
        const QStringList args = DecodeProtocol::arguments(r);
        QCOMPARE(
            args,
            QStringList({"--memory-mb=512", "--time-ms=2500", "--", "preview", "-odd name ü.pdf", "640x480", "3"}));
        const auto parsed = DecodeProtocol::parseArguments(args);
        QVERIFY(parsed);
        QCOMPARE(parsed->mode, r.mode);
        QCOMPARE(parsed->path, r.path);
        QCOMPARE(parsed->box, r.box);
        QCOMPARE(parsed->page, 3);
        QCOMPARE(parsed->memoryBytes, r.memoryBytes);
        QCOMPARE(parsed->time, r.time);
    }

    void malformedArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("no separator") << QStringList({"thumbnail", "/a.png", "64x64", "0"});
        QTest::newRow("unknown mode") << QStringList({"--", "print", "/a.png", "64x64", "0"});
        QTest::newRow("unknown option") << QStringList({"--fast", "--", "thumbnail", "/a.png", "64x64", "0"});
        QTest::newRow("bad memory") << QStringList({"--memory-mb=lots", "--", "thumbnail", "/a.png", "64x64", "0"});
        QTest::newRow("empty box") << QStringList({"--", "thumbnail", "/a.png", "0x64", "0"});
        QTest::newRow("huge box") << QStringList({"--", "thumbnail", "/a.png", "99999x64", "0"});
        QTest::newRow("bad box") << QStringList({"--", "thumbnail", "/a.png", "64", "0"});
        QTest::newRow("negative page") << QStringList({"--", "preview", "/a.pdf", "64x64", "-1"});
        QTest::newRow("too many") << QStringList({"--", "preview", "/a.pdf", "64x64", "0", "x"});
        QTest::newRow("empty path") << QStringList({"--", "preview", "", "64x64", "0"});
    }
    void malformedArgumentsAreRefused()
    {
        QFETCH(QStringList, args);
        QVERIFY(!DecodeProtocol::parseArguments(args));
    }

    void replyRoundTrip_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("carried");
        QTest::newRow("rgb32") << int(QImage::Format_RGB32) << int(QImage::Format_RGB32);
        QTest::newRow("argb32") << int(QImage::Format_ARGB32) << int(QImage::Format_ARGB32);
        QTest::newRow("premultiplied") << int(QImage::Format_ARGB32_Premultiplied)
                                       << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("grey, odd width") << int(QImage::Format_Grayscale8) << int(QImage::Format_Grayscale8);
        QTest::newRow("indexed becomes rgb32") << int(QImage::Format_Indexed8) << int(QImage::Format_RGB32);
        QTest::newRow("rgba8888 becomes premultiplied")
            << int(QImage::Format_RGBA8888) << int(QImage::Format_ARGB32_Premultiplied);
    }
    void replyRoundTrip()
    {
        QFETCH(int, format);
        QFETCH(int, carried);
        const QImage source = gradient(QSize(37, 21)).convertToFormat(QImage::Format(format));
        DecodeProtocol::Reply reply;
        reply.status = DecodeProtocol::Status::ok;
        reply.image = source;
        reply.sourceSize = QSize(3700, 2100);
        reply.pageCount = 7;
        const QByteArray bytes = DecodeProtocol::encodeReply(reply);
        QCOMPARE(DecodeProtocol::expectedReplyBytes(bytes.left(DecodeProtocol::headerBytes), QSize(37, 21)),
                 std::optional<qint64>(bytes.size()));
        QCOMPARE(DecodeProtocol::expectedReplyBytes(bytes.left(10), QSize(37, 21)), std::nullopt);
        const auto back = DecodeProtocol::decodeReply(bytes, QSize(40, 40));
        QVERIFY(back);
        QCOMPARE(back->status, DecodeProtocol::Status::ok);
        QCOMPARE(int(back->image.format()), carried);
        QCOMPARE(back->sourceSize, QSize(3700, 2100));
        QCOMPARE(back->pageCount, 7);
        QVERIFY(samePixels(back->image, source.convertToFormat(QImage::Format(carried))));
    }

    void repliesOutsideTheRequestAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("knownFromHeader");
        const QByteArray ok = header(0, QImage::Format_RGB32, 2, 2, 16) + QByteArray(16, '\0');
        QTest::newRow("wrong magic") << QByteArray("GARBAGE!") + ok.mid(8) << true;
        QTest::newRow("wrong first byte") << QByteArray("x") << true;
        QTest::newRow("wider than the box")
            << header(0, QImage::Format_RGB32, 65, 2, 520) + QByteArray(520, '\0') << true;
        QTest::newRow("taller than the box")
            << header(0, QImage::Format_RGB32, 2, 65, 520) + QByteArray(520, '\0') << true;
        QTest::newRow("empty picture") << header(0, QImage::Format_RGB32, 0, 0, 0) << true;
        QTest::newRow("unknown format") << header(0, QImage::Format_RGB888, 2, 2, 12) + QByteArray(12, '\0') << true;
        QTest::newRow("wrong pixel count") << header(0, QImage::Format_RGB32, 2, 2, 15) + QByteArray(15, '\0') << true;
        QTest::newRow("unknown status") << header(7, 0, 0, 0, 0) << true;
        QTest::newRow("failure with pixels") << header(1, 0, 0, 0, 4) + QByteArray(4, '\0') << true;
        QTest::newRow("short") << ok.left(ok.size() - 1) << false;
        QTest::newRow("long") << ok + "x" << false;
    }
    void repliesOutsideTheRequestAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, knownFromHeader);
        QVERIFY(!DecodeProtocol::decodeReply(bytes, QSize(64, 64)));
        const auto expected = DecodeProtocol::expectedReplyBytes(bytes, QSize(64, 64));
        if (knownFromHeader)
            QCOMPARE(expected, std::optional<qint64>(-1));
        else
            QVERIFY(!expected || *expected != bytes.size());
    }

    // ---- the real helper

    // Each mode takes its own way to the picture decoder (a thumbnail looks
    // in the desktop's cache first, a preview goes by the file's type, an
    // image straight to it): every mode, each format through the type, and a
    // picture scaled down or kept, one helper each.
    void imagesMatchTheInProcessDecoder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<Mode>("mode");
        QTest::newRow("png scaled down, thumbnail")
            << "g.png" << QByteArray("PNG") << QSize(128, 128) << Mode::thumbnail;
        QTest::newRow("png kept, preview") << "k.png" << QByteArray("PNG") << QSize(1024, 1024) << Mode::preview;
        QTest::newRow("jpeg scaled down, thumbnail")
            << "g.jpg" << QByteArray("JPEG") << QSize(100, 60) << Mode::thumbnail;
        QTest::newRow("jpeg scaled down, preview") << "p.jpg" << QByteArray("JPEG") << QSize(100, 60) << Mode::preview;
        QTest::newRow("jpeg kept, image") << "i.jpg" << QByteArray("JPEG") << QSize(1024, 1024) << Mode::image;
    }
    void imagesMatchTheInProcessDecoder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QSize, box);
        QFETCH(Mode, mode);
        const QString path = m_dir.filePath(name);
        QVERIFY(gradient(QSize(400, 300)).save(path, format.constData()));
        const ImageDecoder::Result local = ImageDecoder::decode(path, box);
        QCOMPARE(local.status, ImageDecoder::Status::ok);
        IsolatedDecoder d;
        const IsolatedDecoder::Result r = decode(d, mode, path, box);
        QCOMPARE(r.status, Status::ok);
        QCOMPARE(r.image.size(), local.image.size());
        QVERIFY(samePixels(r.image, local.image));
        QCOMPARE(r.sourceSize, QSize(400, 300));
    }

    // A picture with a colour map, of any depth, with or without a
    // transparent entry: the helper's picture of it is that colour, not
    // black-and-white noise, scaled down or not. The rows share one helper
    // in its serving mode (every mode decodes a picture the same way, as
    // above).
    void colourMapPicturesKeepTheirColours_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<QSize>("size");
        const QRgb red = qRgb(200, 30, 40);
        const QRgb halfBlue = qRgba(20, 60, 220, 128);
        for (const int bits : {1, 2, 4, 8}) {
            QTest::addRow("%d-bit, scaled down", bits) << bits << red << QSize(300, 200);
            QTest::addRow("%d-bit, half transparent, scaled down", bits) << bits << halfBlue << QSize(300, 200);
        }
        QTest::newRow("1-bit, odd width, kept") << 1 << red << QSize(37, 20);
        QTest::newRow("1-bit, half transparent, odd width, kept") << 1 << halfBlue << QSize(37, 20);
    }
    void colourMapPicturesKeepTheirColours()
    {
        QFETCH(int, bits);
        QFETCH(QRgb, colour);
        QFETCH(QSize, size);
        const QString path =
            TestSupport::writeFile(m_dir.filePath(QStringLiteral("map-%1.png").arg(QTest::currentDataTag())),
                                   TestSupport::colourMapPng(size, bits, colour));
        // The fixture is what it says, by Qt's own reading.
        const QImage whole(path);
        QCOMPARE(whole.size(), size);
        QCOMPARE(whole.pixel(size.width() - 1, size.height() - 1), colour);

        DecodeProtocol::Request request;
        request.mode = Mode::image;
        request.path = path;
        request.box = QSize(64, 64);
        const ServingDecoder::Outcome r = QCoro::waitFor(serving().request(request));
        QCOMPARE(r.end, ServingDecoder::End::replied);
        QCOMPARE(r.picture.status, DecodeProtocol::Status::ok);
        QCOMPARE(r.picture.image.size(), size.scaled(QSize(64, 64), Qt::KeepAspectRatio).boundedTo(size));
        const QString unlike = TestSupport::firstPixelUnlike(r.picture.image, colour);
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
    }

    void pdfPagesMatchTheInProcessRenderer()
    {
        const QString path = writePdf(m_dir.filePath("three.pdf"), {Qt::blue, Qt::green, Qt::red});
        const QSize box(300, 300);
        IsolatedDecoder d;
        // A page past the first (each page has its own colour).
        const PdfRenderer::Page local = PdfRenderer::render(path, 2, box, {});
        QVERIFY(!local.image.isNull());
        const IsolatedDecoder::Result r = decode(d, Mode::preview, path, box, 2);
        QCOMPARE(r.status, Status::ok);
        QCOMPARE(r.pageCount, 3);
        QVERIFY(samePixels(r.image, local.image));
        // A thumbnail is the first page, whichever is asked.
        const IsolatedDecoder::Result thumb = decode(d, Mode::thumbnail, path, QSize(64, 64), 2);
        QCOMPARE(thumb.status, Status::ok);
        QVERIFY(thumb.image.height() == 64 && thumb.image.width() < 64);
        QCOMPARE(thumb.image.pixelColor(thumb.image.width() - 2, thumb.image.height() - 2), QColor(Qt::blue));
        // No such page.
        QCOMPARE(decode(d, Mode::preview, path, box, 3).status, Status::unreadable);
    }

    // The picture helper alone, without the documents helper beside it:
    // pictures still decode, and a PDF page or a text is unreadable (an
    // answer), not a failed or crashed helper.
    void pictureHelperWithoutTheDocumentsHelper()
    {
        const QString alone = m_dir.filePath("alone/selvane-decode");
        QVERIFY(QDir().mkpath(m_dir.filePath("alone")));
        QVERIFY(QFile::copy(qEnvironmentVariable("SELVANE_DECODER"), alone));
        QVERIFY(QFile::setPermissions(alone, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString pdf = writePdf(m_dir.filePath("alone.pdf"), {Qt::blue});
        IsolatedDecoder d(alone);
        QVERIFY(d.isAvailable());
        QCOMPARE(decode(d, Mode::thumbnail, m_dir.filePath("small.png"), QSize(64, 64)).status, Status::ok);
        QCOMPARE(decode(d, Mode::preview, pdf, QSize(64, 64)).status, Status::unreadable);
        QCOMPARE(decode(d, Mode::thumbnail, pdf, QSize(64, 64)).status, Status::unreadable);
        QCOMPARE(BoundedProcess::runningCount(), 0);
    }

    // Run by hand without a request, each program says how it is used under
    // its own name.
    void eachHelperNamesItselfInItsUsage_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("picture helper") << QString::fromLatin1(DecodeProtocol::pictureHelperName);
        QTest::newRow("documents helper") << QString::fromLatin1(DecodeProtocol::documentsHelperName);
    }

    void eachHelperNamesItselfInItsUsage()
    {
        QFETCH(QString, program);
        QProcess helper;
        helper.start(QFileInfo(qEnvironmentVariable("SELVANE_DECODER")).dir().filePath(program), {});
        QVERIFY2(helper.waitForFinished(60'000), qPrintable(helper.errorString()));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 2);
        const QStringList usage = QString::fromLocal8Bit(helper.readAllStandardError()).split(u'\n');
        QVERIFY2(usage.size() > 2, qPrintable(usage.join(u'\n')));
        QVERIFY2(usage.at(0).startsWith(QStringLiteral("usage: ") + program + u' '), qPrintable(usage.at(0)));
        QVERIFY2(usage.at(1).startsWith(QStringLiteral("       ") + program + u' '), qPrintable(usage.at(1)));
    }

    void unreadableAndRefusedFilesAreToldApart()
    {
        IsolatedDecoder d;
        const QString broken =
            TestSupport::writeFile(m_dir.filePath("broken.png"), QByteArray("\x89PNG\r\n\x1a\nnothing", 15));
        const QString text = TestSupport::writeFile(m_dir.filePath("notes.txt"), "hello");
        const QString fifo = m_dir.filePath("fifo.png");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // 200 megapixels: more than a JPEG may have.
        const QString huge =
            TestSupport::writeFile(m_dir.filePath("huge.jpg"), TestSupport::jpegAnnouncing(20000, 10000, true));
        const QList<std::tuple<Mode, QString, Status>> cases = {
            {Mode::thumbnail, broken, Status::unreadable},
            {Mode::thumbnail, m_dir.filePath("absent.png"), Status::unreadable},
            {Mode::preview, text, Status::unreadable},
            {Mode::image, fifo, Status::unreadable},
            {Mode::thumbnail, huge, Status::refused},
        };
        // Asked all at once: their helpers run side by side.
        std::vector<QCoro::Task<IsolatedDecoder::Result>> tasks;
        for (const auto& [mode, path, status] : cases)
            tasks.push_back(d.decode({mode, path, QSize(64, 64), 0}, Priority::interactive));
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const IsolatedDecoder::Result r = QCoro::waitFor(tasks[size_t(i)]);
            QVERIFY2(r.status == std::get<2>(cases[i]), qPrintable(std::get<1>(cases[i])));
        }
    }

    void applicationMemoryDoesNotGrowWithTheFile()
    {
        const QString path =
            TestSupport::writeFile(m_dir.filePath("costly.jpg"), TestSupport::jpegAnnouncing(9000, 9000, true));
        IsolatedDecoder d;
        IsolatedDecoder::Limits slow;
        slow.time = kSlowMachineTime;
        d.setLimits(slow);
        // Warm up (libraries, the first helper) before measuring.
        QCOMPARE(decode(d, Mode::preview, m_dir.filePath("small.png"), QSize(64, 64)).status, Status::ok);
        const qint64 before = peakKilobytes(RUSAGE_SELF);
        const IsolatedDecoder::Result r = decode(d, Mode::preview, path, QSize(1024, 1024));
        QCOMPARE(r.status, Status::ok);
        QCOMPARE(r.sourceSize, QSize(9000, 9000));
        QCOMPARE(r.image.size(), QSize(1024, 1024));
        const qint64 grown = peakKilobytes(RUSAGE_SELF) - before;
        // The 4 MB picture and some change, not the decoder's ~250 MB.
        QVERIFY2(grown < 40 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(grown)));
        // The cost was there, in the helper (the first costly one of the run).
        QVERIFY2(peakKilobytes(RUSAGE_CHILDREN) > 150 * 1024,
                 qPrintable(QStringLiteral("helper peak %1 kB").arg(peakKilobytes(RUSAGE_CHILDREN))));
    }

    void memoryLimitEndsTheDecoderCleanly()
    {
#ifdef UNDER_ASAN
        QSKIP("The helper leaves its address space unlimited under AddressSanitizer");
#endif
        // 81 megapixels, within the decoding bounds: about 250 MB of
        // coefficients inside the decoder.
        const QString path =
            TestSupport::writeFile(m_dir.filePath("deep.jpg"), TestSupport::jpegAnnouncing(9000, 9000, true));
        const QString small = m_dir.filePath("small.png");

        IsolatedDecoder roomy;
        IsolatedDecoder::Limits slow;
        slow.time = kSlowMachineTime;
        roomy.setLimits(slow);
        const IsolatedDecoder::Result fits = decode(roomy, Mode::thumbnail, path, QSize(128, 128));
        QCOMPARE(fits.status, Status::ok);
        QCOMPARE(fits.image.size(), QSize(128, 128));

        IsolatedDecoder tight;
        IsolatedDecoder::Limits limits;
        limits.memoryBytes = qint64(200) << 20;
        limits.time = kSlowMachineTime;
        tight.setLimits(limits);
        // The limit leaves room for everything but the big file.
        QCOMPARE(decode(tight, Mode::thumbnail, small, QSize(128, 128)).status, Status::ok);
        const IsolatedDecoder::Result over = decode(tight, Mode::thumbnail, path, QSize(128, 128));
        QVERIFY(over.status == Status::unreadable || over.status == Status::failed);
        QVERIFY(over.image.isNull());
    }

    // ---- missing or misbehaving helpers

    void missingHelperFails()
    {
        const QString path = m_dir.filePath("present.png");
        QVERIFY(gradient(QSize(20, 20)).save(path));
        for (const QString& helper :
             {m_dir.filePath("no-such-helper"), QString(), QStringLiteral("selvane-decode"), m_dir.path()}) {
            IsolatedDecoder d(helper);
            QVERIFY(!d.isAvailable());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("decoding helper .* is missing"));
            const IsolatedDecoder::Result r = decode(d, Mode::thumbnail, path, QSize(64, 64));
            QCOMPARE(r.status, Status::failed);
            QVERIFY(r.image.isNull());
            QCOMPARE(BoundedProcess::runningCount(), 0);
            // Said once.
            QCOMPARE(decode(d, Mode::thumbnail, path, QSize(64, 64)).status, Status::failed);
        }
    }

    void stuckHelperIsKilledWithItsChildren()
    {
        const QString pids = m_dir.filePath("stuck-pids");
        IsolatedDecoder d(
            fakeHelper("stuck", QStringLiteral("#!/bin/sh\nsleep 600 &\necho $$ $! > '%1'\nwait\n").arg(pids)));
        // A helper stuck waiting uses no processor time: the clock ends it.
        // Far above what the script takes to note its ids on a busy machine,
        // far below its sleep.
        IsolatedDecoder::Limits limits;
        limits.stuckTime = std::chrono::seconds(5);
        d.setLimits(limits);
        const IsolatedDecoder::Result r = decode(d, Mode::thumbnail, m_dir.filePath("small.png"), QSize(64, 64));
        QCOMPARE(r.status, Status::timedOut);
        QFile f(pids);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> ids = f.readAll().trimmed().split(' ');
        QCOMPARE(ids.size(), 2);
        for (const QByteArray& id : ids)
            QTRY_VERIFY_WITH_TIMEOUT(TestSupport::processGone(id.toLongLong()), TestSupport::kDeadlineMs);
        QCOMPARE(d.runningProcesses(), 0);
        QCOMPARE(BoundedProcess::runningCount(), 0);
    }

    // What a helper may take is counted in processor time: one that uses it
    // up (SIGXCPU, as the helper's own soft limit sends) times out, and may
    // succeed another time, as a stuck one does.
    void helperOutOfProcessorTimeTimesOut()
    {
        IsolatedDecoder d(fakeHelper("spins", QStringLiteral("#!/bin/sh\nulimit -St 1\nwhile :; do :; done\n")));
        IsolatedDecoder::Limits limits;
        limits.stuckTime = std::chrono::hours(1);
        d.setLimits(limits);
        IsolatedDecoder::Request r{Mode::thumbnail, m_dir.filePath("small.png"), QSize(64, 64), 0};
        const IsolatedDecoder::Result result = QCoro::waitFor(d.decode(r, Priority::interactive));
        QCOMPARE(result.status, Status::timedOut);
        QVERIFY(result.image.isNull());
        QCOMPARE(BoundedProcess::runningCount(), 0);
    }

    void misbehavingHelpersFail_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("writes nothing") << "#!/bin/sh\nexit 0\n" << QByteArray();
        QTest::newRow("fails") << "#!/bin/sh\nexit 3\n" << QByteArray();
        QTest::newRow("crashes") << "#!/bin/sh\nkill -SEGV $$\n" << QByteArray();
        QTest::newRow("floods garbage") << "#!/bin/sh\nexec cat /dev/zero\n" << QByteArray();
        // A good header, then more than it announced, without end.
        QTest::newRow("floods after a header") << "#!/bin/sh\ncat \"$PREFIX\"\nexec cat /dev/zero\n"
                                               << header(0, QImage::Format_RGB32, 1, 1, 4);
        QTest::newRow("announces too much") << "#!/bin/sh\ncat \"$PREFIX\"\nexec cat /dev/zero\n"
                                            << header(0, QImage::Format_RGB32, 10000, 10000, 400000000);
        QTest::newRow("ends early") << "#!/bin/sh\ncat \"$PREFIX\"\n" << header(0, QImage::Format_RGB32, 4, 4, 64);
        QTest::newRow("good reply, bad exit") << "#!/bin/sh\ncat \"$PREFIX\"\nexit 1\n" << header(1, 0, 0, 0, 0);
    }
    void misbehavingHelpersFail()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, prefix);
        const QString prefixFile = TestSupport::writeFile(m_dir.filePath("prefix.bin"), prefix);
        qputenv("PREFIX", QFile::encodeName(prefixFile));
        IsolatedDecoder d(fakeHelper(QStringLiteral("bad-%1").arg(QTest::currentDataTag()).replace(' ', '-'), script));
        // Only what the helper says ends it: the test would time out first.
        IsolatedDecoder::Limits limits;
        limits.time = std::chrono::hours(1);
        limits.stuckTime = std::chrono::hours(1);
        d.setLimits(limits);
        const qint64 before = peakKilobytes(RUSAGE_SELF);
        const IsolatedDecoder::Result r = decode(d, Mode::thumbnail, m_dir.filePath("small.png"), QSize(64, 64));
        qunsetenv("PREFIX");
        QCOMPARE(r.status, Status::failed);
        // A flood is cut off without filling the memory.
        QVERIFY(peakKilobytes(RUSAGE_SELF) - before < 16 * 1024);
        QCOMPARE(BoundedProcess::runningCount(), 0);
    }

    void cancellationKillsTheHelper()
    {
        const QString pids = m_dir.filePath("cancel-pids");
        IsolatedDecoder d(
            fakeHelper("cancelled", QStringLiteral("#!/bin/sh\nsleep 600 &\necho $$ $! > '%1'\nwait\n").arg(pids)));
        // Only cancellation ends it: the test would time out first.
        IsolatedDecoder::Limits limits;
        limits.time = std::chrono::hours(1);
        limits.stuckTime = std::chrono::hours(1);
        limits.maximumProcesses = 1;
        d.setLimits(limits);
        auto first = std::make_shared<ProcessCancellation>();
        auto second = std::make_shared<ProcessCancellation>();
        IsolatedDecoder::Request r;
        r.path = m_dir.filePath("small.png");
        r.box = QSize(64, 64);
        auto running = d.decode(r, Priority::background, first);
        auto waiting = d.decode(r, Priority::background, second);
        QCOMPARE(d.runningProcesses(), 1);
        QCOMPARE(d.waitingRequests(), 1);
        QTRY_VERIFY(QFile::exists(pids));

        // A request waiting for its turn goes without starting anything.
        second->cancel();
        QCOMPARE(QCoro::waitFor(waiting).status, Status::failed);
        QCOMPARE(d.waitingRequests(), 0);
        QCOMPARE(d.runningProcesses(), 1);

        QTimer::singleShot(100, first.get(), [first] { first->cancel(); });
        QCOMPARE(QCoro::waitFor(running).status, Status::failed);
        QFile f(pids);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QByteArray& id : f.readAll().trimmed().split(' '))
            QTRY_VERIFY_WITH_TIMEOUT(TestSupport::processGone(id.toLongLong()), TestSupport::kDeadlineMs);
        QCOMPARE(d.runningProcesses(), 0);
        // Cancelled before it starts: nothing runs.
        QCOMPARE(decode(d, Mode::thumbnail, r.path, r.box, 0, first).status, Status::failed);
    }

    void atMostSomeHelpersAtOnce()
    {
        IsolatedDecoder d(fakeHelper("pause", QStringLiteral("#!/bin/sh\nsleep 0.2\n")));
        IsolatedDecoder::Limits limits;
        limits.maximumProcesses = 2;
        d.setLimits(limits);
        std::vector<QCoro::Task<IsolatedDecoder::Result>> tasks;
        for (int i = 0; i < 6; ++i)
            tasks.push_back(d.decode({Mode::thumbnail, m_dir.filePath("small.png"), QSize(8, 8), 0}));
        QCOMPARE(d.runningProcesses(), 2);
        QCOMPARE(d.waitingRequests(), 4);
        int most = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] { most = std::max(most, BoundedProcess::runningCount()); });
        watch.start(5);
        for (auto& t : tasks)
            QCOMPARE(QCoro::waitFor(t).status, Status::failed);
        watch.stop();
        QCOMPARE(most, 2);
        QCOMPARE(d.runningProcesses(), 0);
        QCOMPARE(d.waitingRequests(), 0);
    }

    void interactiveRequestsGoFirst()
    {
        const QString log = m_dir.filePath("order.log");
        // Arguments: --memory-mb --time-ms -- MODE PATH BOX PAGE
        IsolatedDecoder d(fakeHelper("log", QStringLiteral("#!/bin/sh\necho \"$5\" >> '%1'\nsleep 0.05\n").arg(log)));
        IsolatedDecoder::Limits limits;
        limits.maximumProcesses = 1;
        d.setLimits(limits);
        std::vector<QCoro::Task<IsolatedDecoder::Result>> tasks;
        for (const char* name : {"b0", "b1", "b2"})
            tasks.push_back(d.decode({Mode::thumbnail, QString::fromLatin1(name), QSize(8, 8), 0}));
        tasks.push_back(d.decode({Mode::preview, QStringLiteral("i0"), QSize(8, 8), 0}, Priority::interactive));
        tasks.push_back(d.decode({Mode::thumbnail, QStringLiteral("b3"), QSize(8, 8), 0}));
        tasks.push_back(d.decode({Mode::preview, QStringLiteral("i1"), QSize(8, 8), 0}, Priority::interactive));
        for (auto& t : tasks)
            QCoro::waitFor(t);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().trimmed().split('\n'), QList<QByteArray>({"b0", "i0", "i1", "b1", "b2", "b3"}));
    }

    // A busy machine delays a picture and never fails it: a helper's limit
    // is its processor time, not the clock; the helper of a picture on screen
    // runs at the application's priority, one ahead of the view at the
    // lowest.
    void picturesAreMadeBesideABusyMachine_data()
    {
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("on screen") << true;
        QTest::newRow("ahead of the view") << false;
    }
    void picturesAreMadeBesideABusyMachine()
    {
        QFETCH(bool, onScreen);
        const QString seen = m_dir.filePath("busy-nice.txt");
        QFile::remove(seen);
        // The real helper, its nice level noted on the way (field 19 of its
        // stat).
        IsolatedDecoder d(
            fakeHelper(QStringLiteral("noting"),
                       QStringLiteral("#!/bin/sh\ncut -d' ' -f19 /proc/$$/stat > '%1'\nexec '%2' \"$@\"\n")
                           .arg(seen, IsolatedDecoder::shared().helperPath())));
        const TestSupport::BusyMachine busy;
        QVERIFY(busy.spinners() > 0);
        IsolatedDecoder::Request r{Mode::thumbnail, m_dir.filePath("small.png"), QSize(64, 64), 0};
        const IsolatedDecoder::Result result =
            QCoro::waitFor(d.decode(r, onScreen ? Priority::interactive : Priority::background));
        QCOMPARE(result.status, Status::ok);
        QCOMPARE(result.image.width(), 64);
        QFile f(seen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The test's own nice level where it is not raised (ctest may run
        // under nice).
        QCOMPARE(f.readAll().trimmed().toInt(), onScreen ? ::getpriority(PRIO_PROCESS, 0) : 19);
    }
};

QTEST_MAIN(tst_IsolatedDecoder)
#include "tst_isolateddecoder.moc"
