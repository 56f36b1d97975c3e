#pragma once

#include "core/model/FileCategory.h"
#include "core/model/FileItem.h"
#include "core/search/DateFilter.h"
#include "core/search/FilterChip.h"
#include "core/search/FolderScope.h"
#include "core/search/SearchCalendar.h"
#include "core/search/SizeFilter.h"
#include "platform/hooks/StaticHook.h"

#include "platform/metadata/MetadataPredicate.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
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

    // A source key's download-URL patterns (by default the key alone) and its
    // display name (by default the key itself); the download-source catalogue
    // installs its own when the feature registry is made.
    using SourcePatterns = std::function<QStringList(const QString& key)>;
    using SourceDisplayName = std::function<QString(const QString& key)>;
    static StaticHook<SourcePatterns> sourcePatterns;
    static StaticHook<SourceDisplayName> sourceDisplayName;

    // True when no facet is set (kindLabel does not count; blank text counts as none).
    bool isEmpty() const;

    // The metadata query predicate (the folder is applied as the query scope).
    MetadataPredicate spotlightPredicate(const QDateTime& now, const SearchCalendar& calendar) const;
    // The in-memory test of one record.
    bool matches(const FileItem& item, bool ignoringText, const QDateTime& now, const SearchCalendar& calendar) const;

    // The chips of the set facets, in the order kind, date, size, source, folder, text.
    QList<FilterChip> chips() const;

    // Title of an empty result, and the wider searches offered with it.
    QString emptyResultsTitle() const;
    struct Relaxation;
    QList<Relaxation> relaxations() const;

    QJsonObject toJson() const;
    static std::optional<SearchFilter> fromJson(const QJsonValue& value, QString* error = nullptr);

    bool operator==(const SearchFilter& o) const;
    bool operator!=(const SearchFilter& o) const { return !(*this == o); }

    // Trims the platform's whitespace (space separators and tabs, not line breaks).
    static QString trimmedText(const QString& text);
};

struct SearchFilter::Relaxation {
    QString label;
    SearchFilter filter;
    bool operator==(const Relaxation& o) const { return label == o.label && filter == o.filter; }
};

size_t qHash(const SearchFilter& f, size_t seed = 0);

Q_DECLARE_METATYPE(SearchFilter)
