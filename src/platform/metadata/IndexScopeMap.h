#pragma once

// Internal to the metadata layer: which folders lie under a query's scopes
// (each scope with everything below it), worked out once per folder during
// one pass over the records. Used while the index's lock is held (shared).

#include "IndexStore.h"

#include <QByteArray>
#include <QList>

#include <vector>

class ScopeMap {
public:
    ScopeMap(const IndexStore& store, const QList<QByteArray>& scopes) : m_store(store), m_state(store.folderSlots(), 0)
    {
        for (const QByteArray& s : scopes) {
            const IndexStore::Resolved r = store.resolve(s);
            if (r.folder != kNoIndex) {
                m_state[r.folder] = 1;
                m_any = true;
            }
        }
    }
    bool any() const { return m_any; }
    bool contains(uint32_t folder)
    {
        if (folder >= m_state.size())
            return false;
        quint8 s = m_state[folder];
        if (s)
            return s == 1;
        m_chain.clear();
        uint32_t f = folder;
        while (f != kNoIndex && f < m_state.size() && m_state[f] == 0) {
            m_chain.push_back(f);
            f = m_store.folder(f).parent;
        }
        s = (f == kNoIndex || f >= m_state.size()) ? 2 : m_state[f];
        for (uint32_t c : m_chain)
            m_state[c] = s;
        return s == 1;
    }

private:
    const IndexStore& m_store;
    std::vector<quint8> m_state; // 0 unknown, 1 inside, 2 outside
    std::vector<uint32_t> m_chain;
    bool m_any = false;
};
