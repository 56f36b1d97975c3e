#pragma once

#include "core/model/FileCategory.h"

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

// One destination of the main window's sidebar.
class SidebarItem {
public:
    // The cases in declaration order; the order takes part in the hash.
    enum class Kind : std::uint8_t { home, category, downloads, tool, savedSearch, search };

    static SidebarItem home() { return SidebarItem(Kind::home); }
    static SidebarItem category(FileCategory c);
    static SidebarItem downloads() { return SidebarItem(Kind::downloads); }
    // A feature's tool, by the id its feature gives it ("duplicates"); the
    // features say what it shows (FeatureRegistry). The id is also the item's
    // `id()`, so it must not be one of the other cases' ids.
    static SidebarItem tool(const QString& id);
    // A saved search, by its identifier.
    static SidebarItem savedSearch(const QUuid& id);
    static SidebarItem search() { return SidebarItem(Kind::search); }

    Kind kind() const { return m_kind; }
    // The payload of `category`, `tool` and `savedSearch`; nothing for the
    // other cases.
    std::optional<FileCategory> fileCategory() const;
    std::optional<QString> toolId() const;
    std::optional<QUuid> savedSearchId() const;

    // "home", "cat.images", "downloads", the tool's id ("duplicates"),
    // "saved.<UUID in upper case>", "search".
    QString id() const;

    // Same case and, for `category`, `tool` and `savedSearch`, the same payload.
    bool operator==(const SidebarItem& o) const;
    bool operator!=(const SidebarItem& o) const { return !(*this == o); }

private:
    explicit SidebarItem(Kind k) : m_kind(k) {}

    Kind m_kind;
    FileCategory m_category = FileCategory::images; // meaningful for `category` only
    QString m_tool;                                 // meaningful for `tool` only
    QUuid m_savedSearch;                            // meaningful for `savedSearch` only
};

size_t qHash(const SidebarItem& item, size_t seed = 0);

Q_DECLARE_METATYPE(SidebarItem)
