/*
 * Keeps one process-wide deadline in an atomic: begin() sets it, and until() cuts a wait's own end
 * short by it.
 */
#include "StartWaits.h"

#include <algorithm>
#include <atomic>

namespace StartWaits {

namespace {
// The shared deadline, in the steady clock's ticks since its epoch; 0 before
// begin().
std::atomic<std::chrono::steady_clock::rep> startDeadline{0};
} // namespace

void begin()
{
    std::chrono::steady_clock::rep none = 0;
    // Succeeds only while the value is still 0, so the first deadline stays.
    startDeadline.compare_exchange_strong(none,
                                          (std::chrono::steady_clock::now() + kBudget).time_since_epoch().count());
}

std::chrono::steady_clock::time_point until(std::chrono::milliseconds own)
{
    const auto now = std::chrono::steady_clock::now();
    const auto end = now + own;
    const std::chrono::steady_clock::rep shared = startDeadline.load();
    if (shared == 0)
        return end;
    const std::chrono::steady_clock::time_point deadline{std::chrono::steady_clock::duration(shared)};
    // With 500 ms left, own = 800 ms ends in 500 ms.
    return std::max(now, std::min(end, deadline));
}

} // namespace StartWaits
