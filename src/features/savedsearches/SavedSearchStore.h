#pragma once

#include "features/savedsearches/SavedSearch.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class UserDefaults;

// The saved searches of the process, oldest first, kept under "search.saved"
// as a JSON array. Lives on the GUI thread.
//
// Loading skips a stored entry that does not decode (malformed object, missing
// key, bad UUID, bad filter) and keeps the others; a value that is not a JSON
// array gives an empty list and is left in place until the next save or delete
// writes the current list over it. A change of the key made elsewhere (another
// store, another process) is read back.
class SavedSearchStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<SavedSearch> items READ items NOTIFY itemsChanged)
public:
    static inline const QString key = QStringLiteral("search.saved");

    // The store over the standard settings, created on first use.
    static SavedSearchStore& shared();

    explicit SavedSearchStore(UserDefaults& defaults, QObject* parent = nullptr);

    const QList<SavedSearch>& items() const { return m_items; }

    // Appends a new saved search with a fresh identifier and writes the list.
    void save(const QString& name, const QString& query, const SearchFilter& filter);
    // Removes every saved search with this identifier and writes the list,
    // also when nothing was removed.
    void remove(const QUuid& id);
    // The first saved search with this identifier.
    std::optional<SavedSearch> search(const QUuid& id) const;

    // The saved searches a stored value holds, in stored order; undecodable
    // entries are left out.
    static QList<SavedSearch> decode(const QByteArray& data);
    static QByteArray encode(const QList<SavedSearch>& items);

signals:
    void itemsChanged();

private:
    void load();
    void persist();
    void setItems(const QList<SavedSearch>& items);

    UserDefaults& m_defaults;
    QList<SavedSearch> m_items;
    bool m_writing = false;
};
