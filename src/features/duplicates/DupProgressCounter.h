#pragma once

#include <QtGlobal>

#include <mutex>

// The running count of finished work units of one stage of a duplicates scan;
// one per call, updated under its lock.
class DupProgressCounter {
public:
    // Adds finished units and gives the new count.
    qint64 add(qint64 units)
    {
        const std::lock_guard guard(m_lock);
        m_value += units;
        return m_value;
    }
    qint64 value() const
    {
        const std::lock_guard guard(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    qint64 m_value = 0;
};
