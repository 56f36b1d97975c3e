// Icon themes whose files Qt's icon loader would block on or fill the memory
// with: a pipe as a theme's index.theme or icon-theme.cache, an index of
// 60 MB. Their folder is left out of Qt's theme folders and the cursor
// libraries' (which read a cursor theme's index.theme as blocking), with one
// line in the log; the built program shows its window and ends its
// self-check with such a theme in the user's icons folders.
#include "platform/quicklook/IconThemeFolders.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

enum class Damage { fifoIndex, fifoCache, largeIndex, largeCache, linkToFifo, none };
enum class Run { selfCheck, window };

// An index.theme with a folder section (Qt reads every one of them) every
// few lines, to `bytes`.
bool writeLargeIndex(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("[Icon Theme]\nName=Large\nDirectories=") <= 0)
        return false;
    qint64 written = 0;
    for (int i = 0; written < bytes; ++i) {
        const QByteArray section = QByteArray("\n[folder") + QByteArray::number(i) + "]\nSize=16\nType=Threshold\n";
        if (f.write(section) != section.size())
            return false;
        written += section.size();
    }
    return true;
}

// A pipe with nobody writing: opening it to read waits for ever. Its times
// are set a minute ahead, so that a reader that takes a cache only when it
// is newer than its folder does take it.
bool makeFifo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    timeval later[2];
    ::gettimeofday(&later[0], nullptr);
    later[0].tv_sec += 60;
    later[1] = later[0];
    return QDir().mkpath(QFileInfo(path).absolutePath()) && ::mkfifo(name.constData(), 0600) == 0
        && ::utimes(name.constData(), later) == 0;
}

