#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeType;

// The desktop's installed thumbnailers: "*.thumbnailer" key files in
// $XDG_DATA_HOME/thumbnailers and each $XDG_DATA_DIRS/thumbnailers, each with a
// "[Thumbnailer Entry]" group naming TryExec, Exec and MimeType.
//
// Folders earlier in the search list win: a file of the same name further down
// is hidden, and for a MIME type the first thumbnailer (in folder order, then
// by file name) that handles it and whose program is installed is used.
class ThumbnailerRegistry {
public:
    struct Thumbnailer {
        // The key file's name ("gdk-pixbuf-thumbnailer.thumbnailer").
        QString name;
        QString tryExec;
        // The Exec line split into arguments, field codes not yet substituted.
        QStringList exec;
        QStringList mimeTypes;

        // Whether the Exec program (and the TryExec program, when named) is
        // installed: an absolute path to an executable file, or found in PATH.
        bool isInstalled() const;

        // The program (resolved through PATH) and its arguments with %u (the
        // file's URI), %i (its path), %o (the output PNG), %s (the size in
        // pixels) and %% substituted, each argument kept whole whatever it
        // holds; unknown field codes are dropped. Nothing when the program (or
        // the TryExec program) is not installed.
        std::optional<std::pair<QString, QStringList>> command(const QString& uri, const QString& inputPath,
                                                               const QString& outputPath, int size) const;
    };

    // Thumbnailer folders, most important first.
    explicit ThumbnailerRegistry(QStringList searchFolders = defaultSearchFolders());

    // "$XDG_DATA_HOME/thumbnailers" then "<dir>/thumbnailers" for each
    // $XDG_DATA_DIRS entry (default "/usr/local/share:/usr/share").
    static QStringList defaultSearchFolders();

    // The thumbnailer for a file type (its name or one of its aliases), when one
    // is installed.
    std::optional<Thumbnailer> thumbnailerFor(const QMimeType& mime) const;
    std::optional<Thumbnailer> thumbnailerFor(const QString& mimeName) const;

    const QStringList& searchFolders() const { return m_folders; }
    const QList<Thumbnailer>& thumbnailers() const;

    // Reads one key file; nothing when it has no usable Exec or MimeType.
    static std::optional<Thumbnailer> parse(const QByteArray& contents, const QString& name);
    // Splits an Exec value into arguments by the desktop-entry quoting rules
    // (double quotes, backslash escapes inside them); nothing when malformed.
    static std::optional<QStringList> splitExec(const QString& exec);

private:
    void load() const;

    QStringList m_folders;
    mutable bool m_loaded = false;
    mutable QList<Thumbnailer> m_thumbnailers;
};
