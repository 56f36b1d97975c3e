#include "core/hooks/CoreHooks.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/SmartCleanup.h"
#include "support/KeptSourceWords.h"
#include "ui/feature/CleanupProviding.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"

#include <QApplication>
#include <QtTest>

#include <memory>

// A process started for the self-check still makes the registry and its
// services when something reaches it, but no automatic clean-up loop starts.
class tst_SelfCheckLoop : public QObject {
    Q_OBJECT
private slots:
    void theRegistryStartsNoLoop()
    {
        QVERIFY(QCoreApplication::arguments().contains(QStringLiteral("--self-check")));
        CoreHooks::Override keepHooks([](CoreHooks&) {});
        const KeptSourceWords keepWords;
        const std::unique_ptr<FeatureSet> features = FeatureList::install();

        const FeatureRegistry& registry = FeatureRegistry::shared();
        QVERIFY(registry.textIndex && registry.downloadSources && registry.duplicates && registry.cleanup
                && registry.quickSearch && registry.player);
        QCOMPARE(registry.cleanup, static_cast<CleanupProviding*>(&SmartCleanup::shared()));
        QVERIFY(!AutoCleanup::shared().hasLoop());
        // Nor does a start asked of it later.
        AutoCleanup::shared().start();
        QVERIFY(!AutoCleanup::shared().hasLoop());
    }
};

int main(int argc, char** argv)
{
    // The application's arguments are a self-check run's; the test's own go
    // to the test runner.
    QByteArray program(argv[0]);
    QByteArray selfCheck("--self-check");
    char* arguments[] = {program.data(), selfCheck.data(), nullptr};
    int count = 2;
    QApplication app(count, arguments);
    tst_SelfCheckLoop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_selfcheckloop.moc"
