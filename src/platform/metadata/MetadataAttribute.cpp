/*
 * Translates between attributes and their kMDItem names through one table, which is searched from
 * the top in either direction.
 */
#include "MetadataAttribute.h"

namespace {
struct Entry {
    MetadataAttribute attribute;
    const char* name;
};

// The first match wins, so each attribute and each name should stand here once. An attribute added
// to the enum needs a row too, or neither lookup will find it.
constexpr Entry kNames[] = {
    {MetadataAttribute::path, "kMDItemPath"},
    {MetadataAttribute::fsName, "kMDItemFSName"},
    {MetadataAttribute::fsSize, "kMDItemFSSize"},
    {MetadataAttribute::fsContentChangeDate, "kMDItemFSContentChangeDate"},
    {MetadataAttribute::fsCreationDate, "kMDItemFSCreationDate"},
    {MetadataAttribute::dateAdded, "kMDItemDateAdded"},
    {MetadataAttribute::lastUsedDate, "kMDItemLastUsedDate"},
    {MetadataAttribute::contentType, "kMDItemContentType"},
    {MetadataAttribute::contentTypeTree, "kMDItemContentTypeTree"},
    {MetadataAttribute::isScreenCapture, "kMDItemIsScreenCapture"},
    {MetadataAttribute::whereFroms, "kMDItemWhereFroms"},
    {MetadataAttribute::pixelWidth, "kMDItemPixelWidth"},
    {MetadataAttribute::pixelHeight, "kMDItemPixelHeight"},
    {MetadataAttribute::durationSeconds, "kMDItemDurationSeconds"},
    {MetadataAttribute::textContent, "kMDItemTextContent"},
};
} // namespace

// Gives a null string for an attribute without a row.
QString MetadataAttributes::name(MetadataAttribute attribute)
{
    for (const Entry& e : kNames)
        if (e.attribute == attribute)
            return QString::fromLatin1(e.name);
    return {};
}

// The comparison is exact and case-sensitive: `kMDItemPath` is found, `kmditempath` gives nullopt.
std::optional<MetadataAttribute> MetadataAttributes::fromName(QStringView name)
{
    for (const Entry& e : kNames)
        if (name == QLatin1String(e.name))
            return e.attribute;
    return std::nullopt;
}