// Makes a theme in the folder `theme` with the damage of `kind`; `file` is
// the file damaged.
bool makeTheme(const QString& theme, Damage kind, QString* file = nullptr)
{
    const QString index = theme + QStringLiteral("/index.theme");
    const QString cache = theme + QStringLiteral("/icon-theme.cache");
    TestSupport::writeFile(theme + QStringLiteral("/16x16/apps/sample.png"), "png");
    if (kind != Damage::fifoIndex && kind != Damage::largeIndex && kind != Damage::linkToFifo)
        TestSupport::writeFile(index,
                               "[Icon Theme]\nName=Adwaita\nDirectories=16x16/apps\n\n"
                               "[16x16/apps]\nSize=16\nType=Fixed\n");
    if (file)
        *file = kind == Damage::fifoCache || kind == Damage::largeCache ? cache : index;
    switch (kind) {
    case Damage::fifoIndex: return makeFifo(index);
    case Damage::fifoCache: return makeFifo(cache);
    case Damage::largeIndex: return writeLargeIndex(index, 60 * 1024 * 1024);
    case Damage::largeCache: return !TestSupport::writeFile(cache).isEmpty() && QFile::resize(cache, 60 * 1024 * 1024);
    case Damage::linkToFifo:
        return makeFifo(theme + QStringLiteral("/pipe")) && QFile::link(theme + QStringLiteral("/pipe"), index);
    case Damage::none:
        // Not a cache Qt takes: it looks in the theme's folders.
        return !TestSupport::writeFile(cache, QByteArray(4096, '\0')).isEmpty();
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(Run)

class tst_IconThemeSafety : public QObject {
    Q_OBJECT

private slots:
    void aThemeFileQtWouldBlockOnLeavesItsFolderOut_data()
    {
        QTest::addColumn<Damage>("kind");
        QTest::addColumn<OutsideFile::Status>("status");
        QTest::newRow("pipe as index.theme") << Damage::fifoIndex << OutsideFile::Status::NotRegular;
        QTest::newRow("pipe as icon-theme.cache") << Damage::fifoCache << OutsideFile::Status::NotRegular;
        QTest::newRow("60 MB index.theme") << Damage::largeIndex << OutsideFile::Status::TooLarge;
        QTest::newRow("60 MB icon-theme.cache") << Damage::largeCache << OutsideFile::Status::TooLarge;
        QTest::newRow("index.theme a link to a pipe") << Damage::linkToFifo << OutsideFile::Status::NotRegular;
    }
    void aThemeFileQtWouldBlockOnLeavesItsFolderOut()
    {
        QFETCH(Damage, kind);
        QFETCH(OutsideFile::Status, status);
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("bad/icons"));
        const QString good = dir.filePath(QStringLiteral("good/icons"));
        // The damaged theme among sound ones, and a file beside them.
        QString file;
        QVERIFY(makeTheme(bad + QStringLiteral("/hicolor"), Damage::none));
        QVERIFY(makeTheme(bad + QStringLiteral("/Adwaita"), kind, &file));
        QVERIFY(makeTheme(bad + QStringLiteral("/Zeta"), Damage::none));
        TestSupport::writeFile(bad + QStringLiteral("/README"), "text");
        QVERIFY(makeTheme(good + QStringLiteral("/Adwaita"), Damage::none));

        const std::optional<IconThemeFolders::Refusal> refusal = IconThemeFolders::refusalIn(bad);
        QVERIFY(refusal);
        QCOMPARE(refusal->file, file);
        QCOMPARE(refusal->status, status);
        QVERIFY(!IconThemeFolders::refusalIn(good));

        const IconThemeFolders::Sorted sorted =
            IconThemeFolders::sort({good, bad, QStringLiteral(":/icons")}, std::chrono::minutes(5));
        QCOMPARE(sorted.kept, QStringList({good, QStringLiteral(":/icons")}));
        QCOMPARE(sorted.leftOut, QStringList({bad}));
        QCOMPARE(sorted.reasons.size(), 1);
        QVERIFY2(sorted.reasons.first().contains(file), qPrintable(sorted.reasons.first()));
    }

    void soundOrMissingFoldersAreKept()
    {
        QTemporaryDir dir;
        const QString sound = dir.filePath(QStringLiteral("sound"));
        QVERIFY(makeTheme(sound + QStringLiteral("/Adwaita"), Damage::none));
        // A theme without index or cache, and one whose index cannot be read
        // (Qt cannot open it either).
        QDir().mkpath(sound + QStringLiteral("/bare"));
        const QString locked = TestSupport::writeFile(sound + QStringLiteral("/locked/index.theme"), "[Icon Theme]\n");
        QFile::setPermissions(locked, QFileDevice::Permissions());
        const QString missing = dir.filePath(QStringLiteral("missing"));
        const IconThemeFolders::Sorted sorted = IconThemeFolders::sort({sound, missing}, std::chrono::minutes(5));
        QCOMPARE(sorted.kept, QStringList({sound, missing}));
        QVERIFY(sorted.leftOut.isEmpty());
    }

    // The application's start: Qt is given the user's and the XDG data
    // folders' icons, without the one with a pipe for an index.
    void qtIsGivenTheSoundFoldersOnly()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        const QString user = home.filePath(QStringLiteral(".local/share/icons"));
        const QString shared = home.filePath(QStringLiteral("share/icons"));
        const QString cursors = home.filePath(QStringLiteral(".icons"));
        QVERIFY(makeTheme(user + QStringLiteral("/Adwaita"), Damage::fifoIndex));
        QVERIFY(makeTheme(shared + QStringLiteral("/Adwaita"), Damage::none));
        QVERIFY(makeTheme(cursors + QStringLiteral("/default"), Damage::fifoIndex));
        const TestSupport::ScopedVariable cursorPath("XCURSOR_PATH", QByteArray());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Icons: the icon-theme folder .*")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Icons: the icon-theme folder .*")));
        IconThemeFolders::useSoundFolders();
        // The cursor libraries are told the sound folders of their own.
        const QStringList cursorFolders = QFile::decodeName(qgetenv("XCURSOR_PATH")).split(u':');
        QVERIFY2(!cursorFolders.contains(cursors) && !cursorFolders.contains(user),
                 qPrintable(cursorFolders.join(u' ')));
        QVERIFY2(cursorFolders.contains(QStringLiteral("/usr/share/icons")), qPrintable(cursorFolders.join(u' ')));
        const QStringList paths = QIcon::themeSearchPaths();
        QVERIFY2(!paths.contains(user), qPrintable(paths.join(u' ')));
        QVERIFY2(paths.contains(shared), qPrintable(paths.join(u' ')));
        QVERIFY(!QIcon::fallbackSearchPaths().contains(user));
        // Qt reads the theme it is given now, and finds its picture.
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        QVERIFY(QIcon::hasThemeIcon(QStringLiteral("sample")));
    }

    // The built program, with the damage in the user's own icons folder.
    void theProgramStartsWithADamagedTheme_data()
    {
        QTest::addColumn<Damage>("kind");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<Run>("run");
        QTest::addColumn<QString>("folder");
        const QString icons = QStringLiteral(".local/share/icons/");
        const std::pair<Damage, const char*> kinds[] = {
            {Damage::fifoIndex, "pipe as index.theme"},
            {Damage::fifoCache, "pipe as icon-theme.cache"},
            {Damage::largeIndex, "60 MB index.theme"},
            {Damage::none, "sound theme"},
        };
        for (const auto& [kind, name] : kinds) {
            QTest::addRow("self-check, %s", name) << kind << QStringLiteral("Adwaita") << Run::selfCheck << icons;
            QTest::addRow("window, %s", name) << kind << QStringLiteral("Adwaita") << Run::window << icons;
        }
        // The theme every theme inherits, read for the window's own icon.
        QTest::newRow("window, pipe as hicolor's index.theme")
            << Damage::fifoIndex << QStringLiteral("hicolor") << Run::window << icons;
        // The cursor library reads the cursor theme ("default" unless the
        // desktop names one) and the themes it inherits from ~/.icons as the
        // window is first shown.
        for (const char* theme : {"default", "Adwaita"})
            QTest::addRow("window, pipe as ~/.icons/%s/index.theme", theme)
                << Damage::fifoIndex << QString::fromLatin1(theme) << Run::window << QStringLiteral(".icons/");
    }
    void theProgramStartsWithADamagedTheme()
    {
        QFETCH(Damage, kind);
        QFETCH(QString, theme);
        QFETCH(Run, run);
        QFETCH(QString, folder);
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");

        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/notes.txt")), "notes\n");
        QString file;
        QVERIFY(makeTheme(home.filePath(folder + theme), kind, &file));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XCURSOR_PATH"));
        // No session bus: the run is about the icons.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        std::unique_ptr<TestSupport::XvfbServer> display;
        if (run == Run::window) {
            display = std::make_unique<TestSupport::XvfbServer>();
            SELVANE_REQUIRE_XVFB(*display);
            if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
                QSKIP("xwininfo is not installed");
            display->showOn(env);
        }

        QProcess process;
        process.setProcessEnvironment(env);
        process.start(binary, run == Run::selfCheck ? QStringList{QStringLiteral("--self-check")} : QStringList{});
        QVERIFY(process.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });
        // Far above what a start or the self-check takes on a loaded machine
        // (seconds); a run stuck on the theme never gets there.
        constexpr int kLimitMs = 120000;
        const auto within = [](const std::function<bool()>& done) {
            const QDeadlineTimer deadline(kLimitMs);
            while (!done() && !deadline.hasExpired())
                QTest::qWait(200);
            return done();
        };
        if (run == Run::window) {
            QVERIFY2(within([&] { return display->showsWindow(QStringLiteral("Selvane")); }),
                     "no window within two minutes");
            QCOMPARE(process.state(), QProcess::Running);
            process.terminate();
            QVERIFY(process.waitForFinished(kLimitMs));
        } else {
            QVERIFY2(within([&] { return process.state() == QProcess::NotRunning; }),
                     "the self-check did not end within two minutes");
        }
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        if (run == Run::selfCheck) {
            QVERIFY2(process.exitStatus() == QProcess::NormalExit, err.constData());
            QVERIFY2(out.contains("[self-check] summary:"), out.constData());
        }
        const QByteArray line = "Icons: the icon-theme folder ";
        if (kind == Damage::none) {
            QVERIFY2(!err.contains(line), err.constData());
        } else {
            QCOMPARE(err.count(line), 1);
            QVERIFY2(err.contains(QFile::encodeName(file)), err.constData());
        }
    }
};

QTEST_MAIN(tst_IconThemeSafety)
#include "tst_iconthemesafety.moc"
