#pragma once

#include "platform/metadata/MetadataPredicate.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

class FileCategorySet;

// One of the eight library categories.
class FileCategory {
public:
    enum Value : std::uint8_t { images, videos, music, documents, archives, apps, screenshots, installers };

    constexpr FileCategory(Value v) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    static const QList<FileCategory>& allCases();
    static std::optional<FileCategory> fromRawValue(QStringView raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    QString symbol() const;
    QColor tint() const;
    // The type identifiers whose content-type-tree match makes the predicate.
    QStringList contentTypeTree() const;
    // Lower-case extensions used by `classify`.
    const QStringList& extensions() const;
    MetadataPredicate spotlightPredicate() const;

    // The categories of one file, from its extension, content type and
    // screen-capture flag. Never touches the file system.
    // Screen captures are recognised by ScreenCaptureRule alone.
    static FileCategorySet classify(QStringView path, const std::optional<QString>& contentType, bool isScreenCapture);

private:
    Value m_value;
};

inline size_t qHash(FileCategory c, size_t seed = 0) { return ::qHash(int(c), seed); }

// A set of categories, held as bits.
class FileCategorySet {
public:
    constexpr FileCategorySet() = default;
    FileCategorySet(std::initializer_list<FileCategory> cats)
    {
        for (FileCategory c : cats)
            insert(c);
    }
    void insert(FileCategory c) { m_bits |= std::uint8_t(1u << int(c)); }
    void remove(FileCategory c) { m_bits &= std::uint8_t(~(1u << int(c))); }
    bool contains(FileCategory c) const { return m_bits & (1u << int(c)); }
    bool isEmpty() const { return m_bits == 0; }
    int size() const { return __builtin_popcount(m_bits); }
    // Members in declaration order.
    QList<FileCategory> values() const;
    std::uint8_t bits() const { return m_bits; }
    bool operator==(const FileCategorySet& o) const { return m_bits == o.m_bits; }

private:
    std::uint8_t m_bits = 0;
};
