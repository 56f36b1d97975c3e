#include "app/AppDelegate.h"
#include "app/MainApp.h"
#include "app/SingleInstance.h"
#include "platform/contenttypes/MimeCacheCheck.h"
#include "platform/sessionbus/SessionBus.h"
#include "platform/workspace/CaretBlinkTimeout.h"
#include "ui/feature/FeatureCatalog.h"
#include "ui/feature/FeatureList.h"

#include <QApplication>
#include <QIcon>
#include <QScopeGuard>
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

// A run that shows no window (the self-check, a features' command-line verb
// that ends by itself) works without any display, as over SSH or from a
// user's cron job: there Qt's offscreen platform stands in for the missing
// one. Asked before the application object exists, of the listed features.
void useOffscreenWithoutDisplay(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<bool> verbNeedsWindow = FeatureCatalog::commandNeedsWindow(arguments);
    const bool windowless = AppDelegate::isSelfCheck(arguments) || (verbNeedsWindow && !*verbNeedsWindow);
    if (windowless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv)
{
    limitAllocatorHeaps();
    // Every run reaches the session bus only if it answers: it is probed on
    // a thread of its own while the program sets up (the probe's deadline
    // bounds the wait), and given up before the toolkit starts when it does
    // not answer (Qt's accessibility bridge, the single-instance claim and the
    // verbs that ask the running instance would otherwise wait for it).
    std::future<SessionBus::Probe> busProbe =
        SessionBus::probeInBackground(SessionBus::address(), SingleInstance::kBusTimeoutMs);
    // Before anything asks Qt for a file type: a damaged MIME cache would
    // crash it.
    MimeCacheCheck::apply();
    // The features are listed first, so that their command-line verbs can
    // answer; their services are made only once this process is the one
    // instance (or runs the self-check).
    std::unique_ptr<FeatureSet> features = FeatureList::install();
    useOffscreenWithoutDisplay(argc, argv);
    SessionBus::settle(busProbe.get(), SingleInstance::kBusTimeoutMs);
    QApplication app(argc, argv);
    // The features end before the application object, whichever way main()
    // returns.
    const auto endFeatures = qScopeGuard([&features] { features.reset(); });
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

    const QStringList arguments = QApplication::arguments();
    const bool selfCheck = AppDelegate::isSelfCheck(arguments);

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
    const int status = app.exec();
    // The features' scans, indexing and searches end while the window, the
    // library and the application object are still there.
    FeatureCatalog::stopAll();
    return status;
}
