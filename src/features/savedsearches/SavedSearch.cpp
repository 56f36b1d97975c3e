/*
 * Converts a saved search to and from its JSON object and hashes it. Reading checks the fields one
 * after another and stops at the first that fails, so a caller gets either a complete search or
 * none, with the reason in the optional error string. The id is written in a form that the strict
 * check on reading accepts.
 */
#include "SavedSearch.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// The canonical 8-4-4-4-12 form, either case; braces and other spellings are refused.
std::optional<QUuid> parseUuid(const QString& text)
{
    // \A and \z tie the pattern to the whole text; "$" would also match before a trailing newline.
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace

QJsonObject SavedSearch::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("query"), query);
    o.insert(QStringLiteral("filter"), filter.toJson());
    return o;
}

std::optional<SavedSearch> SavedSearch::fromJson(const QJsonValue& value, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<SavedSearch> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(QStringLiteral("Expected to decode a dictionary but found something else."));
    const QJsonObject o = value.toObject();

    const QJsonValue id = o.value(QStringLiteral("id"));
    if (!id.isString())
        return fail(QStringLiteral("\"id\" is missing or not a string."));
    const auto uuid = parseUuid(id.toString());
    if (!uuid)
        return fail(QStringLiteral("Attempted to decode UUID from invalid UUID string."));

    const QJsonValue name = o.value(QStringLiteral("name"));
    if (!name.isString())
        return fail(QStringLiteral("\"name\" is missing or not a string."));
    const QJsonValue query = o.value(QStringLiteral("query"));
    if (!query.isString())
        return fail(QStringLiteral("\"query\" is missing or not a string."));
    // Only the key's presence is tested here; a value of the wrong type, such as null, goes on to
    // SearchFilter::fromJson to be judged.
    if (!o.contains(QStringLiteral("filter")))
        return fail(QStringLiteral("\"filter\" is missing."));
    // The filter's parser receives the error pointer itself, so the failure below returns directly
    // and does not overwrite its reason through fail().
    const auto filter = SearchFilter::fromJson(o.value(QStringLiteral("filter")), error);
    if (!filter)
        return std::nullopt;

    return SavedSearch{*uuid, name.toString(), query.toString(), *filter};
}

size_t qHash(const SavedSearch& s, size_t seed)
{
    // Covers the same four fields as operator==, as equal searches must hash alike. A field added
    // to one belongs in the other.
    seed = qHashMulti(seed, s.id, s.name, s.query);
    return qHash(s.filter, seed);
}
