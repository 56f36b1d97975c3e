/*
 * Draws known words into pictures and PDFs, has them read back, and compares status and text;
 * other tests feed fixed strings and bytes to the parsers behind this. A file test writes into
 * m_dir, hands the path to an IsolatedRecognizer and blocks in await until the coroutine yields
 * its result. The tests share m_dir and, through extract, one recognizer, so file names must stay
 * distinct. A test that sets limits, counts starts or names another helper makes a recognizer of
 * its own.
 */
#include "features/textindex/TextIndexFeature.h"
#include "platform/quicklook/DecodeProtocol.h"
#include "platform/recognition/IsolatedRecognizer.h"
#include "platform/recognition/SystemPressure.h"
#include "platform/recognition/TextRecognizer.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::await;

// Text recognition of images and PDFs, in the decoding helper (the helper for
// what the user waits for: the background one gives way to every other
// process, and tests run side by side).
class tst_TextRecognizer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Files of all tests land in m_dir, so a name used twice overwrites the earlier picture.
    // "missing.png" must never be written, as nothingToRead counts on its absence.
    QString writeProbe(const QString& name, const QString& text)
    {
        const QString path = m_dir.filePath(name);
        TextIndexFeature::renderProbe(text).save(path, "PNG");
        return path;
    }

    // A PDF: one page of real text, then one page that is only a picture of text.
    QString writePdf(const QString& name, int scannedPages)
    {
        const QString path = m_dir.filePath(name);
        QPdfWriter writer(path);
        // At 72 dots per inch one painter unit is one point, so the coordinates below are points
        // on the page. At the writer's finer default the same numbers would draw everything far
        // smaller.
        writer.setResolution(72);
        QPainter p(&writer);
        QFont f;
        f.setPointSize(18);
        p.setFont(f);
        p.drawText(QPointF(40, 80), QStringLiteral("Quarterly invoice summary for the layer"));
        // The probe is 900 by 160 pixels; drawn into 540 by 96 below, both sides shrink by 0.6 and
        // the letters keep their shape.
        const QImage scan = TextIndexFeature::renderProbe(QStringLiteral("Scanned page 4711"));
        for (int i = 0; i < scannedPages; ++i) {
            writer.newPage();
            p.drawImage(QRectF(20, 40, 540, 96), scan);
        }
        // Ends the document, so the PDF is complete before a caller hands its path to the helper.
        p.end();
        return path;
    }

