#pragma once

#include <QMetaType>
#include <QString>

// The site or application a download came from.
struct DownloadSource {
    QString id;
    QString displayName;
    QString symbol; // name of the symbol shown with it

    bool operator==(const DownloadSource& o) const
    {
        return id == o.id && displayName == o.displayName && symbol == o.symbol;
    }
    bool operator!=(const DownloadSource& o) const { return !(*this == o); }
};

inline size_t qHash(const DownloadSource& s, size_t seed = 0)
{
    return qHashMulti(seed, s.id, s.displayName, s.symbol);
}

Q_DECLARE_METATYPE(DownloadSource)
