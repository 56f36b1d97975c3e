#pragma once

#include <QtGlobal>

#include <atomic>

// The running count of finished work units of one stage of a duplicates scan;
// one per call. Updated by its readers without a lock: a reader that loses
// its processor while it counts holds up no other.
class DupProgressCounter {
public:
    // Adds finished units and gives the new count.
    qint64 add(qint64 units) { return m_value.fetch_add(units, std::memory_order_relaxed) + units; }
    qint64 value() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<qint64> m_value{0};
};
