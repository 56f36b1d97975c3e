#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// A desktop entry (a ".desktop" file, the launcher of an application), read
// as the plain key=value text it is: nothing in it is ever run.
class DesktopEntry {
public:
    // The Name of the entry's [Desktop Entry] group as the user's language
    // gives it: for a messages locale "lang_COUNTRY.ENCODING@MODIFIER" the
    // first of Name[lang_COUNTRY@MODIFIER], Name[lang_COUNTRY],
    // Name[lang@MODIFIER], Name[lang] and Name that is present and not blank,
    // with its escapes (\s \n \t \r \\) resolved; nothing when none is.
    static std::optional<QString> localizedName(const QByteArray& contents, QStringView messagesLocale);

    // The Icon of the entry's [Desktop Entry] group (an icon-theme name or an
    // absolute file path), with its escapes resolved; nothing when absent or blank.
    static std::optional<QString> icon(const QByteArray& contents);
    // The Icon of the entry at `path` (its first 64 KiB); nothing when the
    // file cannot be read or gives none.
    static std::optional<QString> iconOf(const QString& path);

    // The name to show for the entry at `path`: its localized Name for the
    // user's messages locale, else its file name without ".desktop". Reads at
    // most the first 64 KiB; a file that cannot be read gives the fallback.
    // `stamp` (the modification time in ms, 0 when unknown) lets a process-
    // wide cache answer again without reading the file; safe on any thread.
    static QString displayName(const QString& path, qint64 stamp = 0);

    // The file name without a trailing ".desktop".
    static QString fallbackName(QStringView fileName);

    // The start of the entry at `path` (its first 64 KiB), read as a file of
    // somebody else's: a regular file only, never waiting (OutsideFile);
    // nothing when there is no such file or it cannot be read.
    static std::optional<QByteArray> read(const QString& path);

    // Whether the entry's [Desktop Entry] group hides it from menus
    // (NoDisplay=true or Hidden=true).
    static bool isHidden(const QByteArray& contents);
    // Whether the entry is deleted (Hidden=true): it stands for no application
    // and hides entries of the same name in folders after its own.
    static bool isDeleted(const QByteArray& contents);
    // The MIME types of the group's MimeType list ("text/plain;image/png;").
    static QStringList mimeTypes(const QByteArray& contents);
    // The first word of the group's first Exec line, quotes removed (the
    // program as written, nothing resolved); nothing when it has none.
    static std::optional<QString> execProgram(const QByteArray& contents);
    // The program a word of an Exec line names: itself when it is an absolute
    // path to a file, else the first file of that name in a folder of PATH;
    // empty for a relative path, or when there is no such file.
    static QString resolveProgram(const QString& word);

    // The folders holding the desktop entries of installed applications:
    // (with `includeUser`) the user's ($XDG_DATA_HOME, ~/.local/share and
    // its flatpak exports), then each of $XDG_DATA_DIRS (by default
    // /usr/local/share:/usr/share) and the system's flatpak exports, each once.
    static QStringList applicationFolders(const QString& home, bool includeUser);

    // The user's messages locale: LC_ALL, else LC_MESSAGES, else LANG.
    static QString messagesLocale();
};
