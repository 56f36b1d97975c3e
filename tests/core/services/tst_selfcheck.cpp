#include "core/services/SelfCheck.h"

#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "platform/defaults/UserDefaults.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Feature checks of our own, registered in this process only.
QCoro::Task<bool> passesAfterAWhile(LibraryStore& store)
{
    auto pause = QCoro::sleepFor(10ms);
    co_await std::move(pause);
    SelfCheck::print(QStringLiteral("  fake-first: %1 files").arg(store.fallbackItems().size()));
    co_return true;
}

QCoro::Task<bool> fails(LibraryStore&)
{
    SelfCheck::print(QStringLiteral("  fake-broken: nothing works"));
    co_return false;
}

QCoro::Task<bool> passes(LibraryStore&) { co_return true; }

QList<SelfCheck::Result> resultsOf(const QStringList& names, const QList<bool>& oks)
{
    QList<SelfCheck::Result> out;
    for (qsizetype i = 0; i < names.size(); ++i)
        out.append({names[i], oks[i], QString()});
    return out;
}

// A home with real files of several kinds, as the self-check's private library
// finds them: an image, a song, a document, an archive, an installer in
// Downloads older than a day, and a screenshot.
void makeFixtureHome(const QString& home)
{
    for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
        QVERIFY(QDir().mkpath(home + QLatin1Char('/') + QLatin1String(dir)));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(home + QStringLiteral("/Pictures/photo.png")));
    QVERIFY(image.save(home + QStringLiteral("/Desktop/Screenshot from 2024-03-01 10-00-00.png")));
    TestSupport::writeFile(home + QStringLiteral("/Music/song.mp3"), QByteArray(300, 'm'));
    TestSupport::writeFile(home + QStringLiteral("/Documents/report.pdf"), "%PDF-1.4\n%%EOF\n");
    TestSupport::writeFile(home + QStringLiteral("/Downloads/bundle.zip"),
                           QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    const QString deb =
        TestSupport::writeFile(home + QStringLiteral("/Downloads/tool_1.0_amd64.deb"), QByteArray(80, 'd'));
    QVERIFY(TestSupport::setTimes(deb, QDateTime::currentSecsSinceEpoch() - 3 * 86400));
}

// The executable's environment: this process's, in its private home (no system
// application folders: the library is the fixture alone), without a desktop,
// on the X server `display` (the global shortcut is checked there).
QProcessEnvironment childEnvironment(const QByteArray& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    return env;
}

} // namespace

class tst_SelfCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_home;
    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    QStringList m_lines;
    std::optional<int> m_status;
    // The run's lines and its end, caught here for the whole test.
    std::unique_ptr<CoreHooks::Override> m_hooks;

