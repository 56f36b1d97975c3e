/*
 * Checks the byte format of served requests, then drives helper processes through ServingDecoder.
 * The first slots encode requests, damage some of them and decode them again, without a process.
 * The others start the program named in SELVANE_DECODER, or a shell script written to the
 * temporary folder, and look at how each request ended, how many starts it took and whether the
 * helper still runs. Each of these slots makes its own ServingDecoder, so its count of starts is
 * its own. Requests are awaited in turn, or left running as coroutines that fill an optional while
 * the test runs the event loop.
 */
#include "platform/quicklook/DecodeProtocol.h"
#include "platform/quicklook/ServingDecoder.h"
#include "support/Await.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace std::chrono_literals;
using TestSupport::await;

// The long-lived decoding helper as the application sees it: its requests,
// replies (texts and pictures), restarts and ends, with small scripts standing
// in for the helper where it misbehaves.
class tst_ServingDecoder : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A stand-in helper: a shell script.
    QString script(const QString& name, const QByteArray& body)
    {
        // The name must differ for each script of a test run, as they share one folder. The
        // execute permission is set after writing, and without it the script could not be started
        // as a program.
        const QString path = TestSupport::writeFile(m_dir.filePath(name), "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A text request with the smallest box, 1 × 1. The tests use it wherever the kind of file does
    // not matter.
    static DecodeProtocol::Request textOf(const QString& path)
    {
        DecodeProtocol::Request r;
        r.mode = DecodeProtocol::Mode::text;
        r.path = path;
        r.box = QSize(1, 1);
        return r;
    }

    static DecodeProtocol::Request pictureOf(const QString& path, QSize box)
    {
        DecodeProtocol::Request r;
        r.mode = DecodeProtocol::Mode::image;
        r.path = path;
        r.box = box;
        return r;
    }

    // The path of the real helper comes from the environment, so the tests that use it need
    // SELVANE_DECODER to be set.
    static QString helper() { return qEnvironmentVariable("SELVANE_DECODER"); }

    // Never created, so the real helper answers with Status::unreadable. That is still a reply:
    // the tests can see End::replied without preparing a document.
    QString missingFile() const { return m_dir.filePath(QStringLiteral("no such file.png")); }

private slots:
    void requests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("box");
        QTest::newRow("text") << "/a/b.png" << int(DecodeProtocol::Mode::text) << QSize(1, 1);
        QTest::newRow("words") << "/a/b.png" << int(DecodeProtocol::Mode::words) << QSize(4096, 4096);
        // A line feed in the path shows that a request does not end at a line break: the name has
        // to come back whole.
        QTest::newRow("line feed and tab in the name")
            << "/a/b\nc\td.png" << int(DecodeProtocol::Mode::text) << QSize(1, 1);
        QTest::newRow("not Latin") << "/ä/Çağrı 写真.png" << int(DecodeProtocol::Mode::text) << QSize(1, 1);
        QTest::newRow("picture") << "/a/b.jpg" << int(DecodeProtocol::Mode::image) << QSize(512, 512);
    }
    void requests()
    {
        QFETCH(QString, path);
        QFETCH(int, mode);
        QFETCH(QSize, box);
        DecodeProtocol::Request r;
        r.mode = DecodeProtocol::Mode(mode);
        r.path = path;
        r.box = box;
        const QByteArray bytes = DecodeProtocol::encodeServingRequest(r);
        // Ten bytes are too few to tell how long the request is, so the answer is nullopt and not
        // a guess. With all the bytes it is the full size, also for names whose letters take
        // several bytes each.
        QCOMPARE(DecodeProtocol::expectedRequestBytes(bytes.left(10)), std::nullopt);
        QCOMPARE(DecodeProtocol::expectedRequestBytes(bytes), std::optional<qint64>(bytes.size()));
        const auto back = DecodeProtocol::decodeServingRequest(bytes);
        QVERIFY(back);
        QCOMPARE(back->path, path);
        QCOMPARE(int(back->mode), mode);
        QCOMPARE(back->box, box);
    }

    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = DecodeProtocol::encodeServingRequest(textOf(QStringLiteral("/a.png")));
        // The first eight bytes are the magic; they are replaced by the one that the scripts below
        // use to begin a text reply.
        QTest::newRow("wrong magic") << QByteArray("SLVTXT1\n").append(good.mid(8));
        QByteArray thumbnail = good;
        // Byte 8 holds the mode. Thumbnail is a mode of the protocol, but one that a serving
        // helper does not accept.
        thumbnail[8] = char(DecodeProtocol::Mode::thumbnail);
        QTest::newRow("not a served mode") << thumbnail;
        QByteArray noBox = DecodeProtocol::encodeServingRequest(pictureOf(QStringLiteral("/a.png"), QSize(0, 0)));
        QTest::newRow("picture without a box") << noBox;
        QByteArray huge = good;
        // The path length starts at byte 20, low byte first. "/a.png" has length 6, and 0x7f in
        // the third byte makes it 0x7f0006, or 8323078, far more than is allowed.
        huge[22] = char(0x7f);
        QTest::newRow("path too long") << huge;
        // Only the header is kept and its length byte goes from 6 to 0, so length and contents
        // agree and the request is refused for the empty path itself.
        QByteArray empty = good.left(DecodeProtocol::requestHeaderBytes);
        empty[20] = 0;
        QTest::newRow("empty path") << empty;
        QByteArray zero = good;
        // The third byte of the path, the dot of "/a.png", becomes zero. A C function given such a
        // path would stop there and see "/a".
        zero[DecodeProtocol::requestHeaderBytes + 2] = 0;
        QTest::newRow("zero byte in the path") << zero;
    }
    void malformedRequests()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(DecodeProtocol::decodeServingRequest(bytes), std::nullopt);
    }

    void servingArguments()
    {
        DecodeProtocol::Serving s;
        // 512 shifted by 20 is 536870912 bytes. With the time of 1500 ms, which is not a whole
        // number of seconds, it shows that the round trip through text arguments loses nothing.
        s.memoryBytes = qint64(512) << 20;
        s.time = 1500ms;
        s.background = true;
        const auto back = DecodeProtocol::parseServingArguments(DecodeProtocol::servingArguments(s));
        QVERIFY(back);
        QCOMPARE(back->memoryBytes, s.memoryBytes);
        QCOMPARE(back->time, s.time);
        QVERIFY(back->background);
        // Serving without its limits is refused, and so are arguments that do not ask for serving.
        QVERIFY(!DecodeProtocol::parseServingArguments({QStringLiteral("--serve"), QStringLiteral("--background")}));
        QVERIFY(!DecodeProtocol::parseServingArguments({QStringLiteral("--"), QStringLiteral("text")}));
    }

    // One helper answers many files; it ends after a while without requests
    // and the next request starts a new one.
    void oneHelperForManyFiles()
    {
        ServingDecoder process(helper(), false);
        // Idle for longer than a busy machine takes between two requests.
        ServingDecoder::Limits limits;
        limits.idle = std::chrono::milliseconds(TestSupport::kDeadlineMs);
        process.setLimits(limits);
        for (int i = 0; i < 3; ++i) {
            const ServingDecoder::Outcome o = await(process.request(textOf(missingFile())));
            QCOMPARE(o.end, ServingDecoder::End::replied);
            QCOMPARE(o.text.status, DecodeProtocol::Status::unreadable);
        }
        // Three requests but one start: the helper was kept between files, although none of them
        // could be read.
        QCOMPARE(process.starts(), 1);
        QVERIFY(process.isRunning());
        // With a short idle time it ends after its next file.
        limits.idle = 300ms;
        // The limit is changed while the helper runs and one more request is sent under it, still
        // without a new start.
        process.setLimits(limits);
        QCOMPARE(await(process.request(textOf(missingFile()))).end, ServingDecoder::End::replied);
        QCOMPARE(process.starts(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !process.isRunning(); }, TestSupport::kDeadlineMs));
        QCOMPARE(await(process.request(textOf(missingFile()))).end, ServingDecoder::End::replied);
        QCOMPARE(process.starts(), 2);
    }

    // Pictures come scaled into the asked box; a file that is no picture is
    // answered as unreadable by the same helper, which goes on serving.
    void pictures()
    {
        const QString png = m_dir.filePath(QStringLiteral("wide.png"));
        QImage wide(300, 100, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QVERIFY(wide.save(png));
        const QString junk = TestSupport::writeFile(m_dir.filePath(QStringLiteral("junk.jpg")), "not a picture");
        ServingDecoder process(helper(), false);
        for (int round = 0; round < 2; ++round) {
            const ServingDecoder::Outcome o = await(process.request(pictureOf(png, QSize(60, 60))));
            QCOMPARE(o.end, ServingDecoder::End::replied);
            QCOMPARE(o.picture.status, DecodeProtocol::Status::ok);
            // 300 × 100 shrinks by five to fit a width of 60, which gives 60 × 20: the proportions
            // are kept and the box is not filled. The pixel checked next is the middle one.
            QCOMPARE(o.picture.image.size(), QSize(60, 20));
            QCOMPARE(o.picture.image.pixelColor(30, 10), QColor(Qt::darkCyan));
            const ServingDecoder::Outcome bad = await(process.request(pictureOf(junk, QSize(60, 60))));
            QCOMPARE(bad.end, ServingDecoder::End::replied);
            QCOMPARE(bad.picture.status, DecodeProtocol::Status::unreadable);
        }
        // The second round came after an unreadable file, so one start proves that the bad file
        // did not cost the helper.
        QCOMPARE(process.starts(), 1);
    }

    // A helper that died between files is started again for the next.
    void aDeadHelperIsStartedAgain()
    {
        ServingDecoder process(helper(), false);
        QCOMPARE(await(process.request(textOf(missingFile()))).end, ServingDecoder::End::replied);
        const qint64 pid = process.processId();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        // The end has to be noticed before the next request is made; otherwise that request might
        // still be written to the killed process.
        QVERIFY(QTest::qWaitFor([&] { return !process.isRunning(); }, TestSupport::kDeadlineMs));
        QCOMPARE(await(process.request(textOf(missingFile()))).end, ServingDecoder::End::replied);
        QCOMPARE(process.starts(), 2);
    }

    // Requests made together are answered one after the other, all of them.
    void requestsTakeTurns()
    {
        ServingDecoder process(helper(), false);
        QList<std::optional<ServingDecoder::Outcome>> outcomes(4);
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            // The task and the target are parameters, not captures: the lambda is a temporary and
            // its captures would be gone when the coroutine resumes. The list is not resized, so
            // the references to its elements stay valid.
            [](QCoro::Task<ServingDecoder::Outcome> t, std::optional<ServingDecoder::Outcome>& out) -> QCoro::Task<> {
                out = co_await std::move(t);
            }(process.request(textOf(missingFile())), outcomes[i]);
        }
        // Waiting here runs the event loop, which lets the coroutines go on and fill their places.
        QVERIFY(QTest::qWaitFor(
            [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); }); },
            TestSupport::kDeadlineMs));
        for (const auto& o : outcomes)
            QCOMPARE(o->end, ServingDecoder::End::replied);
        QCOMPARE(process.starts(), 1);
    }

    // Helpers that misbehave cost the file they read, and are replaced.
    void misbehavingHelpers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("picture");
        QTest::newRow("exits") << QByteArray("exit 3\n") << int(ServingDecoder::End::failed) << false;
        // $$ is the shell's own process number, so the helper dies of a signal and not with an
        // exit code as in the row above.
        QTest::newRow("crashes") << QByteArray("kill -SEGV $$\n") << int(ServingDecoder::End::failed) << false;
        // Reading 30 bytes first makes the script answer a request that has begun to arrive. The
        // sleep keeps it alive after the answer, so the reply itself has to cause the failure, not
        // the exit.
        QTest::newRow("answers garbage") << QByteArray(
            "head -c 30 >/dev/null; printf 'garbage that is no reply at all'; sleep 5\n")
                                         << int(ServingDecoder::End::failed) << false;
        // The backslashes are doubled so that the shell's printf, not the C++ compiler, turns them
        // into bytes.
        QTest::newRow("announces too much")
            << QByteArray("head -c 30 >/dev/null; printf "
                          "'SLVTXT1\\n\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\377\\377\\377\\177'; sleep 5\n")
            << int(ServingDecoder::End::failed) << false;
        QTest::newRow("never answers") << QByteArray("sleep 30\n") << int(ServingDecoder::End::failed) << false;
        // A 100 × 100 picture for a 10 × 10 box: refused before its pixels.
        QTest::newRow("picture beyond the box") << QByteArray(
            "head -c 30 >/dev/null; printf 'SLVDEC1\\n\\0\\0\\0\\0\\4\\0\\0\\0\\144\\0\\0\\0\\144\\0\\0\\0"
            "\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\100\\234\\0\\0'; head -c 40000 /dev/zero; sleep 5\n")
                                                << int(ServingDecoder::End::failed) << true;
    }
    void misbehavingHelpers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, end);
        QFETCH(bool, picture);
        // The row's name becomes part of the file name with its spaces replaced, for example
        // helper-answers-garbage.
        ServingDecoder process(
            script(QStringLiteral("helper-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'), body), false);
        ServingDecoder::Limits limits;
        // Well below the 30 seconds that the silent script sleeps, so that row ends by the time
        // limit.
        limits.time = 1500ms;
        process.setLimits(limits);
        const ServingDecoder::Outcome o =
            await(process.request(picture ? pictureOf(missingFile(), QSize(10, 10)) : textOf(missingFile())));
        QCOMPARE(int(o.end), end);
        // A failed helper is gone by the time its outcome is delivered; no wait is needed here.
        QVERIFY(!process.isRunning());
        // The next request starts another helper.
        await(process.request(textOf(missingFile())));
        // One start for each request. The outcome of the second is not looked at, since the same
        // script misbehaves again.
        QCOMPARE(process.starts(), 2);
    }

    void cancellingEndsTheHelper()
    {
        ServingDecoder process(script(QStringLiteral("slow"), "sleep 30\n"), false);
        auto cancel = std::make_shared<ProcessCancellation>();
        std::optional<ServingDecoder::Outcome> outcome;
        [](QCoro::Task<ServingDecoder::Outcome> t, std::optional<ServingDecoder::Outcome>& out) -> QCoro::Task<> {
            out = co_await std::move(t);
        }(process.request(textOf(missingFile()), cancel), outcome);
        // A request waiting for its turn is cancelled with it.
        auto second = std::make_shared<ProcessCancellation>();
        std::optional<ServingDecoder::Outcome> waiting;
        [](QCoro::Task<ServingDecoder::Outcome> t, std::optional<ServingDecoder::Outcome>& out) -> QCoro::Task<> {
            out = co_await std::move(t);
        }(process.request(textOf(missingFile()), second), waiting);
        // Gives the first request time to start its helper while the second queues behind it.
        QTest::qWait(100);
        QVERIFY(process.isRunning());
        // The waiting request goes first, while the other still holds the helper. It must end at
        // once and not after the script's 30 seconds.
        second->cancel();
        QVERIFY(QTest::qWaitFor([&] { return waiting.has_value(); }, TestSupport::kDeadlineMs));
        QCOMPARE(waiting->end, ServingDecoder::End::cancelled);
        cancel->cancel();
        QVERIFY(QTest::qWaitFor([&] { return outcome.has_value(); }, TestSupport::kDeadlineMs));
        QCOMPARE(outcome->end, ServingDecoder::End::cancelled);
        QVERIFY(!process.isRunning());
    }

    void missingHelper()
    {
        ServingDecoder process(m_dir.filePath(QStringLiteral("no-such-helper")), false);
        QVERIFY(!process.isAvailable());
        QCOMPARE(await(process.request(textOf(missingFile()))).end, ServingDecoder::End::unavailable);
        // A program that is not there is not counted as a start.
        QCOMPARE(process.starts(), 0);
    }

    // The picture helper without the documents helper beside it still
    // serves pictures; a text asked of it is no helper, not a failed file.
    void pictureHelperWithoutTheDocumentsHelper()
    {
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("alone"))));
        // A folder of its own, so that no other helper lies beside the copy.
        const QString alone = m_dir.filePath(QStringLiteral("alone/selvane-decode"));
        QVERIFY(QFile::copy(helper(), alone));
        QVERIFY(QFile::setPermissions(alone, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString png = m_dir.filePath(QStringLiteral("alone.png"));
        QImage square(40, 40, QImage::Format_RGB32);
        square.fill(Qt::darkRed);
        QVERIFY(square.save(png));
        ServingDecoder process(alone, false);
        const ServingDecoder::Outcome picture = await(process.request(pictureOf(png, QSize(20, 20))));
        QCOMPARE(picture.end, ServingDecoder::End::replied);
        QCOMPARE(picture.picture.status, DecodeProtocol::Status::ok);
        QCOMPARE(picture.picture.image.size(), QSize(20, 20));
        // The same process object has just served a picture, so unavailable concerns this kind of
        // request and not the program as a whole.
        QCOMPARE(await(process.request(textOf(png))).end, ServingDecoder::End::unavailable);
        QVERIFY(!process.isRunning());
    }

    // The helper goes with its owner, also in the middle of a file.
    void endsWithItsOwner()
    {
        // Both variables stand outside the block because they are used after the decoder is
        // destroyed, and the coroutine writes its outcome through a reference.
        qint64 pid = 0;
        std::optional<ServingDecoder::Outcome> outcome;
        {
            ServingDecoder process(script(QStringLiteral("busy"), "sleep 30\n"), false);
            [](QCoro::Task<ServingDecoder::Outcome> t, std::optional<ServingDecoder::Outcome>& out) -> QCoro::Task<> {
                out = co_await std::move(t);
            }(process.request(textOf(missingFile())), outcome);
            QVERIFY(QTest::qWaitFor([&] { return process.processId() > 0; }, TestSupport::kDeadlineMs));
            pid = process.processId();
        }
        QVERIFY(QTest::qWaitFor([&] { return outcome.has_value(); }, TestSupport::kDeadlineMs));
        QCOMPARE(outcome->end, ServingDecoder::End::cancelled);
        // Signal 0 sends nothing and only asks whether the process exists. A dead process that its
        // parent has not yet collected still counts as existing, so this waits for that too.
        QVERIFY(QTest::qWaitFor([&] { return ::kill(pid_t(pid), 0) != 0; }, TestSupport::kDeadlineMs));
    }
};

QTEST_MAIN(tst_ServingDecoder)
#include "tst_servingdecoder.moc"
