#include "core/services/SelfCheck.h"

#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "core/spotlight/DirectoryScanner.h"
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

#include <sys/xattr.h>

using namespace std::chrono_literals;

namespace {

// Feature checks of our own, registered in this process only.
QCoro::Task<SelfCheck::Outcome> passesAfterAWhile(LibraryStore& store)
{
    auto pause = QCoro::sleepFor(10ms);
    co_await std::move(pause);
    SelfCheck::print(QStringLiteral("  fake-first: %1 files").arg(store.fallbackItems().size()));
    co_return true;
}

QCoro::Task<SelfCheck::Outcome> fails(LibraryStore&)
{
    SelfCheck::print(QStringLiteral("  fake-broken: nothing works"));
    co_return false;
}

QCoro::Task<SelfCheck::Outcome> passes(LibraryStore&) { co_return true; }

QCoro::Task<SelfCheck::Outcome> findsNothing(LibraryStore&)
{
    co_return SelfCheck::Outcome::nothingToCheck(QStringLiteral("no fake files"));
}

// One record per name, with its verdict's letter: P passed, F failed, S
// skipped (nothing to check).
QList<SelfCheck::Result> resultsOf(const QStringList& names, const QString& verdicts)
{
    QList<SelfCheck::Result> out;
    for (qsizetype i = 0; i < names.size(); ++i)
        out.append({names[i], verdicts[i] != u'F', QString(), verdicts[i] == u'S'});
    return out;
}

// A home with real files of several kinds, as the self-check's private library
// finds them: an image, a song, a document, an archive, an installer in
// Downloads older than a day (with the address it was downloaded from, where
// the file system keeps user attributes: hasOrigin), and a screenshot.
const char* const originAttribute = "user.xdg.origin.url";

bool hasOrigin(const QString& home)
{
    const QByteArray path = QFile::encodeName(home + QStringLiteral("/Downloads/tool_1.0_amd64.deb"));
    return ::getxattr(path.constData(), originAttribute, nullptr, 0) > 0;
}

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
    const QByteArray url("https://downloads.example.org/tool_1.0_amd64.deb");
    ::setxattr(QFile::encodeName(deb).constData(), originAttribute, url.constData(), size_t(url.size()), 0);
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

