/*
 * Checks how the text of an indexing status tool is turned into healthy, disabled or unknown, and
 * how the tool is run to get that text. parse() is tested on plain strings; the probe tests write
 * small shell scripts into a temporary folder and run them as the tool. The probes return QCoro
 * tasks, which the tests either wait for or inspect with isReady() to see whether an answer came
 * at once. The scripts folder and the work group are shared by all tests of the class.
 */
#include "core/spotlight/SpotlightHealth.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class tst_SpotlightHealth : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    // The owner of the probes; last, so that it goes first.
    Background::WorkGroup m_work;

    // A stand-in status tool: a shell script with the given body.
    QString tool(const QString& name, const QByteArray& body)
    {
        const QString path = TestSupport::writeFile(m_tmp.path() + "/" + name, "#!/bin/sh\n" + body + "\n");
        // Without the execute bit the script could not be started, and each probe would answer
        // `unknown` whatever its body says.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("expected");
        QTest::newRow("enabled") << "/:\n\tIndexing enabled. \n" << int(SpotlightHealth::healthy);
        QTest::newRow("enabled in capitals") << "/:\n\tINDEXING ENABLED.\n" << int(SpotlightHealth::healthy);
        QTest::newRow("disabled") << "/:\n\tIndexing disabled.\n" << int(SpotlightHealth::disabled);
        // The words "Indexing disabled" do not occur together here, so looking for that phrase
        // alone would miss this form.
        QTest::newRow("indexing and searching disabled") << "/:\n\tIndexing and searching disabled.\n"
                                                         << int(SpotlightHealth::disabled);
        QTest::newRow("both lines: disabled wins") << "/:\n\tIndexing enabled.\n/Volumes/X:\n\tIndexing disabled.\n"
                                                   << int(SpotlightHealth::disabled);
        QTest::newRow("empty") << "" << int(SpotlightHealth::unknown);
        // Mentions indexing but neither state; the word alone must not decide the answer.
        QTest::newRow("error message") << "Error: unknown indexing state.\n" << int(SpotlightHealth::unknown);
    }
    void parse()
    {
        QFETCH(QString, output);
        QFETCH(int, expected);
        QCOMPARE(int(SpotlightHealth::parse(output)), expected);
    }

    void missingToolGivesUnknownAtOnce()
    {
        // probeIndexingStatus() takes no program path, so the test cannot point it elsewhere;
        // where the real tool exists the answer would depend on the machine.
        if (QFile::exists("/usr/bin/mdutil"))
            QSKIP("this machine has an indexing status tool");
        auto task = SpotlightHealth::probeIndexingStatus(m_work);
        QVERIFY(task.isReady()); // answered without waiting for anything
        QCOMPARE(int(QCoro::waitFor(task)), int(SpotlightHealth::unknown));

        auto missing = SpotlightHealth::probe(m_tmp.path() + "/no-such-tool", {"-s", "/"}, m_work);
        QVERIFY(missing.isReady());
        QCOMPARE(int(QCoro::waitFor(missing)), int(SpotlightHealth::unknown));
    }

    void probeClassifiesTheToolsOutput_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("expected");
        QTest::newRow("status on standard output")
            << QByteArray("echo '/:'; echo '\tIndexing enabled.'") << int(SpotlightHealth::healthy);
        QTest::newRow("status on standard error")
            << QByteArray("echo 'Indexing disabled.' >&2") << int(SpotlightHealth::disabled);
        QTest::newRow("exit status is not looked at")
            << QByteArray("echo 'Indexing enabled.'; exit 3") << int(SpotlightHealth::healthy);
        // The script prints only if it gets exactly the two arguments -s and /; otherwise its
        // output is empty and the result would be `unknown`.
        QTest::newRow("arguments as written")
            << QByteArray("[ \"$1\" = -s ] && [ \"$2\" = / ] && [ $# -eq 2 ] && echo 'Indexing enabled.'")
            << int(SpotlightHealth::healthy);
        // The shell's printf turns \377 into byte 0xFF, which never occurs in UTF-8. The readable
        // part says "enabled", so `unknown` shows that the whole output is dropped.
        QTest::newRow("not UTF-8 counts as empty")
            << QByteArray("printf 'Indexing enabled. \\377\\n'") << int(SpotlightHealth::unknown);
        QTest::newRow("no output") << QByteArray("true") << int(SpotlightHealth::unknown);
        // 3000 lines of 39 bytes make 117,000 bytes, more than the usual 64 KiB pipe buffer on
        // Linux, so output must be drained while the tool runs. The deciding line comes last and
        // would be lost if only the start were kept.
        QTest::newRow("long output") << QByteArray("i=0; while [ $i -lt 3000 ]; do echo 'padding line of the status "
                                                   "tool output'; i=$((i+1)); done; echo 'Indexing disabled.'")
                                     << int(SpotlightHealth::disabled);
    }
    void probeClassifiesTheToolsOutput()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, expected);
        // The row's name goes into the file name, so every row has its own script in the shared
        // folder.
        const QString program = tool(QString("tool-%1").arg(QTest::currentDataTag()).replace(' ', '-'), script);
        QCOMPARE(int(QCoro::waitFor(SpotlightHealth::probe(program, {"-s", "/"}, m_work))), expected);
    }

    void notExecutableGivesUnknown()
    {
        // The text would count as healthy if a shell ran it, so `unknown` can only come from the
        // failed start.
        const QString path = TestSupport::writeFile(m_tmp.path() + "/plain", "echo 'Indexing enabled.'\n");
        QCOMPARE(int(QCoro::waitFor(SpotlightHealth::probe(path, {"-s", "/"}, m_work))), int(SpotlightHealth::unknown));
    }

    // A tool that does not end is ended at the time limit, with what it
    // started; the answer is `unknown`.
    void aToolThatHangsIsEndedAtTheTimeLimit()
    {
        // The script stores the process id of its background sleep here before it waits, so the
        // test can check on that child after the time limit of 300 ms.
        const QString pidFile = m_tmp.path() + "/child.pid";
        const QString program =
            tool("hangs", "echo 'Indexing enabled.'; sleep 60 & echo $! > '" + pidFile.toUtf8() + "'; wait");
        // Without the limit the tool would say "enabled" once its child ended.
        QCOMPARE(int(QCoro::waitFor(SpotlightHealth::probe(program, {"-s", "/"}, m_work, 300))),
                 int(SpotlightHealth::unknown));
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pid = f.readAll().trimmed();
        // An empty id would convert to 0 and the check below would ask about the wrong process.
        QVERIFY(!pid.isEmpty());
        // The tool's own child went with it (gone, or a zombie waiting to be reaped).
        QTRY_VERIFY(TestSupport::processGone(pid.toLongLong()));
    }

    void probeDoesNotBlockTheCallingThread()
    {
        const QString program = tool("slow", "sleep 0.5; echo 'Indexing enabled.'");
        int ticks = 0;
        QTimer timer;
        // The lambda refers to `ticks`, which is declared before the timer and so outlives it.
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        auto task = SpotlightHealth::probe(program, {"-s", "/"}, m_work);
        QVERIFY(!task.isReady());
        // waitFor() runs an event loop until the task ends, and that lets the timer fire. With a
        // tick every 20 ms over a run of half a second, about 25 are possible; one is enough, so a
        // slow machine still passes.
        QCOMPARE(int(QCoro::waitFor(task)), int(SpotlightHealth::healthy));
        QVERIFY(ticks > 0); // the event loop kept running while the tool ran
    }
};

QTEST_GUILESS_MAIN(tst_SpotlightHealth)
#include "tst_spotlighthealth.moc"
