#pragma once

#include "core/search/SearchFilter.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// A search the user kept: a name, the query as typed and the parsed filter.
struct SavedSearch {
    QUuid id;
    QString name;
    QString query; // may be empty
    SearchFilter filter;

    // {"id": upper-case canonical UUID, "name", "query", "filter": the filter's object}.
    QJsonObject toJson() const;
    // All four keys are required; "id" must be the 36-character UUID text.
    static std::optional<SavedSearch> fromJson(const QJsonValue& value, QString* error = nullptr);

    bool operator==(const SavedSearch& o) const
    {
        return id == o.id && name == o.name && query == o.query && filter == o.filter;
    }
    bool operator!=(const SavedSearch& o) const { return !(*this == o); }
};

size_t qHash(const SavedSearch& s, size_t seed = 0);

Q_DECLARE_METATYPE(SavedSearch)
