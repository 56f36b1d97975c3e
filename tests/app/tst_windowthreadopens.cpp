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
// process's. Then, on a home made to make a look-up there walk thousands of
// folders, a user's actions in the window (keys and the pointer through the X
// server, as a user's come): the window thread's calls on files of the home
// made during each action are counted, against a small bound.
#include "support/ImageFixtures.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <sys/xattr.h>
#include <xcb/xcb.h>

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

// What the window's thread did with a path.
enum class Use { open, read, list, look };

struct Call {
    qint64 atUs; // when, in microseconds since the epoch
    Use use;
    QString path;
    QString flags; // of an open
};

QString describe(Use use)
{
    switch (use) {
    case Use::open: return QStringLiteral("opened");
    case Use::read: return QStringLiteral("read");
    case Use::list: return QStringLiteral("listed");
    case Use::look: return QStringLiteral("looked at");
    }
    return {};
}

// The opens, reads, listings and looks of the thread `tid` in strace's log
// (-f -y -ttt) made from `fromUs` to `toUs` (microseconds since the epoch),
// paths made absolute. Only that thread's lines are parsed: the log of a
// window's thread stuck in a look-up holds millions.
QList<Call> callsOf(const QByteArray& log, const QByteArray& tid, qint64 fromUs = 0,
                    qint64 toUs = std::numeric_limits<qint64>::max())
{
    // 123  1700000000.123456 openat(AT_FDCWD</cwd>, "name", O_RDONLY|O_CLOEXEC) = 3</...>
    static const QString prefix = QStringLiteral("^\\d+\\s+(\\d+)\\.(\\d{6})\\s+");
    static const QRegularExpression opened(prefix
                                           + QStringLiteral("(?:open|openat|openat2|creat)\\((?:(?:AT_FDCWD|\\d+)<(["
                                                            "^>]*)>, )?\"([^\"]*)\"(?:, ([A-Z_|]+))?"));
    // 123  1700000000.123456 read(3</path>, ...   or   getdents64(3</folder>, ...
    static const QRegularExpression used(
        prefix + QStringLiteral("(read|pread64|readv|preadv|preadv2|getdents64)\\(\\d+<([^>]*)>"));
    // 123  1700000000.123456 statx(AT_FDCWD</cwd>, "name", ...   or   access("name", R_OK)
    static const QRegularExpression looked(
        prefix
        + QStringLiteral("(?:statx|newfstatat|stat|lstat|access|faccessat|faccessat2|readlink)\\("
                         "(?:(?:AT_FDCWD|\\d+)(?:<([^>]*)>)?, )?\"([^\"]+)\""));
    const auto absolute = [](const QRegularExpressionMatch& m, int folder, int name) {
        const QString path = m.captured(name);
        return QDir::cleanPath(path.startsWith(u'/') ? path : m.captured(folder) + u'/' + path);
    };
    const auto at = [](const QRegularExpressionMatch& m) {
        return m.captured(1).toLongLong() * 1000000 + m.captured(2).toLongLong();
    };
    const QByteArray ofThread = tid + ' ';
    QList<Call> calls;
    for (qsizetype start = 0; start < log.size();) {
        qsizetype end = log.indexOf('\n', start);
        if (end < 0)
            end = log.size();
        const QByteArrayView raw(log.constData() + start, end - start);
        start = end + 1;
        if (!raw.startsWith(ofThread))
            continue;
        const QString line = QString::fromUtf8(raw);
        Call call{};
        if (const QRegularExpressionMatch m = looked.match(line); m.hasMatch())
            call = {at(m), Use::look, absolute(m, 3, 4), QString()};
        else if (const QRegularExpressionMatch u = used.match(line); u.hasMatch())
            call = {at(u), u.captured(3) == QLatin1String("getdents64") ? Use::list : Use::read,
                    QDir::cleanPath(u.captured(4)), QString()};
        else if (const QRegularExpressionMatch o = opened.match(line); o.hasMatch())
            call = {at(o), Use::open, absolute(o, 3, 4), o.captured(5)};
        if (!call.path.isEmpty() && call.atUs >= fromUs && call.atUs <= toUs)
            calls.append(call);
    }
    return calls;
}

