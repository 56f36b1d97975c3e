#pragma once

#include <QString>
#include <QStringList>

// One row of the download-source catalogue: a site or application that
// downloads are recognised as coming from.
struct KnownSource {
    struct Rgb {
        double red = 0;
        double green = 0;
        double blue = 0;
        bool operator==(const Rgb& o) const = default;
    };

    QString id;     // stable lower-case source key
    QString name;   // display name
    QString symbol; // symbol name of the icon
    Rgb rgb;        // tint, sRGB, each 0 to 1
    // Lower-case hosts, matched as whole hosts and as parent domains; an entry
    // that begins with "*" is a bare suffix pattern.
    QStringList hosts;
    // Words and phrases by which a user names the source in a search.
    QStringList aliases;
    // Names of downloading applications (quarantine agent) that stand for it.
    QStringList agents;

    bool operator==(const KnownSource& o) const = default;
};
