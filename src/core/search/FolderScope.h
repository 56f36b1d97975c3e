#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <optional>

// One of the six standard user folders a search can be restricted to.
class FolderScope {
public:
    enum Value : std::uint8_t { desktop, downloads, documents, pictures, movies, music };

    constexpr FolderScope(Value v) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    static const QList<FolderScope>& allCases();
    // Exactly one of the six raw values (case-sensitive).
    static std::optional<FolderScope> fromRawValue(QStringView raw);
    QString rawValue() const;
    // "Desktop", "Downloads", ...
    QString label() const;
    // The folder's path and URL.
    QString path() const;
    QUrl url() const;

private:
    Value m_value;
};

inline size_t qHash(FolderScope f, size_t seed = 0) { return ::qHash(int(f), seed); }