// Now, in microseconds since the epoch: the clock strace stamps each call
// with (-ttt).
qint64 nowUs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The built program under strace (-f -y -ttt), its calls on files logged.
class TracedProgram {
public:
    explicit TracedProgram(QString logFile) : m_logFile(std::move(logFile)) {}
    ~TracedProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    TracedProgram(const TracedProgram&) = delete;
    TracedProgram& operator=(const TracedProgram&) = delete;

    bool start(const QString& strace, const QString& binary, const QStringList& arguments,
               const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(strace,
                        QStringList{QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-ttt"),
                                    QStringLiteral("-qq"), QStringLiteral("-e"),
                                    QStringLiteral("trace=open,openat,openat2,creat,read,pread64,readv,preadv,preadv2,"
                                                   "getdents64,statx,newfstatat,stat,lstat,access,faccessat,"
                                                   "faccessat2,readlink"),
                                    QStringLiteral("-o"), m_logFile, QStringLiteral("--"), binary}
                            + arguments);
        if (!m_process.waitForStarted())
            return false;
        m_tracerPid = m_process.processId();
        return m_tracerPid > 0;
    }
    const QString& logFile() const { return m_logFile; }
    // The log so far (strace writes each call as it is made).
    QByteArray log() const
    {
        QFile file(m_logFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The program's id, which its window's thread has too: the first process
    // traced, named first in the log.
    QByteArray programId() const
    {
        const QByteArray log = this->log();
        return log.left(log.indexOf(' '));
    }
    // Ends the program and strace with it; false when either stays.
    bool end()
    {
        const QByteArray tid = programId();
        if (tid.toLongLong() <= 0)
            return false;
        ::kill(pid_t(tid.toLongLong()), SIGTERM);
        for (const QDeadlineTimer gone(20000);
             QFile::exists(QStringLiteral("/proc/%1").arg(QString::fromLatin1(tid))) && !gone.hasExpired();)
            QTest::qWait(100);
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(1000)) {
            // strace waits for every process it traces: what the program
            // started and left running (a bus daemon started for it) ends.
            // Only processes this strace traces: the pid kept from its start,
            // never the 0 of a process already gone, which every untraced
            // process shows as its tracer.
            const QByteArray tracer = "TracerPid:\t" + QByteArray::number(m_tracerPid) + '\n';
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile status(QStringLiteral("/proc/%1/status").arg(entry));
                if (entry.toLongLong() > 0 && status.open(QIODevice::ReadOnly) && status.readAll().contains(tracer))
                    ::kill(pid_t(entry.toLongLong()), SIGKILL);
            }
            return m_process.waitForFinished(60000);
        }
        return true;
    }

private:
    QString m_logFile;
    QProcess m_process;
    qint64 m_tracerPid = 0;
};

// Runs xdotool on `display` with `arguments`; whether it did what it was asked.
bool xdotool(const QByteArray& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(TestSupport::kDeadlineMs) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0;
}

// Whether a drag is under way on `display`: X's drag-and-drop selection has an
// owner, which Qt's drag takes as it starts.
bool dragSelectionOwned(const QByteArray& display)
{
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return false;
    constexpr char name[] = "XdndSelection";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

// What a user does in the window while its thread's calls are counted.
enum class Action {
    // Downloads shown with the inspector, then the hostile download selected
    // (by the keys): the inspector makes its "via" chip, which looks up the
    // browser's icon.
    selectDownload,
    // A press on the download's tile, the pointer moved over the window with
    // the button down, and let go.
    drag,
};

// How many calls on files of the home the window's thread may make during one
// action: a look-up there walks thousands of folders on a hostile home.
constexpr int kMaxCallsPerAction = 20;

// Where the first tile of the page's grid is, in the window as it first opens
// (1180 x 760): right of the sidebar, under the page's header.
constexpr QPoint kFirstTile(345, 210);
// The pointer's way with the button down, from the tile: over the page, the
// sidebar and back, a few pixels first so that the drag starts.
constexpr QPoint kDragWay[] = {{360, 222}, {420, 300}, {560, 420}, {700, 560}, {400, 640},
                               {150, 420}, {110, 180}, {300, 250}, {380, 260}};

} // namespace