private slots:
    // When this check fails Qt Test runs none of the tests, so a helper that was not found shows
    // up as one clear failure.
    void initTestCase() { QVERIFY(IsolatedRecognizer::shared().isAvailable()); }

    // Qt Test runs only slots that return void and take no parameters, so this helper is not taken
    // for a test although it stands among the slots.
    static QCoro::Task<IsolatedRecognizer::Result> extract(const QString& path)
    {
        return IsolatedRecognizer::shared().extractText(path, IsolatedRecognizer::Priority::interactive);
    }

    void kind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind"); // -1: none
        QTest::newRow("pdf") << "a.pdf" << int(TextRecognizer::Kind::pdf);
        QTest::newRow("PDF in capitals") << "A.PDF" << int(TextRecognizer::Kind::pdf);
        QTest::newRow("png") << "a.png" << int(TextRecognizer::Kind::image);
        QTest::newRow("jpeg") << "a.JPG" << int(TextRecognizer::Kind::image);
        // Pictures by name, yet refused: these extensions must give no kind at all, not
        // Kind::image.
        for (const char* ext : {"svg", "icns", "ico", "psd", "ai", "eps"})
            QTest::addRow("refused %s", ext) << QStringLiteral("a.%1").arg(QLatin1String(ext)) << -1;
        QTest::newRow("no extension") << "README" << -1;
        QTest::newRow("unknown extension") << "a.zzqq" << -1;
        QTest::newRow("music") << "a.mp3" << -1;
        QTest::newRow("text") << "a.txt" << -1;
    }
    void kind()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        // Nothing is written at this path, so the answer has to come from the name alone. An empty
        // result becomes -1, which lets both sides be compared as plain numbers.
        const auto k = TextRecognizer::kind(QStringLiteral("/x/") + name);
        QCOMPARE(k ? int(*k) : -1, kind);
    }

    void languagesFallBackToEnglish()
    {
        const QStringList langs = TextRecognizer::languages();
        QVERIFY(langs.contains(QStringLiteral("en-US")));
        // The order counts here: "eng" has to come first, whatever languages follow it.
        QVERIFY(TextRecognizer::tesseractLanguages().startsWith(QStringLiteral("eng")));
    }

    void recognisesTheProbeInTheHelper()
    {
        const QString path = writeProbe(QStringLiteral("probe.png"), QString::fromLatin1(TextIndexFeature::probeText));
        const IsolatedRecognizer::Result r = await(extract(path));
        QCOMPARE(r.status, IsolatedRecognizer::Status::ok);
        // Looks for the number only, so a misread letter elsewhere in the probe does not fail the
        // test.
        QVERIFY2(r.text.contains(QStringLiteral("4711")), qPrintable(r.text));
        // A newline separates pages in the text of a PDF; a picture with one line of words must
        // not contain one.
        QVERIFY(!r.text.contains(u'\n'));
    }

    void wordsHaveBoxesInThePicture()
    {
        const QString path = writeProbe(QStringLiteral("words.png"), QStringLiteral("Invoice 4711"));
        const IsolatedRecognizer::Words w = await(IsolatedRecognizer::shared().words(path, 4096));
        QCOMPARE(w.status, IsolatedRecognizer::Status::ok);
        // Boxes are given in pixels of this size, so the limits below hold only while the probe
        // keeps its 900 by 160.
        QCOMPARE(w.size, QSize(900, 160));
        bool found = false;
        for (const TextRecognizer::Word& word : w.words) {
            QVERIFY(QRect(QPoint(0, 0), w.size).contains(word.box));
            if (word.text.contains(QStringLiteral("4711"))) {
                found = true;
                // The number stands right of the word before it, on the baseline's line.
                QVERIFY(word.box.left() > 200);
                // The box must overlap the band between 60 and 110: one from 50 to 100 passes, one
                // from 115 to 140 does not. This leaves room for small differences in how tightly
                // a box is drawn.
                QVERIFY(word.box.top() < 110 && word.box.bottom() > 60);
            }
        }
        // Without this an empty word list would pass, since the checks in the loop would never
        // run.
        QVERIFY(found);
    }

    void pdfTextLayerAndScannedPages()
    {
        const QString path = writePdf(QStringLiteral("mixed.pdf"), 1);
        const IsolatedRecognizer::Result r = await(extract(path));
        QCOMPARE(r.status, IsolatedRecognizer::Status::ok);
        // Pages are joined by newlines in page order, so the first entry is the text-layer page
        // and the scanned one comes after it.
        const QStringList pages = r.text.split(u'\n');
        QVERIFY2(pages.size() >= 2, qPrintable(r.text));
        QVERIFY(pages.first().contains(QStringLiteral("Quarterly invoice")));
        QVERIFY2(r.text.contains(QStringLiteral("4711")), qPrintable(r.text));
    }

    // A scan of many pages is read page by page into one text in page order,
    // whether its pages are recognised one after the other (the background
    // helper) or side by side (the helper the user waits for): a text-layer
    // page between scanned ones, the twelve pages rendered at most, and the
    // same text both ways.
    void scannedPagesInOrder()
    {
        // Words read back reliably (digits such as 7 and / are confused).
        static const char* const kPageWords[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf",
                                                 "Hotel", "India", "Juliet",  "Kilo",  "Lima", "Mike",    "Oscar"};
        const QString path = m_dir.filePath(QStringLiteral("scan.pdf"));
        {
            // Leaving this block destroys the painter and then the writer, which completes the PDF
            // before extract opens it.
            QPdfWriter writer(path);
            writer.setResolution(72);
            QPainter p(&writer);
            QFont f;
            f.setPointSize(18);
            p.setFont(f);
            for (int page = 0; page < 14; ++page) {
                // The writer already starts on a first page; a call for page 0 would put an empty
                // page in front.
                if (page > 0)
                    writer.newPage();
                // Index 3 is the fourth page. Its text comes from the layer, so it does not use up
                // one of the twelve renderings: indexes 0 to 2 and 4 to 12 do.
                if (page == 3)
                    p.drawText(QPointF(40, 80), QStringLiteral("Quarterly invoice summary for the layer"));
                else
                    p.drawImage(QRectF(20, 40, 540, 96),
                                TextIndexFeature::renderProbe(QStringLiteral("Page ") + kPageWords[page]));
            }
        }
        const IsolatedRecognizer::Result r = await(extract(path));
        QCOMPARE(r.status, IsolatedRecognizer::Status::ok);
        // Pages 1-3 and 5-13 are the twelve rendered; page 14 gives nothing.
        qsizetype at = -1;
        for (int page = 0; page < 13; ++page) {
            const QString marker =
                page == 3 ? QStringLiteral("Quarterly invoice") : QString::fromLatin1(kPageWords[page]);
            // The search starts at 0 each time, and the comparison with the previous position
            // checks the order. A missing word gives -1, which is never greater than at, not even
            // on the first round, so one condition covers both failures.
            const qsizetype found = r.text.indexOf(marker, 0, Qt::CaseInsensitive);
            QVERIFY2(found > at,
                     qPrintable(QStringLiteral("page %1 missing or out of order in: %2").arg(page + 1).arg(r.text)));
            at = found;
        }
        QVERIFY2(!r.text.contains(QLatin1String(kPageWords[13]), Qt::CaseInsensitive), qPrintable(r.text));
        // Twelve scanned pages and one text-layer page make thirteen lines; the page past the
        // limit must not leave even an empty line.
        QCOMPARE(r.text.split(u'\n').size(), 13);
        // Calls the reader directly in the test process, first with one page at a time and then
        // with three, and expects exactly the helper's text.
        QCOMPARE(TextRecognizer::pdfText(path, 1), r.text);
        QCOMPARE(TextRecognizer::pdfText(path, 3), r.text);
    }

    void nothingToRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("garbage image") << "broken.png" << QByteArray(2000, 'x');
        // Has the opening and closing marks of a PDF but no page between them.
        QTest::newRow("garbage pdf") << "broken.pdf" << QByteArray("%PDF-1.4\n%%EOF");
        // Holds readable words, but its extension has no kind, so they must not come back.
        QTest::newRow("not a recognised kind") << "notes.txt" << QByteArray("invoice 4711");
        QTest::newRow("missing file") << "" << QByteArray();
    }
    void nothingToRead()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        // An empty name marks the row for a file that does not exist; nothing is written for it.
        const QString path = name.isEmpty() ? m_dir.filePath(QStringLiteral("missing.png"))
                                            : TestSupport::writeFile(m_dir.filePath(name), contents);
        const IsolatedRecognizer::Result r = await(extract(path));
        // Having nothing to read is a finished answer, unlike unavailable (no helper) and failed
        // (the helper was stopped), which the tests further down expect.
        QCOMPARE(r.status, IsolatedRecognizer::Status::ok);
        QCOMPARE(r.text, QString());
    }

    void tinyImageIsNotRecognised()
    {
        QImage small(40, 200, QImage::Format_RGB32);
        // A QImage made from a size has undefined pixels until it is filled.
        small.fill(Qt::white);
        QCOMPARE(TextRecognizer::ocr(small), QString());
    }

    void missingHelperReadsNothing()
    {
        IsolatedRecognizer none(m_dir.filePath(QStringLiteral("no-such-helper")));
        QVERIFY(!none.isAvailable());
        // The file exists only if the probe test ran before; the expected status is the same
        // either way.
        const IsolatedRecognizer::Result r = await(none.extractText(m_dir.filePath(QStringLiteral("probe.png"))));
        QCOMPARE(r.status, IsolatedRecognizer::Status::unavailable);
    }

    // The picture helper without the documents helper beside it cannot
    // recognise: no helper, rather than a file that failed (which the text
    // index would store as read).
    void pictureHelperAloneReadsNothing()
    {
        const QString alone = m_dir.filePath(QStringLiteral("alone/selvane-decode"));
        // QFile::copy does not create directories, so the folder must be there first. It is new
        // and empty, which leaves the copied helper without its neighbour.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("alone"))));
        QVERIFY(QFile::copy(qEnvironmentVariable("SELVANE_DECODER"), alone));
        QVERIFY(QFile::setPermissions(alone, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        IsolatedRecognizer recognizer(alone);
        const QString probe = writeProbe(QStringLiteral("alone.png"), QStringLiteral("Quokka 1234"));
        // Each priority has a helper process of its own, so both have to report the missing
        // neighbour.
        for (const auto priority :
             {IsolatedRecognizer::Priority::background, IsolatedRecognizer::Priority::interactive}) {
            const IsolatedRecognizer::Result r = await(recognizer.extractText(probe, priority));
            QCOMPARE(r.status, IsolatedRecognizer::Status::unavailable);
        }
    }

    // A helper that overruns its time is killed; the file counts as failed,
    // and the next file is read by a new helper.
    void overrunIsAFailure()
    {
        // A recognizer of its own keeps the one-millisecond limit away from the shared one. The
        // limit is set before the first request, and three scanned pages take far longer than
        // that.
        IsolatedRecognizer slow;
        IsolatedRecognizer::Limits limits;
        limits.time = std::chrono::milliseconds(1);
        slow.setLimits(limits);
        const QString path = writePdf(QStringLiteral("slow.pdf"), 3);
        const IsolatedRecognizer::Result r = await(slow.extractText(path, IsolatedRecognizer::Priority::interactive));
        QCOMPARE(r.status, IsolatedRecognizer::Status::failed);
        QCOMPARE(r.text, QString());
        QVERIFY(!slow.process(IsolatedRecognizer::Priority::interactive).isRunning());
    }

    // The engine is made once for many files: one helper reads them one
    // after the other.
    void oneEngineForManyFiles()
    {
        // A new recognizer has started no helper yet, so the counts below belong to these two
        // files alone.
        IsolatedRecognizer recognizer;
        const QString first = writeProbe(QStringLiteral("first.png"), QStringLiteral("Quokka 1234"));
        const QString second = writeProbe(QStringLiteral("second.png"), QStringLiteral("Wombat 5678"));
        const IsolatedRecognizer::Result a =
            await(recognizer.extractText(first, IsolatedRecognizer::Priority::interactive));
        const IsolatedRecognizer::Result b =
            await(recognizer.extractText(second, IsolatedRecognizer::Priority::interactive));
        QCOMPARE(a.status, IsolatedRecognizer::Status::ok);
        QVERIFY2(a.text.contains(QStringLiteral("1234")), qPrintable(a.text));
        QVERIFY2(b.text.contains(QStringLiteral("5678")), qPrintable(b.text));
        QCOMPARE(recognizer.process(IsolatedRecognizer::Priority::interactive).starts(), 1);
        // Interactive requests must not start the background helper as well.
        QCOMPARE(recognizer.process(IsolatedRecognizer::Priority::background).starts(), 0);
    }

    // Light words on a dark picture (a dark-mode screenshot) are read too.
    void darkPictures()
    {
        QImage image = TextIndexFeature::renderProbe(QStringLiteral("Invoice 4711"));
        // Only the colours change, so a failure here points to the contrast and not to the words
        // or their layout.
        image.invertPixels();
        const QString path = m_dir.filePath(QStringLiteral("dark.png"));
        QVERIFY(image.save(path, "PNG"));
        const IsolatedRecognizer::Result r = await(extract(path));
        QVERIFY2(r.text.contains(QStringLiteral("4711")), qPrintable(r.text));
    }

    void textReplies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        DecodeProtocol::TextReply reply;
        reply.status = DecodeProtocol::Status::ok;
        // Letters outside ASCII make the round trip check the text's encoding as well as its
        // length.
        reply.text = QStringLiteral("Çağrı 4711");
        const QByteArray good = DecodeProtocol::encodeTextReply(reply);
        QTest::newRow("well formed") << good << true;
        QTest::newRow("short") << good.left(good.size() - 1) << false;
        QTest::newRow("long") << good + "x" << false;
        QByteArray huge = good;
        // Read lowest byte first, these four bytes become 0x7fffffff, or 2147483647, far more than
        // the reply holds. The decoder must refuse it instead of trusting the number.
        huge[20] = char(0xff);
        huge[21] = char(0xff);
        huge[22] = char(0xff);
        huge[23] = char(0x7f);
        QTest::newRow("announces too much") << huge << false;
        // The replacement is eight bytes long like the part it replaces, so the length stays right
        // and only the magic can cause the refusal.
        QTest::newRow("wrong magic") << QByteArray("SLVDEC1\n").append(good.mid(8)) << false;
    }
    void textReplies()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const auto r = DecodeProtocol::decodeTextReply(bytes);
        QCOMPARE(r.has_value(), valid);
        if (valid)
            QCOMPARE(r->text, QStringLiteral("Çağrı 4711"));
    }

    void parseWordsDropsBoxesOutside()
    {
        // One line is one word: left, top, width, height, a tab, then the text. In a picture 100
        // wide, "wide" ends at 95 + 10 = 105 and is dropped, as are a negative left edge, numbers
        // that do not parse, an empty box and a line without a tab.
        const auto words = IsolatedRecognizer::parseWords(
            QStringLiteral("1 2 10 5\tgood\n-1 0 5 5\tleft\n95 0 10 5\twide\nx y 1 1\tbad\n3 3 0 0\tempty\nnotab"),
            QSize(100, 50));
        QCOMPARE(words.size(), 1);
        QCOMPARE(words.first().text, QStringLiteral("good"));
        QCOMPARE(words.first().box, QRect(1, 2, 10, 5));
    }

    void thermalZones_data()
    {
        QTest::addColumn<QString>("temp");
        QTest::addColumn<int>("state");
        // The rows are measured against the trip points written in thermalZones, 90000 for passive
        // and 100000 for critical. 82000 is still below passive but already fair, 90000 shows that
        // reaching the point counts as serious, and text that is no number falls back to nominal.
        QTest::newRow("cool") << "40000" << int(SystemPressure::Thermal::nominal);
        QTest::newRow("near passive") << "82000" << int(SystemPressure::Thermal::fair);
        QTest::newRow("at passive") << "90000" << int(SystemPressure::Thermal::serious);
        QTest::newRow("critical") << "105000" << int(SystemPressure::Thermal::critical);
        QTest::newRow("unreadable") << "warm" << int(SystemPressure::Thermal::nominal);
    }
    void thermalZones()
    {
        QFETCH(QString, temp);
        QFETCH(int, state);
        // A fresh directory for every row stands in for a thermal zone, with the file names Linux
        // uses, so the result does not depend on the machine's own temperature.
        QTemporaryDir zone;
        // The values end in a newline, as the kernel writes them, so the parser has to cope with
        // it.
        TestSupport::writeFile(zone.filePath("temp"), temp.toUtf8() + "\n");
        TestSupport::writeFile(zone.filePath("trip_point_0_type"), "passive\n");
        TestSupport::writeFile(zone.filePath("trip_point_0_temp"), "90000\n");
        TestSupport::writeFile(zone.filePath("trip_point_1_type"), "critical\n");
        TestSupport::writeFile(zone.filePath("trip_point_1_temp"), "100000\n");
        QCOMPARE(int(SystemPressure::thermalStateOfZone(QFile::encodeName(zone.path()).constData())), state);
    }
};

// Drawing text into the probes needs a GUI application object, which the guiless variant of this
// macro would not create. The class is declared in a source file, so moc's output is included
// after it.
QTEST_MAIN(tst_TextRecognizer)
#include "tst_textrecognizer.moc"
