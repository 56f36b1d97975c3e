// The built program on a home where one file that it or its toolkit reads as
// it starts or while its window is shown is hostile: a pipe nobody writes to,
// a file of 200 MB, a link to /dev/zero, a picture that decodes to 5600 x
// 5600 pixels. The window shows, and its thread keeps answering the window
// manager's pings, as in a start of a sound home made by the same test.
//
// The bounds (a window within 8 s plus three times the control's start, each
// ping answered within 5 s plus the control's start) are far above what a
// machine at load 30 takes: starts there came within 1.7 s, the control's at
// 1.2 s. A file read whole, or every symbol's picture decoded, on the window's
// thread takes from some 15 s to for ever. The kinds of each file run side by
// side, each on its own display, and each is watched for 6 s after its window
// shows, so that the whole test takes a couple of minutes, not ten.
#include "support/ProgramHome.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"
#include "ui/theme/Symbols.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

using TestSupport::Hostile;

Q_DECLARE_METATYPE(QList<Hostile>)

namespace {

const QString kTitle = QStringLiteral("Selvane");
// How long each window is watched once shown.
constexpr qint64 kWatchMs = 6000;

// One start of the program on its own home and display.
struct Start {
    TestSupport::ProgramHome home;
    TestSupport::XvfbServer display;
    QProcess process;
    QElapsedTimer clock;
    qint64 shownMs = -1;
    QString label;

    ~Start()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    void begin(const QString& binary)
    {
        QProcessEnvironment env = home.environment();
        display.showOn(env);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        clock.start();
        process.start(binary, {});
    }
};

} // namespace

class tst_HostileHome : public QObject {
    Q_OBJECT

    QString m_binary;
    qint64 m_controlMs = 0;

    // A window shows within this of the start.
    qint64 windowLimitMs() const { return 8000 + 3 * m_controlMs; }
    // A ping is answered within this.
    int pingLimitMs() const { return int(5000 + m_controlMs); }

