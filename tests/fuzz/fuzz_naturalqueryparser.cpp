// Feeds arbitrary bytes, read as UTF-8, to the plain-words query parser and
// runs the filter it gives through everything else that reads a filter.
// Any crash, sanitizer report, or broken property below is a failure.

#include "core/search/NaturalQueryParser.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The vocabulary the download-source catalogue installs at start-up, so
    // that registered words, phrases and a dotted alias take part.
    NaturalQueryParser::registeredSources.install(SourceVocabulary{{
        {"gmail", "gmail"},
        {"google mail", "gmail"},
        {"google drive", "gdrive"},
        {"gdrive", "gdrive"},
        {"google docs", "gdrive"},
        {"slack", "slack"},
        {"whats app", "whatsapp"},
        {"chat gpt", "chatgpt"},
        {"open ai", "chatgpt"},
        {"anthropic", "claude"},
        {"git hub", "github"},
        {"we transfer", "wetransfer"},
        {"developer.apple.com", "appledev"},
        {"one drive", "microsoft"},
        {"microsoft", "microsoft"},
    }});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString phrase = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const SearchFilter filter = NaturalQueryParser::parse(phrase);

    // The same phrase always gives the same filter.
    require(NaturalQueryParser::parse(phrase) == filter);
    // The text is single-spaced words with nothing to trim.
    require(filter.text == SearchFilter::trimmedText(filter.text));
    require(!filter.text.contains(QStringLiteral("  ")));
    // Extensions are lower case.
    for (const QString& e : filter.extensions)
        require(e == e.toLower());

    // A saved search of the filter reads back equal.
    const QByteArray json = QJsonDocument(filter.toJson()).toJson();
    const auto back = SearchFilter::fromJson(QJsonDocument::fromJson(json).object());
    require(back && *back == filter);

    // Labels, the predicate and the in-memory test accept whatever the parser produced.
    if (filter.date)
        (void)filter.date->label();
    if (filter.size)
        (void)filter.size->label();
    static const QTimeZone zone("Europe/Berlin");
    static const QDateTime now(QDate(2026, 4, 1), QTime(15, 30), zone);
    static const SearchCalendar calendar{zone, Qt::Monday};
    require(!filter.spotlightPredicate(now, calendar).format().isEmpty());

    FileItem item;
    item.path = QStringLiteral("/home/user/Downloads/report.pdf");
    item.name = QStringLiteral("report.pdf");
    item.size = 123456;
    item.modified = now.addDays(-3);
    item.whereFroms = {QStringLiteral("https://files.slack.com/files-pri/T1/report.pdf")};
    item.categories = FileCategory::classify(item.path, std::nullopt, false);
    const bool all = filter.matches(item, false, now, calendar);
    const bool others = filter.matches(item, true, now, calendar);
    // Leaving out the text can only let more through.
    require(!all || others);
    return 0;
}
