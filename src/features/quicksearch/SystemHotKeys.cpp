/*
 * Answers which desktop shortcut, if any, uses the same keys as a given combination. The
 * one-argument conflict() collects the shortcuts through enabledEntries(), which parses KDE's
 * settings file when it can be read and otherwise returns the built-in table, then passes them to
 * the two-argument overload for the comparison. Both sources turn key text into a QKeyCombination
 * through keysOf(), so comparison is by key and modifiers, not by spelling. Apart from the
 * built-in table, which is built once, nothing is kept between calls.
 */
#include "SystemHotKeys.h"

#include "features/quicksearch/HotKeyKeys.h"
#include "platform/files/OutsideFile.h"

#include <QFile>
#include <QKeySequence>
#include <QStandardPaths>

namespace {

std::optional<QKeyCombination> keysOf(const QString& text)
{
    const QKeySequence seq = QKeySequence::fromString(text.trimmed(), QKeySequence::PortableText);
    // A global shortcut is one chord. Empty text parses to a count of 0 and "Ctrl+K, Ctrl+C" to 2,
    // so both are refused, and the count test must come first because seq[0] needs at least one
    // chord.
    if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown)
        return std::nullopt;
    return seq[0];
}

} // namespace

const QList<SystemHotKeys::Entry>& SystemHotKeys::builtInEntries()
{
    static const QList<Entry> entries = [] {
        const QList<std::pair<const char*, const char*>> table = {
            {"Meta+Space", "Switch to next input source"},
            {"Shift+Meta+Space", "Switch to previous input source"},
            {"Alt+Tab", "Switch applications"},
            {"Alt+F2", "Show the run command prompt"},
            {"Alt+F4", "Close window"},
            {"Ctrl+Alt+T", "Launch terminal"},
            {"Ctrl+Alt+Del", "Log out"},
            {"Meta+L", "Lock screen"},
            {"Meta+A", "Show all apps"},
            {"Meta+V", "Show the notification list"},
            {"Meta+D", "Hide all normal windows"},
            {"Meta+H", "Hide window"},
        };
        QList<Entry> list;
        // The result of keysOf() is dereferenced unchecked, so each row of the table must hold one
        // chord that QKeySequence can parse.
        for (const auto& [keys, name] : table)
            list.append({*keysOf(QString::fromLatin1(keys)), QString::fromLatin1(name)});
        return list;
    }();
    return entries;
}

QList<SystemHotKeys::Entry> SystemHotKeys::parseKdeShortcuts(const QString& text)
{
    // key=active shortcuts (tab-separated),default,friendly name
    QList<Entry> entries;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1Char('#')))
            continue;
        // A line without "=" gives -1 and one with nothing before it gives 0; neither has a key to
        // fall back on as a name.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        if (key == QLatin1String("_k_friendly_name"))
            continue;
        const QStringList parts = line.mid(eq + 1).split(QLatin1Char(','));
        if (parts.size() < 3)
            continue;
        // The friendly name may itself contain commas, so everything from the third field on is
        // joined again. For "Show=Meta+D\tMeta+H,none,Show, then hide", with a tab between the
        // shortcuts, this gives two entries, both named "Show, then hide".
        const QString name = parts.mid(2).join(QLatin1Char(',')).trimmed();
        for (const QString& shortcut : parts[0].split(QLatin1Char('\t'))) {
            if (shortcut.isEmpty() || shortcut == QLatin1String("none"))
                continue;
            if (const auto keys = keysOf(shortcut))
                entries.append({*keys, name.isEmpty() ? key : name});
        }
    }
    return entries;
}

QList<SystemHotKeys::Entry> SystemHotKeys::enabledEntries()
{
    const QString kde =
        QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kglobalshortcutsrc"));
    if (!kde.isEmpty()) {
        // The desktop's file: a pipe or a huge file there gives nothing.
        const OutsideFile::Result file = OutsideFile::read(kde, 1 << 20, OutsideFile::OverCap::ReadStart);
        // A readable file is the whole answer even when it yields no entries; the built-in table
        // stands in only when the file is absent or the read fails.
        if (file.ok())
            return parseKdeShortcuts(QString::fromUtf8(file.bytes));
    }
    return builtInEntries();
}

std::optional<QString> SystemHotKeys::conflict(const HotKeyCombo& combo) { return conflict(combo, enabledEntries()); }

std::optional<QString> SystemHotKeys::conflict(const HotKeyCombo& combo, const QList<Entry>& entries)
{
    const int key = HotKeyKeys::qtKey(combo.keyCode);
    if (key == Qt::Key_unknown)
        return std::nullopt;
    const QKeyCombination wanted(HotKeyKeys::qtModifiers(combo.modifiers), Qt::Key(key));
    // The modifiers must match exactly, so Shift+Meta+L does not collide with Meta+L. The first
    // match in list order supplies the name.
    for (const Entry& e : entries) {
        if (e.keys == wanted)
            return e.name.isEmpty() ? QStringLiteral("a desktop keyboard shortcut") : e.name;
    }
    return std::nullopt;
}
