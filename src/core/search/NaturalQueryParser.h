#pragma once

#include "core/model/FileCategory.h"
#include "core/search/SearchFilter.h"
#include "platform/hooks/StaticHook.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The download-source words that search understands: alias word (or phrase,
// or domain) -> source key. Never changed once made: a new vocabulary is a
// new value.
struct SourceVocabulary {
    QHash<QString, QString> aliases;
};

// Turns typed, plain-words text ("last week's PDFs") into a search filter.
//
// Recognised clauses are cut out of a working copy of the phrase, step by
// step: size, date, folder, download source, a name clause, the kind; the
// words no step takes, less filler words, become the filter's text.
//
// The registered source words come as an immutable vocabulary: by default the
// one installed in `registeredSources`, read once per parse. Parsing is safe
// on any thread.
//
// Each thread compiles the parse's patterns on its first parse, which takes a
// few tens of milliseconds; `prepare` compiles a set ahead of time, on any
// thread, for the next thread that parses for the first time.
class NaturalQueryParser {
public:
    NaturalQueryParser() = delete;

    // Never fails; an empty or blank phrase gives the empty filter.
    static SearchFilter parse(const QString& text);
    // The same with the given registered source words.
    static SearchFilter parse(const QString& text, const std::shared_ptr<const SourceVocabulary>& vocabulary);

    // The registered source words: none until the download-source catalogue
    // installs its own when the feature registry is made.
    static StaticHook<SourceVocabulary> registeredSources;

    // The built-in source words, each mapped to a source key.
    static const QHash<QString, QString>& knownSources();
    // knownSources plus every registered word it does not already hold (the
    // installed vocabulary, or the given one).
    static QHash<QString, QString> allSources();
    static QHash<QString, QString> allSources(const SourceVocabulary& vocabulary);
    // Filler words dropped from the leftover words.
    static const QSet<QString>& stopwords();

    // Compiles a set of the patterns (with the installed source words), kept
    // for the first parse of a thread that has none yet; does nothing, and
    // gives false, while such a set waits. Any thread.
    static bool prepare();
    // Whether the calling thread has its patterns (its first parse is done).
    static bool isPrepared();

private:
    struct KindRule {
        QString pattern;
        FileCategory category;
        QStringList extensions;
        std::optional<QString> label;
    };

    static const QHash<QString, qint64>& numberWords();
    static const QStringList& months();
    static const QList<KindRule>& kindRules();

    struct Patterns;
    static Patterns& patterns();
    // The set `prepare` made, until a thread takes it.
    struct Spare;
    static Spare& spare();

    static QString normalize(const QString& phrase);
    // Cuts the first match of `pattern` out of `text` (leaving one space) and
    // gives the whole match and its groups; nothing when it does not match.
    static std::optional<QStringList> consume(const QRegularExpression& pattern, QString& text);
    static qint64 bytes(const QString& number, const QString& unit);
    static void parseSize(QString& text, SearchFilter& filter);
    static void parseDate(QString& text, SearchFilter& filter);
    static void parseFolder(QString& text, SearchFilter& filter);
    static void parseSource(QString& text, SearchFilter& filter,
                            const std::shared_ptr<const SourceVocabulary>& vocabulary);
    static void parseKind(QString& text, SearchFilter& filter);
};
