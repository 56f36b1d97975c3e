#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/MainApp.h"
#include "app/SingleInstance.h"
#include "platform/concurrency/StartWaits.h"
#include "platform/contenttypes/MimeCacheCheck.h"
#include "platform/display/DisplayServer.h"
#include "platform/files/UserFolders.h"
#include "platform/logging/Fallback.h"
#include "platform/logging/ToolkitNoise.h"
#include "platform/memory/Allocator.h"
#include "platform/process/Subreaper.h"
#include "platform/process/UserEnvironment.h"
#include "platform/sessionbus/BusGoneWatch.h"
#include "platform/sessionbus/SessionBus.h"
#include "platform/themes/CursorThemes.h"
#include "platform/themes/IconThemeFolders.h"
#include "platform/workspace/CaretBlinkTimeout.h"
#include "platform/workspace/UserOpener.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QScopeGuard>
#include <QTimer>

#include <cstdio>

namespace {

// Qt's platform plugin, when the environment names one that needs no display
// server (offscreen, minimal, vnc, ...): it is used as it is.
bool platformNeedsNoServer()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return !platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland");
}

void printNoDisplay()
{
    std::fputs("selvane: no display (DISPLAY and WAYLAND_DISPLAY name no display server that answers)\n", stderr);
}

} // namespace

