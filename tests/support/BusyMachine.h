#pragma once

#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

namespace TestSupport {

// While it lives, one process per processor spins at the usual priority, so
// that what a test checks happens on a machine with no processor to spare (on
// top of whatever else runs). The spinners end with it.
class BusyMachine {
public:
    BusyMachine()
    {
        for (int i = 0; i < std::max(1, QThread::idealThreadCount()); ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (spinner->waitForStarted(60000))
                m_spinners.push_back(std::move(spinner));
        }
    }
    ~BusyMachine()
    {
        for (const auto& spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished(60000);
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

    int spinners() const { return int(m_spinners.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

} // namespace TestSupport
