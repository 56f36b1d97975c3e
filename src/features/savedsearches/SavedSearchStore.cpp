/*
 * Holds the list of saved searches in memory and mirrors it to one settings key. save() and
 * remove() change the list, announce it and then write it out, while a change of the key from
 * elsewhere goes through load() and setItems(), which announce it only if the list differs.
 * m_writing keeps the store's own writes from taking that second path.
 */
#include "SavedSearchStore.h"

#include "platform/defaults/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

SavedSearchStore& SavedSearchStore::shared()
{
    // Allocated and never deleted, so it is not destroyed among the other statics at exit and
    // references to it stay valid.
    static SavedSearchStore* instance = new SavedSearchStore(UserDefaults::standard());
    return *instance;
}

SavedSearchStore::SavedSearchStore(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    // Set directly and not through load(), so construction emits no itemsChanged. A missing key
    // becomes empty data, which decodes to an empty list.
    m_items = decode(m_defaults.data(key).value_or(QByteArray()));
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& changed) {
        if (changed == key && !m_writing)
            load();
    });
}

QList<SavedSearch> SavedSearchStore::decode(const QByteArray& data)
{
    QList<SavedSearch> out;
    if (data.isEmpty())
        return out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return out;
    for (const QJsonValue& entry : doc.array()) {
        if (auto s = SavedSearch::fromJson(entry))
            out.append(std::move(*s));
    }
    return out;
}

QByteArray SavedSearchStore::encode(const QList<SavedSearch>& items)
{
    QJsonArray array;
    for (const SavedSearch& s : items)
        array.append(s.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void SavedSearchStore::load() { setItems(decode(m_defaults.data(key).value_or(QByteArray()))); }

void SavedSearchStore::setItems(const QList<SavedSearch>& items)
{
    if (items == m_items)
        return;
    m_items = items;
    emit itemsChanged();
}

void SavedSearchStore::save(const QString& name, const QString& query, const SearchFilter& filter)
{
    m_items.append(SavedSearch{QUuid::createUuid(), name, query, filter});
    // Listeners run before the write: items() already has the new search, but the settings key
    // still holds the old list.
    emit itemsChanged();
    persist();
}

void SavedSearchStore::remove(const QUuid& id)
{
    m_items.removeIf([&id](const SavedSearch& s) { return s.id == id; });
    emit itemsChanged();
    persist();
}

std::optional<SavedSearch> SavedSearchStore::search(const QUuid& id) const
{
    for (const SavedSearch& s : m_items)
        if (s.id == id)
            return s;
    return std::nullopt;
}

void SavedSearchStore::persist()
{
    // Our own write comes back as a change of the key; it needs no re-read.
    m_writing = true;
    // The flag is up only during this call, so it covers a valueChanged delivered before setData
    // returns.
    m_defaults.setData(key, encode(m_items));
    m_writing = false;
}