int main(int argc, char** argv)
{
    // What the user gave, for the programs started from here: the choices
    // below (the session bus, the platform plugin) are this process's own.
    UserEnvironment::record();
    // The cursor libraries read the environment: it is set while this is the
    // only thread.
    CursorThemes::pointLibraries();
    // What a program started from here leaves when it dies comes back here.
    Subreaper::become();
    Memory::configureAllocator();
    // Which session bus, if any, is decided while this is the only thread.
    SessionBus::chooseAddress();
    // The program's output holds its own lines, not the toolkit's chatter.
    ToolkitNoise::silence();
    // The features are listed first, so that their command-line verbs can
    // answer; their services are made only once this process is the one
    // instance (or runs the self-check).
    std::unique_ptr<FeatureSet> features = FeatureList::install();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Help, version and mistakes are answered before anything else is made:
    // no application object, settings, library or bus.
    const CommandLine::Request request = CommandLine::parse(arguments);
    switch (request.mode) {
    case CommandLine::Mode::help: std::fputs(CommandLine::help().toLocal8Bit().constData(), stdout); return 0;
    case CommandLine::Mode::version:
        std::fputs((CommandLine::versionLine() + u'\n').toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Mode::invalid:
        std::fputs(
            (QStringLiteral("selvane: ") + request.error + u'\n' + CommandLine::usage()).toLocal8Bit().constData(),
            stderr);
        return 2;
    default: break;
    }
    // A command run from the command line prints its answer and its errors:
    // the fallbacks it takes on the way go to the system log.
    if (request.mode == CommandLine::Mode::verb || request.mode == CommandLine::Mode::selfCheck)
        Fallback::logToSystemLog();
    // Every run that goes on reaches the session bus only if it answers: it
    // is probed on a thread of its own while the program sets up (the probe's
    // deadline bounds the wait), and given up before the toolkit starts when
    // it does not answer (Qt's accessibility bridge, the single-instance claim
    // and the verbs that ask the running instance would otherwise wait for it).
    const bool startedWithBus = !SessionBus::address().isEmpty();
    std::future<SessionBus::Probe> busProbe =
        SessionBus::probeInBackground(SessionBus::address(), SingleInstance::busTimeoutMs());
    // Before anything asks Qt for a file type: a damaged MIME cache would
    // crash it.
    MimeCacheCheck::apply();
    // Qt's platform plugin ends the process when it cannot reach the display
    // server, so the display is looked at first. A run that shows no window
    // (the self-check, a command that ends by itself) works without one, as
    // over SSH or from a user's cron job: Qt's offscreen platform stands in.
    // A run that shows one says so and ends; a command that may show one
    // first tries the running instance (which has a display).
    const bool display = platformNeedsNoServer() || DisplayServer::isReachable();
    if (!display) {
        if (request.mode == CommandLine::Mode::window || request.mode == CommandLine::Mode::background) {
            printNoDisplay();
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    SessionBus::settle(busProbe.get());
    // Until the event loop runs, a bus that stops answering part-way (Qt's
    // accessibility bridge and menu bar would wait for it) is found and
    // given up.
    SessionBus::StartWatch busWatch(SingleInstance::busTimeoutMs());
    QApplication app(argc, argv);
    // Links and files open for the user in the user's environment, through
    // an opener that reads how each opening ended and ends with the program.
    UserOpener opener;
    // The waits for what the disk pool reads before the window shows share
    // one deadline from here.
    StartWaits::begin();
    // The user's folders are read on the disk pool while the rest starts.
    UserFolders::prepare();
    // Before the first icon or cursor: the themes' folders are looked at
    // first, and Qt's icon loader is given none of them.
    IconThemeFolders::useSoundFolders();
    Symbols::prepare();
    // The features end before the application object, whichever way main()
    // returns.
    const auto endFeatures = qScopeGuard([&features] { features.reset(); });
    QApplication::setApplicationName(QStringLiteral("Selvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Selvane"));
    QApplication::setOrganizationDomain(QStringLiteral("mirovant.com"));
    // The installed desktop entry's name (Wayland's app id); the session-bus
    // name of SingleInstance stays "com.mirovant.selvane".
    QApplication::setDesktopFileName(QStringLiteral("com.mirovant.Selvane"));
    // The program's icon, for window managers that show a window's own icon
    // and for About: the copy built into the program (the one installed into
    // the hicolor theme is the same picture, for launchers).
    QIcon builtIn;
    for (const int side : {16, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/%1x%1/apps/com.mirovant.Selvane.png").arg(side));
    QApplication::setWindowIcon(builtIn);
    // Closing the last window keeps the tray icon and the services running.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool selfCheck = request.mode == CommandLine::Mode::selfCheck;

    // A command-line command of a feature ends here, before the single-instance
    // claim (asking the running instance, or answering by itself); a command
    // that leaves work for the application goes on starting.
    if (request.mode == CommandLine::Mode::verb) {
        if (const std::optional<int> status = FeatureRegistry::runCommand(arguments))
            return *status;
        if (!display) {
            printNoDisplay();
            return 1;
        }
    }
    // Qt's own session connection, which its accessibility bridge and menu
    // bar ask for as the first window is built, made now with a deadline.
    SessionBus::connectDefault(SingleInstance::busTimeoutMs());
    SingleInstance instance;
    MainApp* mainApp = nullptr;
    const auto activate = [&mainApp] {
        if (mainApp)
            mainApp->showMainWindow();
    };
    // A start in the background (the session bus starting Selvane for a
    // launcher, a command that shows only its own window) takes the name
    // only once its exports are up; any other start takes it first.
    const bool background = !selfCheck && !CommandLine::showsMainWindow(request);
    if (!selfCheck && !background && !instance.claim(activate))
        return 0;
    features->makeServices();

    // A focused text field stops blinking after a while without input, so
    // that the idle application does not wake up twice a second.
    CaretBlinkTimeout caretBlink;
    // A run that starts the application loads the library while its window
    // is built; the self-check starts it as its checks ask.
    MainApp main(selfCheck ? MainApp::LibraryStart::withWindow : MainApp::LibraryStart::beforeWindow);
    mainApp = &main;
    if (background) {
        // The main window's start task without the window: the library, the
        // features and their bus exports, on the connection that then takes
        // the name, so that the call the bus started this process for finds
        // them. A Selvane that already runs is left alone.
        bool started = false;
        if (!instance.claimInBackground(activate, [&main, &started](const BusConnection& bus) {
                main.setBus(bus);
                main.startTask();
                started = true;
            })) {
            FeatureRegistry::stopAll();
            return 0;
        }
        // Started for the session bus, `--background` serves it and ends with
        // it (as the session ends), rather than run on unseen: also when the
        // bus was gone (or stopped answering) before it was reached. Any
        // start in the background that holds a connection ends with it.
        const char* const busGone = "selvane: the session bus is gone; ending with it";
        const std::optional<BusConnection> bus = instance.connection();
        if (!bus && startedWithBus && request.mode == CommandLine::Mode::background) {
            qWarning().noquote() << busGone;
            FeatureRegistry::stopAll();
            return 0;
        }
        if (!started)
            main.startTask();
        if (bus) {
            auto* watch = new BusGoneWatch(*bus, &main);
            QObject::connect(watch, &BusGoneWatch::gone, &app, [busGone] {
                qWarning().noquote() << busGone;
                QCoreApplication::quit();
            });
        }
    } else {
        main.setBus(instance.connection());
        if (!selfCheck)
            main.showMainWindow();
    }
    QTimer::singleShot(0, &main, [&main, arguments] { AppDelegate::applicationDidFinishLaunching(main, arguments); });
    QTimer::singleShot(0, &main, [&busWatch] { busWatch.startEnded(); });
    const int status = app.exec();
    // The features' scans, indexing and searches end while the window, the
    // library and the application object are still there.
    FeatureRegistry::stopAll();
    return status;
}
