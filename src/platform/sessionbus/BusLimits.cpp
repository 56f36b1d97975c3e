/*
 * Measures the arguments of a D-Bus call against limits on string length, item count and nesting
 * depth. admit() passes the message to fits(), which sends each argument through variantFits();
 * that function and argumentFits() call each other to descend into containers. The first breach
 * ends the walk, and its reason travels back through `why` into the error reply. Both functions
 * check the depth on entry, so recursion is bounded.
 */
#include "BusLimits.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QStringList>
#include <QVariant>

namespace {

// Always returns false, so a check can record its reason and fail in one statement. `why` may be
// null when the caller wants only the verdict.
bool refuse(QString* why, const QString& what)
{
    if (why)
        *why = what;
    return false;
}

// The length is in the caller's unit: UTF-16 units for a QString, bytes for a QByteArray. A length
// equal to the limit passes.
bool stringFits(qsizetype length, QString* why)
{
    if (length <= BusLimits::kMaxStringLength)
        return true;
    return refuse(
        why, QStringLiteral("a string of %1 characters (at most %2)").arg(length).arg(BusLimits::kMaxStringLength));
}

bool countFits(qsizetype count, QString* why)
{
    if (count <= BusLimits::kMaxListItems)
        return true;
    return refuse(why, QStringLiteral("more than %1 items in a list").arg(BusLimits::kMaxListItems));
}

// Declared ahead because argumentFits() and variantFits() call each other.
bool variantFits(const QVariant& value, int depth, QString* why);

// A marshalled argument of a type Qt does not turn into a value of its own
// (structures, lists of them, maps): walked as it is, with each level's items
// counted as they are read.
bool argumentFits(const QDBusArgument& argument, int depth, QString* why)
{
    if (depth > BusLimits::kMaxDepth)
        return refuse(why, QStringLiteral("containers nested too deep"));
    switch (argument.currentType()) {
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType: {
        // asVariant() also moves the read position past the element, which lets the loops over
        // atEnd() advance.
        const QVariant value = argument.asVariant();
        return variantFits(value, depth + 1, why);
    }
    case QDBusArgument::ArrayType: {
        argument.beginArray();
        qsizetype count = 0;
        while (!argument.atEnd()) {
            // Counted before it is read, so the first item over the limit is refused without being
            // walked.
            if (!countFits(++count, why) || !argumentFits(argument, depth + 1, why))
                return false;
        }
        argument.endArray();
        return true;
    }
    case QDBusArgument::StructureType: {
        argument.beginStructure();
        qsizetype count = 0;
        while (!argument.atEnd()) {
            if (!countFits(++count, why) || !argumentFits(argument, depth + 1, why))
                return false;
        }
        argument.endStructure();
        return true;
    }
    case QDBusArgument::MapType: {
        argument.beginMap();
        qsizetype count = 0;
        while (!argument.atEnd()) {
            if (!countFits(++count, why))
                return false;
            argument.beginMapEntry();
            // An entry holds a key and then a value, so two reads in this order; the pair counts
            // as one item.
            if (!argumentFits(argument, depth + 1, why) || !argumentFits(argument, depth + 1, why))
                return false;
            argument.endMapEntry();
        }
        argument.endMap();
        return true;
    }
    case QDBusArgument::MapEntryType:
    case QDBusArgument::UnknownType: break;
    }
    // Whatever cannot be walked is refused, since its size is unknown.
    return refuse(why, QStringLiteral("an argument that could not be read"));
}

bool variantFits(const QVariant& value, int depth, QString* why)
{
    if (depth > BusLimits::kMaxDepth)
        return refuse(why, QStringLiteral("containers nested too deep"));
    const int type = value.metaType().id();
    if (type == QMetaType::QString)
        return stringFits(value.toString().size(), why);
    if (type == QMetaType::QByteArray)
        return stringFits(value.toByteArray().size(), why);
    if (type == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        if (!countFits(list.size(), why))
            return false;
        for (const QString& s : list)
            if (!stringFits(s.size(), why))
                return false;
        return true;
    }
    if (type == qMetaTypeId<QDBusObjectPath>())
        return stringFits(value.value<QDBusObjectPath>().path().size(), why);
    if (type == qMetaTypeId<QDBusSignature>())
        return stringFits(value.value<QDBusSignature>().signature().size(), why);
    // Unwrapping costs a level, so variants nested in variants reach the depth limit too.
    if (type == qMetaTypeId<QDBusVariant>())
        return variantFits(value.value<QDBusVariant>().variant(), depth + 1, why);
    if (type == qMetaTypeId<QDBusArgument>()) {
        // Read from a copy: the walk moves the argument's read position.
        const QDBusArgument argument = value.value<QDBusArgument>();
        // Each hand-over adds a level as well. For an array of structures of strings, the argument
        // is at 0, the array at 1, a structure at 2, its string at 3 and the string's value at 4.
        return argumentFits(argument, depth + 1, why);
    }
    if (type == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        if (!countFits(list.size(), why))
            return false;
        for (const QVariant& item : list)
            if (!variantFits(item, depth + 1, why))
                return false;
        return true;
    }
    if (type == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        if (!countFits(map.size(), why))
            return false;
        // Keys are plain strings and need only the length check; values may be containers and go
        // one level deeper.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!stringFits(it.key().size(), why) || !variantFits(it.value(), depth + 1, why))
                return false;
        return true;
    }
    // Numbers, booleans, file descriptors: nothing to measure.
    return true;
}

} // namespace

bool BusLimits::fits(const QVariant& argument, QString* why) { return variantFits(argument, 0, why); }

bool BusLimits::fits(const QDBusMessage& message, QString* why)
{
    const QVariantList arguments = message.arguments();
    // The argument list itself is held to the item limit, and each argument then starts again at
    // depth 0.
    if (!countFits(arguments.size(), why))
        return false;
    for (const QVariant& argument : arguments)
        if (!variantFits(argument, 0, why))
            return false;
    return true;
}

bool BusLimits::admit(const QDBusContext& context) { return admit(context, QString()); }

// `made` is text the caller built from the arguments. On false the error reply has already been
// sent, so the calling slot should just return; Qt ignores its return value.
bool BusLimits::admit(const QDBusContext& context, const QString& made)
{
    // A direct call from within the process has no message to measure and nobody to send an error
    // to.
    if (!context.calledFromDBus())
        return true;
    QString why;
    if (fits(context.message(), &why)) {
        // Terms that each fit can still join into a text over the limit, so the result is measured
        // separately.
        if (made.size() <= kMaxStringLength)
            return true;
        why = QStringLiteral("terms that join into a query of %1 characters (at most %2)")
                  .arg(made.size())
                  .arg(kMaxStringLength);
    }
    context.sendErrorReply(QLatin1String(kErrorName), QStringLiteral("The call carries %1.").arg(why));
    return false;
}
