/*
 * Builds, compares and hashes a sidebar destination, a kind plus at most one meaningful payload.
 * The factories fill the payload that belongs to their kind, and the optional getters give it back
 * only for that kind. Equality and hashing both follow this rule, so items can serve as hash keys.
 */
#include "SidebarItem.h"

SidebarItem SidebarItem::category(FileCategory c)
{
    SidebarItem item(Kind::category);
    item.m_category = c;
    return item;
}

SidebarItem SidebarItem::tool(const QString& id)
{
    SidebarItem item(Kind::tool);
    item.m_tool = id;
    return item;
}

SidebarItem SidebarItem::savedSearch(const QUuid& id)
{
    SidebarItem item(Kind::savedSearch);
    item.m_savedSearch = id;
    return item;
}

std::optional<FileCategory> SidebarItem::fileCategory() const
{
    if (m_kind == Kind::category)
        return m_category;
    return std::nullopt;
}

std::optional<QString> SidebarItem::toolId() const
{
    if (m_kind == Kind::tool)
        return m_tool;
    return std::nullopt;
}

std::optional<QUuid> SidebarItem::savedSearchId() const
{
    if (m_kind == Kind::savedSearch)
        return m_savedSearch;
    return std::nullopt;
}

// Category and saved-search ids carry a prefix that sets them apart from the fixed words; a tool's
// id is returned bare.
QString SidebarItem::id() const
{
    switch (m_kind) {
    case Kind::home: return QStringLiteral("home");
    case Kind::category: return QStringLiteral("cat.") + m_category.rawValue();
    case Kind::downloads: return QStringLiteral("downloads");
    case Kind::tool: return m_tool;
    case Kind::savedSearch: return QStringLiteral("saved.") + m_savedSearch.toString(QUuid::WithoutBraces).toUpper();
    case Kind::search: return QStringLiteral("search");
    }
    return {};
}

// Kinds are compared first, then only the payload in use, so the defaults in the other fields play
// no part.
bool SidebarItem::operator==(const SidebarItem& o) const
{
    if (m_kind != o.m_kind)
        return false;
    if (m_kind == Kind::category)
        return m_category == o.m_category;
    if (m_kind == Kind::tool)
        return m_tool == o.m_tool;
    if (m_kind == Kind::savedSearch)
        return m_savedSearch == o.m_savedSearch;
    return true;
}

size_t qHash(const SidebarItem& item, size_t seed)
{
    // Mixes in the kind and then the payload that the getters expose, the same parts that equality
    // compares, so equal items hash alike.
    seed = qHashMulti(seed, int(item.kind()));
    if (auto c = item.fileCategory())
        seed = qHashMulti(seed, c->rawValue());
    if (auto t = item.toolId())
        seed = qHashMulti(seed, *t);
    if (auto u = item.savedSearchId())
        seed = qHashMulti(seed, *u);
    return seed;
}
