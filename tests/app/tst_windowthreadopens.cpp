// Every file and folder under the user's home and XDG folders that the built
// program's window thread opens, reads or lists as it starts and while its
// window is shown, in a home that holds each file the program or its toolkit
// reads. The window's thread may open a file without waiting (the checked
// reader opens every outside file so, to look at what it is) and a folder,
// but reads none and lists none: on a slow disk or a network folder each of
// those waits however the file was opened. What it must do anyway is on the
// short list below, each entry saying why it is safe. The toolkit's own files
// that cannot be avoided (fontconfig's configuration and caches, the X
// library's resource files) are named in the platform notes and left out. The
// program runs under strace, and the window thread is the one whose id is the
// process's.
#include "support/ImageFixtures.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

#include <sys/xattr.h>

namespace {

struct Allowed {
    const char* pattern; // under the home folder
    const char* why;
};

// Opened blocking, or read, on the window's thread, and why that is safe.
constexpr Allowed kAllowed[] = {
    {"^runtime/selvane-thumbnails/[^/]+/run-[^/]+/[^/]+/(index\\.theme|cursors/[^/]+)$",
     "the cursor library's theme files, opened blocking as the first window is shown and as a cursor is first "
     "used: the program's own copies in its scratch folder, each checked as a cursor file before it was copied"},
    {"^\\.config/selvane/defaults\\.json$",
     "the program's own settings, read through the checked reader (a regular file of at most 256 KiB): as the "
     "program starts, and when another process rewrites them"},
    {"^\\.local/share/mime/packages$",
     "Qt's MIME database lists the user's own type definitions, a folder of a few files, to see whether they "
     "changed, at most once every 5 s, on whichever thread asks it for a type by name"},
};

// The toolkit's own, which the program cannot avoid (named in the platform
// notes): fontconfig's configuration and caches, the X library's resources.
const QRegularExpression kToolkit(QStringLiteral("^(\\.fontconfig/|\\.cache/fontconfig/|\\.config/fontconfig/"
                                                 "|\\.fonts\\.conf|\\.fonts/|\\.local/share/fonts/|\\.Xdefaults)"));

// A browser's desktop entry whose icon's name has 300 dash-separated parts,
// a user's copy of hicolor declaring 3,999 folders (each there), and a
// download from that browser: each name tried once in each folder is over two
// million checks.
bool fillHostileIcons(const TestSupport::ProgramHome& home)
{
    QByteArray index = "[Icon Theme]\nName=Hicolor\n";
    const QString theme = home.filePath(QStringLiteral(".local/share/icons/hicolor"));
    for (int i = 0; i < 3999; ++i) {
        const QByteArray folder = "f" + QByteArray::number(i);
        index += "\n[" + folder + "]\nSize=48\nType=Fixed\n";
        if (!QDir().mkpath(theme + u'/' + QLatin1String(folder)))
            return false;
    }
    QByteArray icon = "browser";
    for (int i = 1; i < 300; ++i)
        icon += "-part";
    const QString download = home.filePath(QStringLiteral("Downloads/setup.bin"));
    if (TestSupport::writeFile(theme + QStringLiteral("/index.theme"), index).isEmpty()
        || TestSupport::writeFile(home.filePath(QStringLiteral(".local/share/applications/chromium.desktop")),
                                  "[Desktop Entry]\nType=Application\nName=Chromium\nExec=true\nIcon=" + icon + "\n")
               .isEmpty()
        || TestSupport::writeFile(download, "binary\n").isEmpty())
        return false;
    // Where the file system keeps no user attributes, the download has no
    // browser: the look-ups as the program starts are counted all the same.
    ::setxattr(QFile::encodeName(download).constData(), "user.xdg.publisher", "Chromium", 8, 0);
    return true;
}

// How many times the window's thread may look at (stat, access) a file of
// the user's icon themes or applications while the program starts and shows
// its window: a look-up there walks thousands of folders on a hostile home.
constexpr int kMaxThemeLooks = 20;
const QRegularExpression kThemeOrApplication(QStringLiteral("^\\.local/share/(icons|applications)/"));

// A home that holds a sound copy of each file the program or its toolkit
// reads, so that each open shows.
bool fillHome(const TestSupport::ProgramHome& home)
{
    const auto write = [&](const char* relative, const QByteArray& bytes) {
        return !TestSupport::writeFile(home.filePath(QLatin1String(relative)), bytes).isEmpty();
    };
    QFile cursor(QStringLiteral("/usr/share/icons/Adwaita/cursors/left_ptr"));
    const QByteArray arrow = cursor.open(QIODevice::ReadOnly) ? cursor.readAll() : QByteArray("Xcur");
    const QByteArray uri = QUrl::fromLocalFile(home.filePath(QStringLiteral("Downloads/notes.txt"))).toEncoded();
    return write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n")
        && write(".config/mimeapps.list", "[Default Applications]\ntext/plain=viewer.desktop\n")
        && write(".local/share/applications/mimeapps.list", "[Added Associations]\ntext/plain=viewer.desktop;\n")
        && write(".local/share/applications/viewer.desktop",
                 "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=text/plain;\n")
        && write(".local/share/mime/packages/user.xml",
                 "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
                 "<mime-type type=\"text/x-notes\"><glob pattern=\"*.notes\"/></mime-type></mime-info>\n")
        && write(".local/share/mime/globs2", "50:text/x-notes:*.notes\n")
        && write(".local/share/recently-used.xbel",
                 "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"><bookmark href=\"" + uri
                     + "\" added=\"2026-01-01T00:00:00Z\" modified=\"2026-01-01T00:00:00Z\" "
                       "visited=\"2026-01-01T00:00:00Z\"/></xbel>\n")
        && write(".config/gtk-3.0/bookmarks", "file:///tmp Temporary\n")
        && write(".icons/default/index.theme", "[Icon Theme]\nInherits=Adwaita\n")
        && write(".icons/default/cursors/left_ptr", arrow)
        && write(".local/share/icons/Adwaita/scalable/all/user-home-symbolic.png", TestSupport::pngOfZeros(16, 16))
        && write("Downloads/photo.png", TestSupport::pngOfZeros(64, 64)) && fillHostileIcons(home);
}

// What the window's thread did with a path under the home folder.
enum class Use { open, read, list, look };

struct Call {
    Use use;
    QString path;
    QString flags; // of an open
};

// The opens, reads and listings of the thread `tid` in strace's log (-f -y),
// paths made absolute.
QList<Call> callsOf(const QByteArray& log, const QByteArray& tid)
{
    // 123  openat(AT_FDCWD</cwd>, "name", O_RDONLY|O_CLOEXEC) = 3</...>
    static const QRegularExpression opened(QStringLiteral(
        "^(\\d+)\\s+(?:open|openat|openat2|creat)\\((?:(?:AT_FDCWD|\\d+)<([^>]*)>, )?\"([^\"]*)\"(?:, ([A-Z_|]+))?"));
    // 123  read(3</path>, ...   or   getdents64(3</folder>, ...
    static const QRegularExpression used(
        QStringLiteral("^(\\d+)\\s+(read|pread64|readv|preadv|preadv2|getdents64)\\(\\d+<([^>]*)>"));
    // 123  statx(AT_FDCWD</cwd>, "name", ...   or   access("name", R_OK)
    static const QRegularExpression looked(
        QStringLiteral("^(\\d+)\\s+(?:statx|newfstatat|stat|lstat|access|faccessat|faccessat2|readlink)\\("
                       "(?:(?:AT_FDCWD|\\d+)(?:<([^>]*)>)?, )?\"([^\"]+)\""));
    QList<Call> calls;
    for (const QByteArray& raw : log.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const QRegularExpressionMatch m = looked.match(line); m.hasMatch()) {
            if (m.captured(1).toUtf8() == tid) {
                QString path = m.captured(3);
                if (!path.startsWith(u'/'))
                    path = m.captured(2) + u'/' + path;
                calls.append({Use::look, QDir::cleanPath(path), QString()});
            }
            continue;
        }
        if (const QRegularExpressionMatch m = used.match(line); m.hasMatch()) {
            if (m.captured(1).toUtf8() == tid)
                calls.append({m.captured(2) == QLatin1String("getdents64") ? Use::list : Use::read,
                              QDir::cleanPath(m.captured(3)), QString()});
            continue;
        }
        const QRegularExpressionMatch m = opened.match(line);
        if (!m.hasMatch() || m.captured(1).toUtf8() != tid)
            continue;
        QString path = m.captured(3);
        if (!path.startsWith(u'/'))
            path = m.captured(2) + u'/' + path;
        calls.append({Use::open, QDir::cleanPath(path), m.captured(4)});
    }
    return calls;
}

} // namespace