private slots:
    void initTestCase()
    {
        // In-process runs read this home; the executable gets one of its own.
        m_home = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_home->isValid());
        makeFixtureHome(m_home->path());
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();

        m_hooks = std::make_unique<CoreHooks::Override>([this](CoreHooks& h) {
            h.printLine = [this](const QString& line) { m_lines << line; };
            h.terminate = [this](int status) { m_status = status; };
        });

        // Feature checks registered out of order, one of which fails: the
        // in-process runs below have them, whichever runs first.
        SelfCheck::addFeatureCheck({2, QStringLiteral("fake-broken"), &fails});
        SelfCheck::addFeatureCheck({1, QStringLiteral("fake-first"), &passesAfterAWhile});
        SelfCheck::addFeatureCheck({3, QStringLiteral("fake-last"), &passes});
    }

    void cleanupTestCase() { m_hooks.reset(); }

    void init()
    {
        m_lines.clear();
        m_status.reset();
    }

    void resultLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("line");
        QTest::newRow("pass, no note") << "cleanup" << true << ""
                                       << "  [PASS] cleanup";
        QTest::newRow("fail, no note") << "player" << false << ""
                                       << "  [FAIL] player";
        QTest::newRow("pass with note") << "library: all categories loaded" << true << "8/8"
                                        << "  [PASS] library: all categories loaded \u2014 8/8";
        QTest::newRow("fail with note") << "library: all categories loaded" << false << "not loaded: Images, Apps"
                                        << "  [FAIL] library: all categories loaded \u2014 not loaded: Images, Apps";
        QTest::newRow("name with parentheses")
            << "intents (runtime; Shortcuts discovery needs the installed launcher files)" << true << ""
            << "  [PASS] intents (runtime; Shortcuts discovery needs the installed launcher files)";
    }

    void resultLine()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(QString, note);
        QFETCH(QString, line);
        QCOMPARE(SelfCheck::resultLine({name, ok, note}), line);
        QCOMPARE(SelfCheck::resultLine({name, ok, note}).count(QStringLiteral(" \u2014 ")), note.isEmpty() ? 0 : 1);
    }

    void summary_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<bool>>("oks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("status");
        const QStringList ten{"library: all categories loaded",
                              "search: parse + performSearch",
                              "text-index",
                              "duplicates",
                              "quick-search",
                              "intents (runtime; Shortcuts discovery needs the installed launcher files)",
                              "download-sources",
                              "cleanup",
                              "menubar-downloads",
                              "player"};
        QList<bool> allPass(10, true);
        QList<bool> oneFails = allPass;
        oneFails[3] = false;
        QList<bool> twoFail = oneFails;
        twoFail[9] = false;
        QTest::newRow("all pass") << ten << allPass << QStringList{"[self-check] summary: 10/10 passed", "  OK"} << 0;
        QTest::newRow("one fails") << ten << oneFails
                                   << QStringList{"[self-check] summary: 9/10 passed", "  FAILED: duplicates"} << 1;
        QTest::newRow("two fail, recorded order")
            << ten << twoFail << QStringList{"[self-check] summary: 8/10 passed", "  FAILED: duplicates; player"} << 1;
        QTest::newRow("all fail") << QStringList{"a", "b"} << QList<bool>{false, false}
                                  << QStringList{"[self-check] summary: 0/2 passed", "  FAILED: a; b"} << 1;
        QTest::newRow("nothing recorded")
            << QStringList{} << QList<bool>{} << QStringList{"[self-check] summary: 0/0 passed", "  OK"} << 0;
    }

    void summary()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, oks);
        QFETCH(QStringList, lines);
        QFETCH(int, status);
        const QList<SelfCheck::Result> results = resultsOf(names, oks);
        QCOMPARE(SelfCheck::summaryLines(results), lines);
        QCOMPARE(SelfCheck::exitStatus(results), status);
    }

    // The executable against a generated home, on an X server of its own: every
    // line has one of the expected shapes, every check passes and the status is 0.
    void theBuiltProgramPassesOnAFixtureHome()
    {
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY names no program");
        const TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        makeFixtureHome(home.path());
        const TestSupport::XvfbServer x;
        SELVANE_REQUIRE_XVFB(x);
        const QProcessEnvironment env = childEnvironment(x.display());

        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(binary, {QStringLiteral("--self-check")});
        QVERIFY2(p.waitForFinished(240000), qPrintable(p.errorString()));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 17, qPrintable(lines.join('\n') + '\n' + err));

        // The fixed part of the run, line by line.
        const QString titles[] = {"Images",   "Videos", "Music",       "Documents",
                                  "Archives", "Apps",   "Screenshots", "Installers"};
        const int counts[] = {2, 0, 1, 1, 1, 0, 1, 1};
        QList<QRegularExpression> fixed{
            QRegularExpression(QStringLiteral("^\\[self-check\\] starting$")),
            QRegularExpression(QStringLiteral("^\\[self-check\\] load finished in \\d+\\.\\ds \\(isLoading=false\\)$")),
            QRegularExpression(QStringLiteral("^\\[Selvane self-check\\] source=(metadataIndex|directoryScan) "
                                              "health=(unknown|healthy|disabled|empty)$")),
            QRegularExpression(QStringLiteral("^  scopes: Desktop, Documents, Downloads, Pictures, Videos, Music$")),
        };
        for (int i = 0; i < 8; ++i)
            fixed << QRegularExpression(QStringLiteral("^  %1 %2 files, \\S.*\\S$")
                                            .arg(QRegularExpression::escape(titles[i].leftJustified(12)))
                                            .arg(counts[i]));
        fixed << QRegularExpression(QStringLiteral("^  recents=[1-9]\\d* downloads=2$"))
              << QRegularExpression(QStringLiteral("^  \\[PASS\\] library: all categories loaded \u2014 8/8$"))
              << QRegularExpression(QStringLiteral("^  search 'installers older than 1 day' \u2192 1 hits; "
                                                   "chips=\\[\"Installers\", \"Older than 1 day\"\\]$"))
              << QRegularExpression(QStringLiteral("^  \\[PASS\\] search: parse \\+ performSearch$"))
              << QRegularExpression(QStringLiteral("^  thumbnail for [^/]+\\.(png|mp3|pdf|zip|deb): (\\d+x\\d+|nil)$"));
        for (qsizetype i = 0; i < fixed.size(); ++i)
            QVERIFY2(fixed[i].match(lines.value(i)).hasMatch(),
                     qPrintable(QStringLiteral("line %1: %2\n%3").arg(i).arg(lines.value(i), lines.join('\n'))));
        QVERIFY(lines[10].startsWith(QStringLiteral("  Screenshots  1 files, ")));

        // Then each feature's own indented lines and its result line, in the
        // features' fixed order and the window's last, and the summary.
        const QRegularExpression result(QStringLiteral("^  \\[(PASS|FAIL)\\] (\\S.*)$"));
        const QRegularExpression indented(QStringLiteral("^ {2,}\\S.*$"));
        QStringList records;
        qsizetype i = fixed.size();
        for (; i < lines.size() - 2; ++i) {
            QVERIFY2(indented.match(lines[i]).hasMatch(), qPrintable(lines[i]));
            if (const QRegularExpressionMatch m = result.match(lines[i]); m.hasMatch()) {
                QVERIFY2(lines[i].startsWith(QStringLiteral("  [PASS] ")), qPrintable(lines.join('\n')));
                records << m.captured(2).section(QStringLiteral(" \u2014 "), 0, 0);
            }
        }
        QCOMPARE(
            records,
            (QStringList{"text-index", "duplicates", "quick-search",
                         "intents (runtime; Shortcuts discovery needs the installed launcher files)",
                         "download-sources", "cleanup", "menubar-downloads", "player", "main window: every page"}));
        const int recorded = 2 + int(records.size());
        QCOMPARE(lines[i], QStringLiteral("[self-check] summary: %1/%1 passed").arg(recorded));
        QCOMPARE(lines[i + 1], QStringLiteral("  OK"));
        QCOMPARE(p.exitCode(), 0);
    }

    // The run's steps in-process on a store that walks the fixture home, with
    // the feature checks registered at the start, one of which fails.
    void runChecksRecordsEveryStep()
    {
        const std::unique_ptr<LibraryStore> library = StoreTestSupport::makeStore(*m_defaults);
        LibraryStore& store = *library;
        store.start();
        auto run = SelfCheck::runChecks(&store);
        const QList<SelfCheck::Result> results = QCoro::waitFor(std::move(run));

        QStringList names;
        for (const auto& r : results)
            names << r.name;
        QCOMPARE(names,
                 (QStringList{"library: all categories loaded", "search: parse + performSearch", "fake-first",
                              "fake-broken", "fake-last"}));
        QCOMPARE(results[0].ok, true);
        QCOMPARE(results[0].note, QStringLiteral("8/8"));
        QCOMPARE(results[1].ok, true);
        QCOMPARE(results[1].note, QString());
        QCOMPARE(results[3].ok, false);
        QCOMPARE(SelfCheck::summaryLines(results),
                 (QStringList{"[self-check] summary: 4/5 passed", "  FAILED: fake-broken"}));
        QCOMPARE(SelfCheck::exitStatus(results), 1);

        QVERIFY(m_lines.contains(QStringLiteral("[Selvane self-check] source=directoryScan health=disabled")));
        QVERIFY(m_lines.contains(QStringLiteral(
            "  search 'installers older than 1 day' \u2192 1 hits; chips=[\"Installers\", \"Older than 1 day\"]")));
        // Each check's own lines come before its result line.
        const qsizetype own = m_lines.indexOf(QStringLiteral("  fake-broken: nothing works"));
        QVERIFY(own >= 0);
        QCOMPARE(m_lines.value(own + 1), QStringLiteral("  [FAIL] fake-broken"));
        QCOMPARE(m_lines.value(own - 1), QStringLiteral("  [PASS] fake-first"));
        QCOMPARE(m_lines.last(), QStringLiteral("  [PASS] fake-last"));
        // Nothing ended the process.
        QVERIFY(!m_status);
    }

    // The whole run as the application starts it: a failing check gives the
    // FAILED line and status 1.
    void aFailingCheckEndsTheRunWithStatusOne()
    {
        SelfCheck::run();
        QCOMPARE(m_lines.value(0), QStringLiteral("[self-check] starting"));
        QTRY_VERIFY_WITH_TIMEOUT(m_status.has_value(), 180000);
        QCOMPARE(*m_status, 1);
        QCOMPARE(m_lines.value(m_lines.size() - 2), QStringLiteral("[self-check] summary: 4/5 passed"));
        QCOMPARE(m_lines.last(), QStringLiteral("  FAILED: fake-broken"));
        // The private store walked the home set up above.
        QVERIFY(m_lines.contains(QStringLiteral("  [PASS] library: all categories loaded \u2014 8/8")));
    }
};

QTEST_MAIN(tst_SelfCheck)
#include "tst_selfcheck.moc"
