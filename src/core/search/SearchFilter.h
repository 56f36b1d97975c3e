#pragma once

#include "core/model/FileCategory.h"
#include "core/search/DateFilter.h"
#include "core/search/FolderScope.h"
#include "core/search/SizeFilter.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The one value that describes a search everywhere.
struct SearchFilter {
    QString text;
    std::optional<FileCategory> category;
    QStringList extensions; // lower case, without the dot
    std::optional<QString> kindLabel;
    std::optional<DateFilter> date;
    std::optional<SizeFilter> size;
    std::optional<QString> source;
    std::optional<FolderScope> folder;

    // Process-wide hooks from a source key to its download-URL patterns and
    // its display name; the defaults give the key itself.
    static std::function<QStringList(const QString&)> sourcePatterns;
    static std::function<QString(const QString&)> sourceDisplayName;
    static void resetSourceHooks();

    // True when no facet is set (kindLabel does not count; blank text counts as none).
    bool isEmpty() const;

    QJsonObject toJson() const;
    static std::optional<SearchFilter> fromJson(const QJsonValue& value, QString* error = nullptr);

    bool operator==(const SearchFilter& o) const;
    bool operator!=(const SearchFilter& o) const { return !(*this == o); }

    // Trims the platform's whitespace (space separators and tabs, not line breaks).
    static QString trimmedText(const QString& text);
};

size_t qHash(const SearchFilter& f, size_t seed = 0);

Q_DECLARE_METATYPE(SearchFilter)