Q_DECLARE_METATYPE(Action)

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

        TracedProgram program(home.filePath(QStringLiteral("strace.log")));
        QVERIFY(program.start(strace, binary, arguments, env));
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
        const QByteArray tid = program.programId();
        QVERIFY2(tid.toLongLong() > 0, program.log().left(200).constData());
        QVERIFY(program.end());
        const QList<Call> calls = callsOf(program.log(), tid);
        QVERIFY(!calls.isEmpty());

        const QString root = home.path() + u'/';
        QStringList unexplained;
        QStringList themeLooks;
        int looks = 0;
        for (const Call& call : calls) {
            if (!call.path.startsWith(root) || call.path == program.logFile())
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
            QString what = describe(call.use);
            QString why;
            if (call.use == Use::open) {
                what += u' ' + call.flags;
                if (call.flags.contains(QLatin1String("O_NONBLOCK")))
                    why = QStringLiteral("opened without waiting");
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

    // The window's thread's calls on files of the home (looks, opens, reads,
    // listings; the toolkit's own left out) while a user acts in the window
    // of a hostile home: from the first key or press of the action until the
    // window answers once what the action shows has come.
    void fewCallsPerAction_data()
    {
        QTest::addColumn<Action>("action");
        QTest::newRow("a download selected with the inspector open") << Action::selectDownload;
        QTest::newRow("a drag") << Action::drag;
    }
    void fewCallsPerAction()
    {
        QFETCH(Action, action);
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed (scripts/setup installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed (scripts/setup installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("xwininfo is not installed");
        TestSupport::ProgramHome home;
        QVERIFY(home.isValid());
        QVERIFY(fillHome(home));
        // The hostile download alone in Downloads: the page's first tile,
        // and the one the keys select.
        const QString download = home.filePath(QStringLiteral("Downloads/setup.bin"));
        for (const QString& other : QDir(home.filePath(QStringLiteral("Downloads"))).entryList(QDir::Files))
            if (other != QLatin1String("setup.bin"))
                QVERIFY(QFile::remove(home.filePath(QStringLiteral("Downloads/") + other)));
        char publisher[16] = {};
        if (action == Action::selectDownload
            && ::getxattr(QFile::encodeName(download).constData(), "user.xdg.publisher", publisher, sizeof publisher)
                <= 0)
            QSKIP("the file system keeps no user attributes: the download has no browser to show");
        TestSupport::XvfbServer display;
        SELVANE_REQUIRE_XVFB(display);
        QProcessEnvironment env = home.environment();
        display.showOn(env);

        TracedProgram program(home.filePath(QStringLiteral("strace.log")));
        QVERIFY(program.start(strace, binary, {}, env));
        const QString title = QStringLiteral("Selvane");
        const auto answers = [&] { return display.windowAnswersPing(title, 60000); };
        // Each step far above what it takes under strace on a loaded machine.
        constexpr int kStepMs = 120000;
        for (const QDeadlineTimer shown(kStepMs); !display.showsWindow(title) && !shown.hasExpired();)
            QTest::qWait(200);
        QVERIFY2(display.showsWindow(title), "no window within two minutes");
        QVERIFY(answers());
        const QString window = QString::number(display.windowId(title));
        const auto key = [&](const QString& keys) { return xdotool(display.display(), {QStringLiteral("key"), keys}); };
        // No window manager runs here: the window is given the keys directly.
        QVERIFY(xdotool(display.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
        // The Downloads page, with the inspector for a selection; Escape
        // hands the keys from the search field to the page.
        QVERIFY(key(QStringLiteral("ctrl+alt+d")));
        if (action == Action::selectDownload)
            QVERIFY(key(QStringLiteral("ctrl+alt+i")));
        QVERIFY(key(QStringLiteral("Escape")));
        // The action comes once the program has taken in what makes it
        // hostile: some thread has listed Downloads (the tile is there once
        // the window has the listing) and read the user's hicolor index (a
        // look-up walks its folders only once it is known), and the program
        // has done what it started with (its log stays the same a while).
        const auto logged = [&](const QByteArray& call, const QString& path) {
            const QByteArray log = program.log();
            const QByteArray used = "<" + QFile::encodeName(home.filePath(path)) + ">, ";
            for (qsizetype at = log.indexOf(used); at >= 0; at = log.indexOf(used, at + 1))
                if (log.lastIndexOf(call + '(', at) > log.lastIndexOf('\n', at))
                    return true;
            return false;
        };
        const auto takenIn = [&] {
            return logged("getdents64", QStringLiteral("Downloads"))
                && logged("read", QStringLiteral(".local/share/icons/hicolor/index.theme"));
        };
        for (const QDeadlineTimer taken(kStepMs); !takenIn() && !taken.hasExpired();)
            QTest::qWait(200);
        QVERIFY2(takenIn(), "the program did not list Downloads and read the icon theme within two minutes");
        // A program kept busy all along (a loaded machine) is acted on after
        // half a minute all the same.
        for (const QDeadlineTimer settled(30000); !settled.hasExpired();) {
            const qsizetype before = program.log().size();
            QTest::qWait(1000);
            if (program.log().size() == before)
                break;
        }
        QVERIFY(answers());
        QVERIFY(answers());

        // A window that does not answer for a minute is stuck in the
        // action: what its thread did meanwhile is counted all the same.
        bool hung = false;
        const auto answered = [&] {
            hung = hung || !answers();
            return !hung;
        };
        qint64 fromUs = 0;
        if (action == Action::selectDownload) {
            // The inspector shows the download once some thread of the
            // program looks for its browser's desktop entry, for the chip.
            const QByteArray entry = "/.local/share/applications/chromium.desktop\"";
            fromUs = nowUs();
            const qsizetype mark = program.log().size();
            bool shown = false;
            for (const QDeadlineTimer done(kStepMs); !shown && !hung && !done.hasExpired();) {
                QVERIFY(key(QStringLiteral("End")));
                for (const QDeadlineTimer settle(5000); answered() && !shown && !settle.hasExpired(); QTest::qWait(200))
                    shown = program.log().mid(mark).contains(entry);
            }
            QVERIFY2(shown || hung, "the inspector did not show the download: no thread looked for its browser");
        } else {
            QVERIFY2(!dragSelectionOwned(display.display()), "a drag was under way before the press");
            bool dragged = false;
            const auto move = [&](QPoint to) {
                return xdotool(display.display(),
                               {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(to.x()),
                                QString::number(to.y())});
            };
            for (const QDeadlineTimer done(kStepMs); !dragged && !hung && !done.hasExpired();) {
                fromUs = nowUs();
                QVERIFY(move(kFirstTile));
                QVERIFY(xdotool(display.display(), {QStringLiteral("mousedown"), QStringLiteral("1")}));
                for (const QPoint to : kDragWay)
                    QVERIFY(move(to));
                // The window has taken every move once it answers.
                dragged = answered() && dragSelectionOwned(display.display());
                QVERIFY(xdotool(display.display(), {QStringLiteral("mouseup"), QStringLiteral("1")}));
                if (answered() && !dragged)
                    QTest::qWait(500);
            }
            QVERIFY2(dragged || hung,
                     qPrintable(QStringLiteral("a press at (%1, %2) in the window and moves started no drag: is the "
                                               "page's first tile there?")
                                    .arg(kFirstTile.x())
                                    .arg(kFirstTile.y())));
        }
        answered();
        const qint64 toUs = nowUs();

        const QByteArray tid = program.programId();
        QVERIFY2(tid.toLongLong() > 0, program.log().left(200).constData());
        QVERIFY(program.end());
        const QString root = home.path() + u'/';
        // How many, the first of them, and where they went (by folder, its
        // first four parts).
        int made = 0;
        QStringList first;
        QMap<QString, int> byFolder;
        for (const Call& call : callsOf(program.log(), tid, fromUs, toUs)) {
            if (!call.path.startsWith(root) || call.path == program.logFile())
                continue;
            const QString relative = call.path.mid(root.size());
            if (kToolkit.match(relative).hasMatch())
                continue;
            if (++made <= 40)
                first.append(describe(call.use) + u' ' + relative);
            ++byFolder[QFileInfo(relative).path().section(u'/', 0, 3)];
        }
        QStringList folders;
        for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it)
            folders.append(QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value()));
        qInfo().noquote() << "the window's thread made" << made << "calls on files of the home in"
                          << (toUs - fromUs) / 1000 << "ms:" << first.join(QStringLiteral("; "));
        QVERIFY2(!hung && made <= kMaxCallsPerAction,
                 qPrintable(QStringLiteral("%1the window's thread made %2 calls on files of the home (at most %3), "
                                           "by folder: %4; the first:\n%5")
                                .arg(hung ? QStringLiteral("the window did not answer for a minute; ") : QString())
                                .arg(made)
                                .arg(kMaxCallsPerAction)
                                .arg(folders.join(QStringLiteral(", ")))
                                .arg(first.mid(0, 10).join(u'\n'))));
    }
};

QTEST_MAIN(tst_WindowThreadOpens)
#include "tst_windowthreadopens.moc"
