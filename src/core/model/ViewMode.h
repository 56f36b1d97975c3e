#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// The browser's layout: a grid of thumbnails or a list.
class ViewMode {
public:
    enum Value : std::uint8_t { grid, list };

    constexpr ViewMode(Value v = grid) : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    static const QList<ViewMode>& allCases();
    // Exactly "grid" or "list" (case-sensitive); nothing otherwise.
    static std::optional<ViewMode> fromRawValue(QStringView raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }

private:
    Value m_value;
};

inline size_t qHash(ViewMode m, size_t seed = 0) { return qHash(m.rawValue(), seed); }

Q_DECLARE_METATYPE(ViewMode)
