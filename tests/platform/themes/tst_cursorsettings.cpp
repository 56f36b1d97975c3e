// The cursor theme the desktop's settings service publishes (XSETTINGS
// Gtk/CursorThemeName) is the one name the program does not give Qt's X11
// support: it takes it when a shape is missing from the theme it was told,
// and from then on the cursor library follows it, ".." and all. The program
// runs here on an X server of the test's own, beside a settings service of
// the test's naming a theme of pipes out of the folder of copies, with a
// theme that has only an arrow.
#include "platform/themes/CursorShapes.h"
#include "platform/themes/CursorThemes.h"
#include "support/Deadline.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kOutward = "../pipes";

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
    // Every shape Qt has is shown: each comes from the checked copies (the
    // theme's arrow, or one drawn by the program), and the library never
    // opens what the settings' name leads to.
    void theSettingsThemeLeadsNowhere()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server of the test's own (Xvfb)");
        CursorThemes::useCopies(std::chrono::milliseconds(TestSupport::kDeadlineMs));
        const QString copies = QFile::decodeName(qgetenv("XCURSOR_PATH"));
        QVERIFY(QFileInfo(copies).isDir());
        // Where the settings' name leads from the folder of copies.
        const QString outward = copies + u'/' + QFile::decodeName(kOutward);
        QVERIFY(QDir().mkpath(outward + QStringLiteral("/cursors")));
        QStringList pipes{outward + QStringLiteral("/index.theme")};
        for (int shape = 0; shape < CursorShapes::kCount; ++shape)
            for (const QString& name : CursorShapes::names(shape))
                pipes.append(outward + QStringLiteral("/cursors/") + name);
        for (const QString& pipe : pipes)
            QVERIFY2(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0, qPrintable(pipe));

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
};

int main(int argc, char** argv)
{
    // The server, the settings service and the cursor theme are the test's
    // own, made before the application object reads them.
    TestSupport::XvfbServer server;
    xcb_connection_t* settings = nullptr;
    QTemporaryDir home;
    if (server.isRunning() && home.isValid()) {
        settings = publishCursorTheme(server.display(), kOutward);
        const QString sparse = home.filePath(QStringLiteral("icons/sparse/cursors/left_ptr"));
        QDir().mkpath(QFileInfo(sparse).absolutePath());
        TestSupport::writeFile(sparse, TestSupport::cursorFile(24));
        qputenv("XCURSOR_PATH", QFile::encodeName(home.filePath(QStringLiteral("icons"))));
        qputenv("XCURSOR_THEME", "sparse");
        qputenv("DISPLAY", server.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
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