    // Waits for the windows of `starts` (at most the limit), then pings each
    // for kWatchMs. Fails naming the start that did not show or answer.
    void watch(std::vector<std::unique_ptr<Start>>& starts)
    {
        QElapsedTimer waited;
        waited.start();
        for (bool all = false; !all && waited.elapsed() < windowLimitMs();) {
            all = true;
            for (auto& start : starts) {
                if (start->shownMs < 0 && start->display.showsWindow(kTitle))
                    start->shownMs = start->clock.elapsed();
                all = all && start->shownMs >= 0;
            }
            if (!all)
                QTest::qWait(100);
        }
        for (auto& start : starts)
            QVERIFY2(start->shownMs >= 0,
                     qPrintable(QStringLiteral("%1: no window within %2 s (the control's: %3 ms)")
                                    .arg(start->label)
                                    .arg(windowLimitMs() / 1000)
                                    .arg(m_controlMs)));
        QElapsedTimer watching;
        watching.start();
        do {
            for (auto& start : starts)
                QVERIFY2(start->display.windowAnswersPing(kTitle, pingLimitMs()),
                         qPrintable(QStringLiteral("%1: the window did not answer a ping within %2 s")
                                        .arg(start->label)
                                        .arg(pingLimitMs() / 1000)));
            QTest::qWait(250);
        } while (watching.elapsed() < kWatchMs);
        for (auto& start : starts)
            QVERIFY2(start->process.state() == QProcess::Running,
                     qPrintable(start->label + QStringLiteral(" ended: ") + start->process.readAll()));
        for (auto& start : starts)
            qInfo().noquote() << start->label << "window after" << start->shownMs << "ms on"
                              << start->display.display();
    }

private slots:
    void initTestCase()
    {
#ifdef UNDER_ASAN
        // Sixty starts of a sanitized program take minutes and prove nothing
        // the plain build's run does not: what is checked is that the window
        // keeps answering, and the readers of these files run under the
        // sanitizers in their own tests.
        QSKIP("the window's answers on a hostile home are checked in the plain build");
#endif
        m_binary = qEnvironmentVariable("SELVANE_BINARY");
        if (m_binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        if (!TestSupport::XvfbServer::isInstalled())
            QSKIP("Xvfb is not installed (scripts/setup installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("xwininfo is not installed");
        // The control: a sound home, started the same way.
        std::vector<std::unique_ptr<Start>> control;
        control.push_back(std::make_unique<Start>());
        QVERIFY(control.back()->home.isValid());
        SELVANE_REQUIRE_XVFB(control.back()->display);
        control.back()->label = QStringLiteral("the control");
        control.back()->begin(m_binary);
        m_controlMs = 60000;
        watch(control);
        m_controlMs = control.back()->shownMs;
    }

    void theWindowShowsAndAnswers_data()
    {
        QTest::addColumn<QString>("file"); // under the home folder
        QTest::addColumn<QList<Hostile>>("kinds");
        const QList<Hostile> files{Hostile::pipe, Hostile::large, Hostile::zero};
        const QList<Hostile> pictures = files + QList<Hostile>{Hostile::pngBomb};
        const char* const read[] = {
            // The user's folders.
            ".config/user-dirs.dirs",
            // The MIME database of the user's.
            ".local/share/mime/mime.cache",
            ".local/share/mime/globs2",
            ".local/share/mime/magic",
            ".local/share/mime/packages/user.xml",
            // Which application opens a type, and the applications.
            ".config/mimeapps.list",
            ".local/share/applications/mimeapps.list",
            ".local/share/applications/viewer.desktop",
            // The desktop's recently used files, and its bookmarks.
            ".local/share/recently-used.xbel",
            ".config/gtk-3.0/bookmarks",
            // The icon and cursor themes.
            ".local/share/icons/Adwaita/index.theme",
            ".local/share/icons/Adwaita/icon-theme.cache",
            ".icons/default/index.theme",
            ".icons/default/cursors/left_ptr",
            // The program's settings and its text index.
            ".config/selvane/defaults.json",
            ".local/share/Selvane/TextIndex/text-index.sqlite",
        };
        for (const char* file : read)
            QTest::newRow(file) << QString::fromLatin1(file) << files;
        // Pictures: every symbol's in the user's theme ("*" the theme's
        // name), a download's.
        QTest::newRow(".local/share/icons/Adwaita/scalable/all/*.png")
            << QStringLiteral(".local/share/icons/Adwaita/scalable/all/*.png") << pictures;
        QTest::newRow("Downloads/photo.png") << QStringLiteral("Downloads/photo.png") << pictures;
        // A cursor that decodes huge, and X resources naming a cursor theme
        // out of the cursor folders.
        QTest::newRow(".icons/default/cursors/left_ptr, decoding huge")
            << QStringLiteral(".icons/default/cursors/left_ptr") << QList<Hostile>{Hostile::cursorBomb};
        QTest::newRow(".Xdefaults") << QStringLiteral(".Xdefaults") << QList<Hostile>{Hostile::cursorThemeOfPipes};
    }
    void theWindowShowsAndAnswers()
    {
        QFETCH(QString, file);
        QFETCH(QList<Hostile>, kinds);
        std::vector<std::unique_ptr<Start>> starts;
        for (const Hostile kind : kinds) {
            auto start = std::make_unique<Start>();
            QVERIFY(start->home.isValid());
            SELVANE_REQUIRE_XVFB(start->display);
            if (file.contains(u'*')) {
                // The same file for every symbol's picture.
                QStringList names;
                for (const QString& symbol : Symbols::symbolNames())
                    if (const QString name = Symbols::themeName(symbol); !name.isEmpty() && !names.contains(name))
                        names.append(name);
                const QString first = start->home.filePath(QString(file).replace(u'*', names.first()));
                QVERIFY(TestSupport::makeHostile(first, kind));
                for (const QString& name : names.mid(1))
                    QVERIFY(
                        kind == Hostile::pipe
                            ? TestSupport::makeHostile(start->home.filePath(QString(file).replace(u'*', name)), kind)
                            : QFile::link(first, start->home.filePath(QString(file).replace(u'*', name))));
            } else {
                QVERIFY(TestSupport::makeHostile(start->home.filePath(file), kind));
            }
            start->label = file + QStringLiteral(" as ") + TestSupport::hostileName(kind);
            starts.push_back(std::move(start));
        }
        for (auto& start : starts)
            start->begin(m_binary);
        watch(starts);
    }
};

QTEST_MAIN(tst_HostileHome)
#include "tst_hostilehome.moc"
