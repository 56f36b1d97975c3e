#pragma once

#include "features/downloadsources/KnownSource.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The fixed knowledge of the download-source feature: 22 known sites and
// applications, the "Other" fallback, friendly names of common host
// fragments, and the lookups built on them. The tables are made once on first
// use and never change, so every function may run on any thread.
class SourceCatalog {
public:
    SourceCatalog() = delete;

    // The known sources; their order decides every first-match lookup.
    static const QList<KnownSource>& all();
    // The fallback row ("other", "Other").
    static const KnownSource& other();
    // Friendly names for host fragments that are not catalogue sources.
    static const QHash<QString, QString>& tokenNames();

    // Alias word -> source id, from every known source that has hosts; a
    // later source wins a shared alias. Built afresh on every call.
    static QHash<QString, QString> parserAliases();

    // The first source with a host entry equal to the host or a parent domain
    // of it (case ignored); "*" entries match as bare suffixes.
    static std::optional<KnownSource> matchHost(const QString& host);
    // The first source with an agent equal to this one, case ignored.
    static std::optional<KnownSource> matchAgent(const QString& agent);
    // The host reduced to its registrable domain ("www." dropped, two labels,
    // three under a two-letter country code with co/com/org/...).
    static QString registrableDomain(const QString& host);

    // The texts that identify a source inside download URLs: the lower-cased
    // key, then the hosts of the source the key names (by id, else by host).
    // Never empty.
    static QStringList searchPatterns(const QString& token);
    // The name to show for a source key; the key exactly as given when the
    // catalogue knows no name for it.
    static QString displayName(const QString& token);
    // The tint of a source id; a grey for ids outside the catalogue.
    static QColor tint(const QString& id);
};