class tst_WindowThreadOpens : public QObject {
    Q_OBJECT

private slots:
    void onlyCheckedOrListedOpens_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("start") << QStringList();
        QTest::newRow("a search shown") << QStringList{QStringLiteral("search"), QStringLiteral("notes")};
    }
    void onlyCheckedOrListedOpens()
    {
        QFETCH(QStringList, arguments);
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed (scripts/setup installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("xwininfo is not installed");
        TestSupport::ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(fillHome(home));
        TestSupport::XvfbServer display;
        SELVANE_REQUIRE_XVFB(display);
        QProcessEnvironment env = home.environment();
        display.showOn(env);
        const QString logFile = home.filePath(QStringLiteral("strace.log"));

        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(
            strace,
            QStringList{QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-e"),
                        QStringLiteral("trace=open,openat,openat2,creat,read,pread64,readv,preadv,preadv2,getdents64,"
                                       "statx,newfstatat,stat,lstat,access,faccessat,faccessat2,readlink"),
                        QStringLiteral("-o"), logFile, QStringLiteral("--"), binary}
                + arguments);
        QVERIFY(process.waitForStarted());
        const qint64 tracerPid = process.processId();
        QVERIFY(tracerPid > 0);
        const auto stop = qScopeGuard([&] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });
        // Far above a start under strace on a loaded machine.
        const QDeadlineTimer deadline(120000);
        while (!display.showsWindow(QStringLiteral("Selvane")) && !deadline.hasExpired())
            QTest::qWait(200);
        QVERIFY2(display.showsWindow(QStringLiteral("Selvane")), "no window within two minutes");
        // Shown a while: the library loads, the listing and its icons come.
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 6000) {
            QVERIFY(display.windowAnswersPing(QStringLiteral("Selvane"), 60000));
            QTest::qWait(500);
        }
        // The program (the first process traced) ends; strace with it.
        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray first = log.readLine();
        const QByteArray tid = first.left(first.indexOf(' '));
        QVERIFY2(tid.toLongLong() > 0, first.constData());
        ::kill(pid_t(tid.toLongLong()), SIGTERM);
        for (const QDeadlineTimer gone(20000);
             QFile::exists(QStringLiteral("/proc/%1").arg(QString::fromLatin1(tid))) && !gone.hasExpired();)
            QTest::qWait(100);
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(1000)) {
            // strace waits for every process it traces: what the program
            // started and left running (a bus daemon started for it) ends.
            // Only processes this strace traces: the pid kept from its start,
            // never the 0 of a process already gone, which every untraced
            // process shows as its tracer.
            const QByteArray tracer = "TracerPid:\t" + QByteArray::number(tracerPid) + '\n';
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile status(QStringLiteral("/proc/%1/status").arg(entry));
                if (entry.toLongLong() > 0 && status.open(QIODevice::ReadOnly) && status.readAll().contains(tracer))
                    ::kill(pid_t(entry.toLongLong()), SIGKILL);
            }
            QVERIFY(process.waitForFinished(60000));
        }
        log.seek(0);
        const QList<Call> calls = callsOf(log.readAll(), tid);
        QVERIFY(!calls.isEmpty());

        const QString root = home.path() + u'/';
        QStringList unexplained;
        QStringList themeLooks;
        int looks = 0;
        for (const Call& call : calls) {
            if (!call.path.startsWith(root) || call.path == logFile)
                continue;
            const QString relative = call.path.mid(root.size());
            // A look at a file does not read it; it is counted where a
            // look-up would make thousands.
            if (call.use == Use::look) {
                ++looks;
                if (kThemeOrApplication.match(relative).hasMatch())
                    themeLooks.append(relative);
                continue;
            }
            if (kToolkit.match(relative).hasMatch())
                continue;
            // An open that does not wait, to look at what it opened: a pipe
            // or a device opened so does not wait for a writer, and a file is
            // not read by being opened.
            QString what;
            QString why;
            switch (call.use) {
            case Use::open:
                what = QStringLiteral("opened ") + call.flags;
                if (call.flags.contains(QLatin1String("O_NONBLOCK")))
                    why = QStringLiteral("opened without waiting");
                break;
            case Use::read: what = QStringLiteral("read"); break;
            case Use::list: what = QStringLiteral("listed"); break;
            case Use::look: break;
            }
            for (const Allowed& allowed : kAllowed)
                if (why.isEmpty() && QRegularExpression(QLatin1String(allowed.pattern)).match(relative).hasMatch())
                    why = QLatin1String(allowed.why);
            qInfo().noquote() << relative << what << "-" << (why.isEmpty() ? QStringLiteral("NOT SAFE") : why);
            if (why.isEmpty() && !unexplained.contains(relative + u' ' + what))
                unexplained.append(relative + u' ' + what);
        }
        QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join(u'\n')));
        qInfo() << "the window's thread looked at" << looks << "files of the home," << themeLooks.size()
                << "of them in the icon themes and applications";
        QVERIFY2(themeLooks.size() <= kMaxThemeLooks,
                 qPrintable(QStringLiteral("%1 looks, the first: %2")
                                .arg(themeLooks.size())
                                .arg(themeLooks.mid(0, 10).join(u'\n'))));
    }
};

QTEST_MAIN(tst_WindowThreadOpens)
#include "tst_windowthreadopens.moc"
