#pragma once

#include <QString>
#include <QStringList>

// A web browser (or, for a fallback, any application) named by the agent of a
// download's quarantine record.
struct BrowserInfo {
    QString name;
    QStringList bundleIDs;  // the application's identifiers on the other system, in order of preference
    QStringList agents;     // agent names that identify it (case-insensitive prefixes)
    bool isBrowser = false; // false for the fallback named after an unknown agent
    QStringList desktopIDs; // its desktop entries on Linux ("firefox.desktop"), in order of preference

    bool operator==(const BrowserInfo& o) const = default;
};

inline size_t qHash(const BrowserInfo& b, size_t seed = 0)
{
    return qHashMulti(seed, b.name, b.bundleIDs, b.agents, b.isBrowser, b.desktopIDs);
}
