#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Which picture file of the desktop's icon themes an icon name and size give,
// found by the rules Qt's own icon lookup follows: in the theme, the name's
// pictures in every folder of it (PNG before SVG), the name without its last
// dash-separated part next; then the themes it inherits (the fallback theme
// where it names none, hicolor always), then the fallback theme; of a name's
// pictures, the first in a folder made for the size, else the nearest. It reads
// nothing of Qt's, so that a picture may be found on any thread, and it opens
// no picture: the caller reads the file it names, checked (ThemePicture).
// Every folder of a theme is listed once, as the lookup is made (at most
// kMaxEntries entries): a name is then found in memory, without a call to the
// file system, whatever its number of parts and the theme's of folders, and
// so may be asked for on the window's thread. (Qt also asks
// a theme's cache, which may list a name's folders in another order, and a
// desktop's own icon engine may choose otherwise: then the same icon may be
// drawn from a picture of another size.)
class IconThemeFiles {
public:
    // Which themes to look in and where: Qt's theme names and the sound
    // theme folders (IconThemeFolders), read on the GUI thread (current();
    // none without an application) and handed to the thread that looks.
    struct Themes {
        QString name;
        QString fallback;
        QStringList searchPaths;
        // Where pictures of no theme lie, after every theme: the desktop's
        // data folders' "pixmaps" (the spec of icon themes names
        // /usr/share/pixmaps).
        QStringList pixmapFolders;
        bool operator==(const Themes&) const = default;
    };
    static Themes current();

    // The lookup for these themes: each theme's index and folders are read
    // once (a thread asking meanwhile waits for them at most `wait`), and
    // kept while the settings stay the same. Null while other settings are
    // being read, or while a read takes longer. Not on the window's thread
    // (it reads): there, listed().
    static std::shared_ptr<const IconThemeFiles>
    forThemes(const Themes& themes, std::chrono::milliseconds wait = std::chrono::milliseconds(50));
    // The lookup for these themes if it was made; null otherwise. Reads
    // nothing and waits for nothing: on any thread.
    static std::shared_ptr<const IconThemeFiles> listed(const Themes& themes);

    // Lists every folder of the themes.
    explicit IconThemeFiles(Themes themes);

    // How many folder entries a lookup takes in at most, over all its themes
    // and folders: far more than the installed themes hold together (a few
    // tens of thousands); the entries past it are not looked at.
    static constexpr qsizetype kMaxEntries = 400000;

    // How many folders an index.theme declares: its sections with a size.
    // A theme declaring more than IconThemeFolders::kMaxFolders is none.
    static qsizetype declaredFolders(const QByteArray& index);

    // The picture file for `iconName` at a square of `side` pixels (a scale
    // of 1): a theme's, else one of no theme (a PNG, drawing or XPM of that
    // name in a search path or a pixmap folder); empty when there is none.
    // From the listing alone: a file gone since (or a link to nothing) is
    // named all the same, and its reader finds nothing there.
    QString find(const QString& iconName, int side) const;

    // The names a theme is searched for, in order, for `iconName`: the name,
    // then the name without its last dash-separated part, and so on.
    static QStringList namesTried(const QString& iconName);

    const Themes& themes() const { return m_themes; }

private:
    struct Folder {
        enum class Type { Fixed, Scalable, Threshold };
        QString name;
        Type type = Type::Threshold;
        int size = 0;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;
        int scale = 1;
        bool fits(int side) const;
        int distance(int side) const;
    };
    struct Theme {
        QString name;
        // The search paths' folders of this theme, in the search paths' order.
        QStringList roots;
        // In the order of their size keys' full names ("<folder>/Size").
        std::vector<Folder> folders;
        QStringList parents;
        // Every picture's name (without .png or .svg) and where it is, in
        // the order the search paths and folders go (see kFolderBits).
        // Listed once, so that a name is looked up rather than looked for.
        QHash<QString, QVarLengthArray<quint32, 2>> pictures;
    };

    void load(const QString& name, int depth);
    void listPictures(Theme& theme);
    void listLoose();
    const Theme* theme(const QString& name) const;
    QString findIn(const QString& themeName, const QString& iconName, int side, QStringList& visited) const;

    Themes m_themes;
    std::vector<Theme> m_loaded;
    // The pictures of no theme, by file name ("name.png"): the search paths'
    // and the pixmap folders' own, each with the first folder that has it,
    // in the order they are looked in (search paths first).
    QHash<QString, qsizetype> m_loose;
    QStringList m_looseFolders;
    // The folder entries still to be taken in (kMaxEntries at the start).
    qsizetype m_entriesLeft = kMaxEntries;
};
