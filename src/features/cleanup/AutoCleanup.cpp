#include "AutoCleanup.h"

#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QPointer>

#include <chrono>

using namespace std::chrono_literals;

AutoCleanup& AutoCleanup::shared()
{
    // Made once and never released: it lives as long as the process.
    static AutoCleanup* instance = new AutoCleanup;
    return *instance;
}

AutoCleanup::AutoCleanup() = default;

void AutoCleanup::start()
{
    if (m_loop)
        return;
    if (QCoreApplication::arguments().contains(QStringLiteral("--self-check")))
        return;
    m_loop.emplace(loop());
}

QCoro::Task<> AutoCleanup::loop()
{
    QPointer<AutoCleanup> self(this);
    auto firstWait = QCoro::sleepFor(10min);
    co_await std::move(firstWait);
    while (self) {
        UserDefaults& defaults = UserDefaults::standard();
        if (defaults.boolValue(installersKey).value_or(false) || defaults.boolValue(screenshotsKey).value_or(false)) {
            auto run = self->runNow();
            co_await std::move(run);
        }
        auto wait = QCoro::sleepFor(6h);
        co_await std::move(wait);
    }
}

QCoro::Task<> AutoCleanup::runNow()
{
    co_return;
}