        // Feature checks registered out of order, one of which fails and one
        // of which finds nothing to check: the in-process runs below have
        // them, whichever runs first.
        SelfCheck::addFeatureCheck({2, QStringLiteral("fake-broken"), &fails});
        SelfCheck::addFeatureCheck({1, QStringLiteral("fake-first"), &passesAfterAWhile});
        SelfCheck::addFeatureCheck({3, QStringLiteral("fake-last"), &passes});
        SelfCheck::addFeatureCheck({4, QStringLiteral("fake-empty"), &findsNothing});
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
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<QString>("line");
        QTest::newRow("pass, no note") << "cleanup" << true << "" << false << "  [PASS] cleanup";
        QTest::newRow("fail, no note") << "player" << false << "" << false << "  [FAIL] player";
        QTest::newRow("pass with note") << "library: all categories loaded" << true << "8/8" << false
                                        << "  [PASS] library: all categories loaded \u2014 8/8";
        QTest::newRow("fail with note") << "library: all categories loaded" << false << "not loaded: Images, Apps"
                                        << false
                                        << "  [FAIL] library: all categories loaded \u2014 not loaded: Images, Apps";
        QTest::newRow("name with parentheses")
            << "intents (runtime; Shortcuts discovery needs the installed launcher files)" << true << "" << false
            << "  [PASS] intents (runtime; Shortcuts discovery needs the installed launcher files)";
        QTest::newRow("nothing to check") << "download-sources" << true << "no file with a download origin" << true
                                          << "  [SKIP] download-sources \u2014 no file with a download origin";
    }

    void resultLine()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(QString, note);
        QFETCH(bool, skipped);
        QFETCH(QString, line);
        QCOMPARE(SelfCheck::resultLine({name, ok, note, skipped}), line);
        QCOMPARE(SelfCheck::resultLine({name, ok, note, skipped}).count(QStringLiteral(" \u2014 ")),
                 note.isEmpty() ? 0 : 1);
    }

    void summary_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("verdicts");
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
        QTest::newRow("all pass") << ten << "PPPPPPPPPP" << QStringList{"[self-check] summary: 10/10 passed", "  OK"}
                                  << 0;
        QTest::newRow("one fails") << ten << "PPPFPPPPPP"
                                   << QStringList{"[self-check] summary: 9/10 passed", "  FAILED: duplicates"} << 1;
        QTest::newRow("two fail, recorded order")
            << ten << "PPPFPPPPPF" << QStringList{"[self-check] summary: 8/10 passed", "  FAILED: duplicates; player"}
            << 1;
        QTest::newRow("all fail") << QStringList{"a", "b"} << "FF"
                                  << QStringList{"[self-check] summary: 0/2 passed", "  FAILED: a; b"} << 1;
        // A record with nothing to check is not a pass, nor a failure.
        QTest::newRow("one skipped") << ten << "PPPPPPSPPP"
                                     << QStringList{"[self-check] summary: 9/10 passed, 1 skipped",
                                                    "  SKIPPED (nothing to check): download-sources", "  OK"}
                                     << 0;
        QTest::newRow("skipped and failed")
            << ten << "PPPFPPSPPP"
            << QStringList{"[self-check] summary: 8/10 passed, 1 skipped",
                           "  SKIPPED (nothing to check): download-sources", "  FAILED: duplicates"}
            << 1;
        QTest::newRow("nothing recorded")
            << QStringList{} << "" << QStringList{"[self-check] summary: 0/0 passed", "  OK"} << 0;
    }

    void summary()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, verdicts);
        QFETCH(QStringList, lines);
        QFETCH(int, status);
        const QList<SelfCheck::Result> results = resultsOf(names, verdicts);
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
        // The download sources have files to group only where the home kept
        // the installer's origin.
        const bool origin = hasOrigin(home.path());
        const QRegularExpression result(QStringLiteral("^  \\[(PASS|FAIL|SKIP)\\] (\\S.*)$"));
        const QRegularExpression indented(QStringLiteral("^ {2,}\\S.*$"));
        QStringList records;
        qsizetype i = fixed.size();
        for (; i < lines.size() - (origin ? 2 : 3); ++i) {
            QVERIFY2(indented.match(lines[i]).hasMatch(), qPrintable(lines[i]));
            if (const QRegularExpressionMatch m = result.match(lines[i]); m.hasMatch()) {
                const QString name = m.captured(2).section(QStringLiteral(" \u2014 "), 0, 0);
                const bool skipped = !origin && name == QStringLiteral("download-sources");
                QVERIFY2(lines[i].startsWith(skipped ? QStringLiteral("  [SKIP] ") : QStringLiteral("  [PASS] ")),
                         qPrintable(lines.join('\n')));
                records << name;
            }
        }
        QCOMPARE(
            records,
            (QStringList{"text-index", "duplicates", "quick-search",
                         "intents (runtime; Shortcuts discovery needs the installed launcher files)",
                         "download-sources", "cleanup", "menubar-downloads", "player", "main window: every page"}));
        const int recorded = 2 + int(records.size());
        if (origin) {
            QCOMPARE(lines[i], QStringLiteral("[self-check] summary: %1/%1 passed").arg(recorded));
        } else {
            QCOMPARE(lines[i],
                     QStringLiteral("[self-check] summary: %1/%2 passed, 1 skipped").arg(recorded - 1).arg(recorded));
            QCOMPARE(lines[++i], QStringLiteral("  SKIPPED (nothing to check): download-sources"));
        }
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
                              "fake-broken", "fake-last", "fake-empty"}));
        QCOMPARE(results[0].ok, true);
        QCOMPARE(results[0].note, QStringLiteral("8/8"));
        QCOMPARE(results[1].ok, true);
        QCOMPARE(results[1].note, QString());
        QCOMPARE(results[3].ok, false);
        QCOMPARE(results[5].skipped, true);
        QCOMPARE(results[5].note, QStringLiteral("no fake files"));
        QCOMPARE(SelfCheck::summaryLines(results),
                 (QStringList{"[self-check] summary: 4/6 passed, 1 skipped", "  SKIPPED (nothing to check): fake-empty",
                              "  FAILED: fake-broken"}));
        QCOMPARE(SelfCheck::exitStatus(results), 1);

        QVERIFY(m_lines.contains(QStringLiteral("[Selvane self-check] source=directoryScan health=disabled")));
        QVERIFY(m_lines.contains(QStringLiteral(
            "  search 'installers older than 1 day' \u2192 1 hits; chips=[\"Installers\", \"Older than 1 day\"]")));
        // Each check's own lines come before its result line.
        const qsizetype own = m_lines.indexOf(QStringLiteral("  fake-broken: nothing works"));
        QVERIFY(own >= 0);
        QCOMPARE(m_lines.value(own + 1), QStringLiteral("  [FAIL] fake-broken"));
        QCOMPARE(m_lines.value(own - 1), QStringLiteral("  [PASS] fake-first"));
        QCOMPARE(m_lines.value(m_lines.size() - 2), QStringLiteral("  [PASS] fake-last"));
        QCOMPARE(m_lines.last(), QStringLiteral("  [SKIP] fake-empty \u2014 no fake files"));
        // Nothing ended the process.
        QVERIFY(!m_status);
    }

    // The Downloads are listed in a task of their own, apart from the load:
    // the run goes on to the records that read them only once they are.
    void theRunWaitsForTheDownloadsListing()
    {
        const std::unique_ptr<LibraryStore> library = StoreTestSupport::makeStore(*m_defaults);
        LibraryStore& store = *library;
        const QList<FileItem> downloads =
            DirectoryScanner::listFolderNow(m_home->filePath(QStringLiteral("Downloads")));
        QCOMPARE(downloads.size(), 2);
        StoreTestSupport::Gate gate;
        store.downloadsListing = [&gate, downloads] { return StoreTestSupport::listWhenOpened(&gate, downloads); };
        store.start();
        auto run = SelfCheck::runChecks(&store);
        // The library loads while the listing is held back, and the run,
        // which looks every 200 ms, does not go on without it.
        QTRY_VERIFY_WITH_TIMEOUT(store.revision() == 1 && !store.isLoading(), TestSupport::kDeadlineMs);
        QVERIFY2(!QTest::qWaitFor([this] { return !m_lines.isEmpty(); }, 1000), qPrintable(m_lines.join(u'\n')));
        emit gate.opened();
        const QList<SelfCheck::Result> results = QCoro::waitFor(std::move(run));
        QVERIFY(!results.isEmpty());
        QVERIFY2(m_lines.contains(QStringLiteral("  recents=%1 downloads=2").arg(store.recents().size())),
                 qPrintable(m_lines.join(u'\n')));
    }

    // The whole run as the application starts it: a failing check gives the
    // FAILED line and status 1.
    void aFailingCheckEndsTheRunWithStatusOne()
    {
        SelfCheck::run();
        QCOMPARE(m_lines.value(0), QStringLiteral("[self-check] starting"));
        QTRY_VERIFY_WITH_TIMEOUT(m_status.has_value(), 180000);
        QCOMPARE(*m_status, 1);
        QCOMPARE(m_lines.value(m_lines.size() - 3), QStringLiteral("[self-check] summary: 4/6 passed, 1 skipped"));
        QCOMPARE(m_lines.last(), QStringLiteral("  FAILED: fake-broken"));
        // The private store walked the home set up above.
        QVERIFY(m_lines.contains(QStringLiteral("  [PASS] library: all categories loaded \u2014 8/8")));
    }
};

QTEST_MAIN(tst_SelfCheck)
#include "tst_selfcheck.moc"
