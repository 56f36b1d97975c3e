// The symbols' pictures are decoded on the disk pool from the application's
// start. A run that ends at once (a command-line command) must not leave a
// decoding behind: it goes through Qt's image readers, which go with the
// application and the process's statics.
#include "platform/hooks/StaticHook.h"
#include "support/Deadline.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// What the stand-in decodings saw.
struct Decodings {
    std::mutex mutex;
    std::condition_variable entered;
    int begun = 0;
    int running = 0;
    int begunAfterStop = 0;
};

} // namespace

class tst_SymbolsEnd : public QObject {
    Q_OBJECT
private slots:
    // Each decoding lasts until its work is told to stop, as a slow one on
    // a busy machine outlasts the application's end. The end waits for the
    // decoding under way and begins no other.
    void anEndingApplicationLeavesNoDecodingBehind()
    {
        const auto seen = std::make_shared<Decodings>();
        const StaticHook<Symbols::Decode>::Override slow(
            Symbols::decoding, [seen](const QByteArray&, const QString&, int, const std::stop_token& stop) {
                std::unique_lock l(seen->mutex);
                if (stop.stop_requested())
                    ++seen->begunAfterStop;
                ++seen->begun;
                ++seen->running;
                seen->entered.notify_all();
                std::condition_variable_any untilStopped;
                untilStopped.wait(l, stop, [] { return false; });
                --seen->running;
                return QImage();
            });
        for (int run = 0; run < 3; ++run) {
            int begunBefore = 0;
            {
                std::lock_guard l(seen->mutex);
                begunBefore = seen->begun;
            }
            int argc = 1;
            char name[] = "tst_symbolsend";
            char* argv[] = {name, nullptr};
            auto app = std::make_unique<QApplication>(argc, argv);
            Symbols::prepare();
            {
                std::unique_lock l(seen->mutex);
                QVERIFY2(seen->entered.wait_for(l, std::chrono::milliseconds(TestSupport::kDeadlineMs),
                                                [&] { return seen->begun > begunBefore; }),
                         "no symbol's picture was decoded");
            }
            app.reset();
            std::lock_guard l(seen->mutex);
            QCOMPARE(seen->running, 0);
            QCOMPARE(seen->begunAfterStop, 0);
        }
    }
};

QTEST_APPLESS_MAIN(tst_SymbolsEnd)
#include "tst_symbolsend.moc"
