#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>

// The results a launcher was given (files, by path), remembered so that a
// launcher's later "activate" or "run" opens only one of them: an id the
// application never returned names nothing, whatever file it points at.
// Bounded: past `kRemembered` ids the oldest are forgotten.
class ReturnedResults {
public:
    static constexpr qsizetype kRemembered = 512;

    void remember(const QStringList& ids)
    {
        for (const QString& id : ids) {
            if (m_ids.contains(id))
                continue;
            m_ids.insert(id);
            m_order.push_back(id);
            while (qsizetype(m_order.size()) > kRemembered) {
                m_ids.remove(m_order.front());
                m_order.pop_front();
            }
        }
    }
    bool contains(const QString& id) const { return m_ids.contains(id); }

private:
    std::deque<QString> m_order;
    QSet<QString> m_ids;
};
