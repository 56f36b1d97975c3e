#include "XvfbServer.h"
#include "support/Deadline.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>

#include <csignal>
#include <cstdlib>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace TestSupport {

bool XvfbServer::isInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

XvfbServer::XvfbServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // A random number first, so that servers started at the same moment by
    // other tests seldom ask for the same one. The server writes its number to
    // its output once it takes connections (-displayfd); one that lost the
    // number to another server ends instead, and the next number is tried.
    // -noreset: the server would start over (dropping every grab, refusing
    // connections meanwhile) each time its last client goes.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int n = 100 + int(QRandomGenerator::global()->bounded(800));
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The server ends with the test, also one that ends without its
        // destructors (a listing of its functions, a crash): left, it would
        // hold the test's output open for whoever reads it.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process->start(xvfb,
                       {QStringLiteral(":%1").arg(n), QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!process->waitForStarted(kDeadlineMs))
            return;
        // A loaded machine may take a while to start it.
        QByteArray written;
        QElapsedTimer clock;
        clock.start();
        while (!written.contains('\n') && process->state() == QProcess::Running && clock.elapsed() < kDeadlineMs) {
            if (process->waitForReadyRead(100))
                written += process->readAllStandardOutput();
        }
        written += process->readAllStandardOutput();
        if (process->state() == QProcess::Running && written.trimmed() == QByteArray::number(n)) {
            m_process = std::move(process);
            m_display = ":" + QByteArray::number(n);
            return;
        }
        process->kill();
        process->waitForFinished(5000);
    }
}

XvfbServer::~XvfbServer()
{
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

namespace {

// The output of xwininfo with `arguments` on `display`.
QString windowInfo(const QByteArray& display, const QStringList& arguments)
{
    QProcess info;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    info.setProcessEnvironment(env);
    info.start(QStringLiteral("xwininfo"), arguments);
    if (!info.waitForFinished(10000))
        return {};
    return QString::fromUtf8(info.readAllStandardOutput());
}

} // namespace

void XvfbServer::showOn(QProcessEnvironment& env) const
{
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
}

namespace {

// The program's window titled `title` that is mapped on `display`, as
// xwininfo names it ("0x1e00007"); empty when there is none.
QString mappedWindow(const QByteArray& display, const QString& title)
{
    const QString tree = windowInfo(display, {QStringLiteral("-root"), QStringLiteral("-tree")});
    const QString line = u'"' + title + QStringLiteral("\": (\"selvane\"");
    for (const QString& entry : tree.split(u'\n')) {
        if (!entry.contains(line))
            continue;
        const QString id = entry.trimmed().section(u' ', 0, 0);
        if (windowInfo(display, {QStringLiteral("-id"), id}).contains(QStringLiteral("Map State: IsViewable")))
            return id;
    }
    return {};
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

bool XvfbServer::showsWindow(const QString& title) const { return !mappedWindow(m_display, title).isEmpty(); }

bool XvfbServer::windowAnswersPing(const QString& title, int waitMs) const
{
    const quint32 window = windowId(title);
    return window != 0 && pingAnswerMs(window, waitMs) >= 0;
}

quint32 XvfbServer::windowId(const QString& title) const
{
    // Asked of the server directly: an xwininfo started for each look takes a
    // while of its own on a busy machine, and blurs when the window came.
    xcb_connection_t* connection = xcb_connect(m_display.constData(), nullptr);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return 0;
    const auto freeTree = qScopeGuard([tree] { std::free(tree); });
    const xcb_atom_t name = atomNamed(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atomNamed(connection, "UTF8_STRING");
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    // Every question first, then the answers: one round trip in all.
    struct Asked {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t name;
        xcb_get_property_cookie_t windowClass;
    };
    std::vector<Asked> asked;
    asked.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        asked.push_back({children[i], xcb_get_window_attributes(connection, children[i]),
                         xcb_get_property(connection, 0, children[i], name, utf8, 0, 256),
                         xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256)});
    const QByteArray wanted = title.toUtf8();
    quint32 found = 0;
    for (const Asked& one : asked) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, one.attributes, nullptr);
        xcb_get_property_reply_t* named = xcb_get_property_reply(connection, one.name, nullptr);
        xcb_get_property_reply_t* classed = xcb_get_property_reply(connection, one.windowClass, nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool titled = named
            && QByteArray(static_cast<const char*>(xcb_get_property_value(named)), xcb_get_property_value_length(named))
                == wanted;
        // WM_CLASS: the instance's name, then the class's, each ending in a 0.
        const bool ours = classed
            && QByteArray(static_cast<const char*>(xcb_get_property_value(classed)),
                          xcb_get_property_value_length(classed))
                   .startsWith("selvane\0");
        if (found == 0 && shown && titled && ours)
            found = one.window;
        std::free(attributes);
        std::free(named);
        std::free(classed);
    }
    return found;
}

qint64 XvfbServer::pingAnswerMs(quint32 window, int waitMs) const
{
    xcb_connection_t* connection = xcb_connect(m_display.constData(), nullptr);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return -1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = atomNamed(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atomNamed(connection, "_NET_WM_PING");
    // The answer goes to the root window, to whoever watches it or its
    // children (Qt versions differ in which).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs && !xcb_connection_has_error(connection)) {
        xcb_generic_event_t* next = xcb_poll_for_event(connection);
        if (!next) {
            pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&fd, 1, 50);
            continue;
        }
        bool answer = false;
        if ((next->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(next);
            answer = message->type == protocols && message->data.data32[0] == ping && message->data.data32[2] == window;
        }
        std::free(next);
        if (answer)
            return clock.elapsed();
    }
    return -1;
}

} // namespace TestSupport
