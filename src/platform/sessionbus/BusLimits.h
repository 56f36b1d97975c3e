#pragma once

#include <QString>
#include <QtGlobal>

class QDBusContext;
class QDBusMessage;
class QVariant;

// How much a caller on the bus may send to one of the application's exported
// methods: what a person types into a launcher or a launcher sends for it,
// with room to spare. A call beyond it is refused with
// org.freedesktop.DBus.Error.LimitsExceeded before any work is done: a query
// of megabytes would hold the search (and the memory) for seconds.
namespace BusLimits {

// Characters (UTF-16 units) of one string, object path or signature, and of
// what a method makes of its arguments (terms joined into one query).
inline constexpr qsizetype kMaxStringLength = 4096;
// Items of one list or entries of one map.
inline constexpr qsizetype kMaxListItems = 64;
// Containers within containers.
inline constexpr int kMaxDepth = 8;
// The D-Bus error a refused call gets.
inline constexpr const char* kErrorName = "org.freedesktop.DBus.Error.LimitsExceeded";

// Whether every argument of `message` (and everything inside them) is within
// the limits; `why` receives what is not.
bool fits(const QDBusMessage& message, QString* why = nullptr);
bool fits(const QVariant& argument, QString* why = nullptr);

// Inside an exported method called from the bus: true when the call's
// arguments are within the limits; otherwise the caller gets the error and
// the method is to return at once. Outside a bus call, true.
bool admit(const QDBusContext& context);
// The same, and `made` (what the method makes of its arguments: terms joined
// into one query) is within a string's limit too: many terms that each fit
// may join into a query no caller may send as one string.
bool admit(const QDBusContext& context, const QString& made);

} // namespace BusLimits
