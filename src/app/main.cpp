#include "app/AppDelegate.h"
#include "app/MainApp.h"
#include "app/SingleInstance.h"
#include "features/FeatureServices.h"
#include "features/intents/IntentsCommandLine.h"
#include "platform/contenttypes/MimeCacheCheck.h"
#include "platform/sessionbus/SessionBus.h"
#include "platform/workspace/CaretBlinkTimeout.h"
#include "ui/feature/FeatureCatalog.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The index's crawl, the live queries and the work pools allocate on a dozen
// threads. glibc gives each thread that meets another in the allocator a heap
// of its own, and what one thread frees stays in its heap: after the first
// gather of a large home that left about 10 MiB resident beyond what the
// library holds. Four heaps serve those threads as fast (measured on the
// first gather) and keep the application smaller.
void limitAllocatorHeaps()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 4);
#endif
}

// A run that shows no window (the self-check, a command-line command that
// ends by itself) works without any display, as over SSH or from a user's
// cron job: there Qt's offscreen platform stands in for the missing one.
void useOffscreenWithoutDisplay(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<IntentsCommandLine::Command> command = IntentsCommandLine::parse(arguments);
    const bool windowless = AppDelegate::isSelfCheck(arguments)
        || (command && command->kind != IntentsCommandLine::Command::Kind::search);
    if (windowless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv)
{
    limitAllocatorHeaps();
    // Before anything asks Qt for a file type: a damaged MIME cache would
    // crash it.
    MimeCacheCheck::apply();
    useOffscreenWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Selvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Selvane"));
    QApplication::setOrganizationDomain(QStringLiteral("mirovant.com"));
    // The installed desktop entry's name (Wayland's app id); the session-bus
    // name of SingleInstance stays "com.mirovant.selvane".
    QApplication::setDesktopFileName(QStringLiteral("com.mirovant.Selvane"));
    // The installed icon (hicolor theme), for window managers that show a
    // window's own icon; null, and so unused, when running from the build tree.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.mirovant.Selvane")));
    // Closing the last window keeps the tray icon and the services running.
    QApplication::setQuitOnLastWindowClosed(false);

    // The features are listed here, so that their command-line verbs can
    // answer; their services are made only once this process is the one
    // instance. The list ends before the application object.
    const std::unique_ptr<FeatureList> features = FeatureServices::install();
    const QStringList arguments = QApplication::arguments();
    const bool selfCheck = AppDelegate::isSelfCheck(arguments);

    // A self-check run is always its own process and never hands over; it
    // still gives up a session bus that does not answer, so that nothing
    // later waits for it.
    if (selfCheck
        && SessionBus::probe(SessionBus::address(), SingleInstance::kBusTimeoutMs) == SessionBus::Probe::Silent)
        SessionBus::giveUp();
    // A command-line command of a feature ends here, before the single-instance
    // claim (asking the running instance, or answering by itself); a command
    // that leaves work for the application goes on starting.
    if (!selfCheck)
        if (const std::optional<int> status = FeatureCatalog::runCommand(arguments))
            return *status;
    SingleInstance instance;
    MainApp* mainApp = nullptr;
    if (!selfCheck && !instance.claim([&mainApp] {
            if (mainApp)
                mainApp->showMainWindow();
        }))
        return 0;
    features->makeServices();

    // A focused text field stops blinking after a while without input, so
    // that the idle application does not wake up twice a second.
    CaretBlinkTimeout caretBlink;
    MainApp main;
    mainApp = &main;
    main.setBus(instance.connection());
    if (!selfCheck)
        main.showMainWindow();
    QTimer::singleShot(0, &main, [&main, arguments] { AppDelegate::applicationDidFinishLaunching(main, arguments); });
    return app.exec();
}
