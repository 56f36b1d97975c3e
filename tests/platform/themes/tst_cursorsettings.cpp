// The cursor theme the desktop's settings service publishes (XSETTINGS
// Gtk/CursorThemeName) is the one name the program does not give Qt's X11
// support: it takes it when a shape is missing from the theme it was told,
// and from then on the cursor library follows it, ".." and all. The program
// runs here on an X server of the test's own, beside a settings service of
// the test's naming a theme of pipes in the test's home, reached from the
// folder of copies by "..": the user's theme has a fit arrow, and drag
// cursors the cursor library's reader refuses.
#include "platform/themes/CursorShapes.h"
#include "platform/themes/CursorThemes.h"
#include "support/Deadline.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QtEndian>
#include <QtTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The home's theme of pipes, as the settings name it: from wherever the
// folder of copies is, up to the root and down again.
QByteArray outwardName(const QString& home)
{
    return QByteArray("../").repeated(64) + QFile::encodeName(home).mid(1) + "/evilcur";
}

// A cursor whose image says another nominal size than its entry.
QByteArray imageOfAnotherSize()
{
    QByteArray bytes = TestSupport::cursorFile(24);
    qToLittleEndian<quint32>(32, bytes.data() + 28 + 8);
    return bytes;
}

// The pipes of the theme the settings name: its index and a cursor of every
// name Qt asks for.
QStringList makePipes(const QString& theme)
{
    QDir().mkpath(theme + QStringLiteral("/cursors"));
    QStringList pipes{theme + QStringLiteral("/index.theme")};
    for (int shape = 0; shape < CursorShapes::kCount; ++shape)
        for (const QString& name : CursorShapes::names(shape))
            pipes.append(theme + QStringLiteral("/cursors/") + name);
    for (const QString& pipe : pipes)
        if (!QFileInfo::exists(pipe) && ::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
            return {};
    return pipes;
}

// The lines the program logs, from any thread.
QStringList& logged()
{
    static QStringList lines;
    return lines;
}
std::mutex& loggedMutex()
{
    static std::mutex m;
    return m;
}
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard l(loggedMutex());
    logged().append(message);
}
bool wasLogged(const QString& part)
{
    std::lock_guard l(loggedMutex());
    return std::any_of(logged().cbegin(), logged().cend(), [&](const QString& line) { return line.contains(part); });
}

// A window that drags a file when the pointer moves with a button down, and
// takes what is dropped on it as a copy.
class DragWindow : public QWidget {
public:
    explicit DragWindow(QUrl file) : m_file(std::move(file)) { setAcceptDrops(true); }
    bool dropped = false;
    bool dragEnded = false;
    // Called from the drag's own event loop, as it starts.
    std::function<void()> whileDragging;

protected:
    void mousePressEvent(QMouseEvent*) override { m_pressed = true; }
    void mouseMoveEvent(QMouseEvent*) override
    {
        if (!m_pressed || m_dragging)
            return;
        m_dragging = true;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({m_file});
        drag->setMimeData(data);
        QTimer::singleShot(0, this, [this] { whileDragging(); });
        // A drag the pointer never ends ends by the deadline.
        QTimer::singleShot(TestSupport::kDeadlineMs, drag, [] { QDrag::cancel(); });
        drag->exec(Qt::CopyAction);
        m_dragging = false;
        m_pressed = false;
        dragEnded = true;
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        dropped = true;
    }

private:
    QUrl m_file;
    bool m_pressed = false;
    bool m_dragging = false;
};

// A settings service on `display` publishing Gtk/CursorThemeName = `theme`,
// as long as the connection is kept.
xcb_connection_t* publishCursorTheme(const QByteArray& display, const QByteArray& theme)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.constData(), &screenNumber);
    if (xcb_connection_has_error(c))
        return c;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const auto atom = [c](const QByteArray& name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, false, quint16(name.size()), name.constData()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    const xcb_atom_t selection = atom("_XSETTINGS_S" + QByteArray::number(screenNumber));
    const xcb_atom_t settings = atom("_XSETTINGS_SETTINGS");
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // The settings, least significant byte first: one string setting.
    QByteArray data;
    const auto word = [&data](quint32 v) { data.append(reinterpret_cast<const char*>(&v), 4); };
    const auto padded = [&data](const QByteArray& bytes) {
        data.append(bytes);
        data.append(QByteArray((4 - bytes.size() % 4) % 4, '\0'));
    };
    const QByteArray name = "Gtk/CursorThemeName";
    data.append(QByteArray(1, '\0')); // byte order
    data.append(QByteArray(3, '\0'));
    word(0);              // serial
    word(1);              // settings
    data.append(char(1)); // a string
    data.append('\0');
    const quint16 nameLength = quint16(name.size());
    data.append(reinterpret_cast<const char*>(&nameLength), 2);
    padded(name);
    word(0); // last changed
    word(quint32(theme.size()));
    padded(theme);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, settings, settings, 8, quint32(data.size()), data.constData());
    xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return c;
}

// Opens every pipe for writing while `stop` is not set: a reader blocked on
// one (the cursor library) is let go at once with nothing to read, and the
// pipe is noted.
class PipeWatch {
public:
    explicit PipeWatch(QStringList pipes) : m_pipes(std::move(pipes))
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                for (const QString& pipe : m_pipes) {
                    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        ::close(fd);
                        std::lock_guard l(m_mutex);
                        if (!m_opened.contains(pipe))
                            m_opened.append(pipe);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~PipeWatch() { stop(); }
    QStringList stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard l(m_mutex);
        return m_opened;
    }

private:
    QStringList m_pipes;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QStringList m_opened;
    std::thread m_thread;
};

} // namespace

