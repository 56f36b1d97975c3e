/*
 * Converts the launcher structs to and from D-Bus structures and registers them with Qt. Each pair
 * of operators must keep the same field order, which is also the order on the wire.
 */
#include "LauncherTypes.h"

#include <QDBusArgument>
#include <QDBusMetaType>

QDBusArgument& operator<<(QDBusArgument& a, const KRunnerMatch& m)
{
    a.beginStructure();
    a << m.id << m.text << m.iconName << m.type << m.relevance << m.properties;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, KRunnerMatch& m)
{
    a.beginStructure();
    a >> m.id >> m.text >> m.iconName >> m.type >> m.relevance >> m.properties;
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const KRunnerAction& m)
{
    a.beginStructure();
    a << m.id << m.text << m.iconName;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, KRunnerAction& m)
{
    a.beginStructure();
    a >> m.id >> m.text >> m.iconName;
    a.endStructure();
    return a;
}

void LauncherTypes::registerOnBus()
{
    // Qt finds a type's signature by running its operator<<, so a field added there changes what
    // callers see.
    qDBusRegisterMetaType<KRunnerMatch>();
    qDBusRegisterMetaType<QList<KRunnerMatch>>();
    qDBusRegisterMetaType<KRunnerAction>();
    qDBusRegisterMetaType<QList<KRunnerAction>>();
    // QVariantMap itself is built into Qt's D-Bus types; its list is not.
    qDBusRegisterMetaType<QList<QVariantMap>>();
}
