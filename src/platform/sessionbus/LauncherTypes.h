#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

class QDBusArgument;

// The structured answers of the desktop launchers' search interfaces, as
// they travel on the bus.

// One match of KRunner's runner interface (org.kde.krunner1), "(sssida{sv})":
// id, text, icon name, category relevance, relevance, properties.
struct KRunnerMatch {
    QString id;
    QString text;
    QString iconName;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};

// An action KRunner offers on the matches, "(sss)": id, text, icon name.
struct KRunnerAction {
    QString id;
    QString text;
    QString iconName;
};

QDBusArgument& operator<<(QDBusArgument& a, const KRunnerMatch& m);
const QDBusArgument& operator>>(const QDBusArgument& a, KRunnerMatch& m);
QDBusArgument& operator<<(QDBusArgument& a, const KRunnerAction& m);
const QDBusArgument& operator>>(const QDBusArgument& a, KRunnerAction& m);

Q_DECLARE_METATYPE(KRunnerMatch)
Q_DECLARE_METATYPE(KRunnerAction)

namespace LauncherTypes {
// Makes the bus know these types and lists of them, and the shell search
// provider's list of result descriptions, "aa{sv}" (before an object that
// answers with them is exported; more than once does no harm).
void registerOnBus();
} // namespace LauncherTypes