class tst_CursorSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server of the test's own (Xvfb)");
        qInstallMessageHandler(keepMessage);
        CursorThemes::useCopies(std::chrono::milliseconds(TestSupport::kDeadlineMs));
        // The copies are done once what was left out is named.
        QTRY_VERIFY(wasLogged(QStringLiteral("/cursors/xterm is not a regular file")));
    }

    // Every shape Qt has is shown: each comes from the checked copies (the
    // theme's arrow, or one drawn by the program), and the library never
    // opens what the settings' name leads to.
    void theSettingsThemeLeadsNowhere()
    {
        const QString copies = QFile::decodeName(qgetenv("XCURSOR_PATH"));
        QVERIFY(QFileInfo(copies).isDir());
        const QStringList pipes = makePipes(QDir::homePath() + QStringLiteral("/evilcur"));
        QVERIFY(!pipes.isEmpty());
        PipeWatch watch(pipes);
        {
            QWidget window;
            window.resize(200, 100);
            window.show();
            QVERIFY(TestSupport::windowExposed(&window));
            for (int shape = 0; shape < CursorShapes::kCount; ++shape) {
                window.setCursor(Qt::CursorShape(shape));
                QCoreApplication::processEvents();
            }
        }
        const QStringList opened = watch.stop();
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u'\n')));
    }

    // A file dragged over the window and dropped on it: the drag cursors
    // are the theme's arrow where its own are refused, the library opens
    // none of the pipes, and the window goes on answering.
    void aDragShowsTheCopiesOnly()
    {
        const QStringList pipes = makePipes(QDir::homePath() + QStringLiteral("/evilcur"));
        QVERIFY(!pipes.isEmpty());
        const QString copies = QFile::decodeName(qgetenv("XCURSOR_PATH")) + u'/'
            + QLatin1String(CursorThemes::kOwnTheme) + QStringLiteral("/cursors/");
        // The theme's arrow stands in for its drag cursors, refused.
        QFile dragCopy(copies + QStringLiteral("dnd-copy"));
        QVERIFY(dragCopy.open(QIODevice::ReadOnly));
        QCOMPARE(dragCopy.readAll(), TestSupport::cursorFile(24));
        QVERIFY(!QFileInfo::exists(copies + QStringLiteral("copy")));
        QVERIFY(wasLogged(QStringLiteral("/cursors/copy is left out")));
        QVERIFY(wasLogged(QStringLiteral("/cursors/dnd-copy is left out")));

        PipeWatch watch(pipes);
        bool dropped = false;
        bool answered = false;
        {
            const QString file = TestSupport::writeFile(QDir::homePath() + QStringLiteral("/notes.txt"), "notes\n");
            DragWindow window(QUrl::fromLocalFile(file));
            window.resize(300, 200);
            window.move(0, 0);
            window.show();
            QVERIFY(TestSupport::windowExposed(&window));
            QWindow* handle = window.windowHandle();
            // The drag runs its own event loop from the first move: the
            // pointer's next moves and its release come from there.
            const QList<QPoint> path{{60, 60}, {100, 80}, {150, 100}, {200, 120}};
            std::function<void(int)> step = [&step, &path, handle, &window](int i) {
                if (i < path.size()) {
                    QTest::mouseMove(handle, path[i]);
                    QTimer::singleShot(0, &window, [&step, i] { step(i + 1); });
                } else {
                    QTest::mouseRelease(handle, Qt::LeftButton, {}, path.last());
                }
            };
            window.whileDragging = [&step] { step(0); };
            QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(40, 40));
            QTest::mouseMove(handle, QPoint(50, 50));
            QTRY_VERIFY(window.dragEnded);
            dropped = window.dropped;
            // An event posted now is taken in turn.
            QTimer::singleShot(0, &window, [&answered] { answered = true; });
            QTRY_VERIFY(answered);
        }
        const QStringList opened = watch.stop();
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u'\n')));
        QVERIFY(dropped);
    }
};

int main(int argc, char** argv)
{
    // The server, the settings service and the cursor theme are the test's
    // own, made before the application object reads them.
    TestSupport::XvfbServer server;
    xcb_connection_t* settings = nullptr;
    QTemporaryDir home;
    if (server.isRunning() && home.isValid()) {
        settings = publishCursorTheme(server.display(), outwardName(QDir::homePath()));
        // The user's theme: a fit arrow, drag cursors that are not, and a
        // pipe, which the copies name as left out last.
        const QString user = home.filePath(QStringLiteral("icons/user/cursors/"));
        QDir().mkpath(user);
        TestSupport::writeFile(user + QStringLiteral("left_ptr"), TestSupport::cursorFile(24));
        for (const char* name : {"dnd-copy", "copy"})
            TestSupport::writeFile(user + QLatin1String(name), imageOfAnotherSize());
        ::mkfifo(QFile::encodeName(user + QStringLiteral("xterm")).constData(), 0600);
        qputenv("XCURSOR_PATH", QFile::encodeName(home.filePath(QStringLiteral("icons"))));
        qputenv("XCURSOR_THEME", "user");
        qputenv("DISPLAY", server.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // As the program does, while this is the only thread.
    CursorThemes::pointLibraries();
    int status = 0;
    {
        QApplication app(argc, argv);
        tst_CursorSettings t;
        status = QTest::qExec(&t, argc, argv);
    }
    if (settings)
        xcb_disconnect(settings);
    return status;
}
#include "tst_cursorsettings.moc"
