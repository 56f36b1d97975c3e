#include "IconThemeFiles.h"

#include "platform/files/OutsideFile.h"
#include "platform/themes/IconThemeFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

#include <dirent.h>

namespace {
// Where a picture is, in one number: the search path's index above
// kFolderBits bits of the folder's index, then a bit set for an SVG.
constexpr int kFolderBits = 20;
// Themes inherit a few levels deep; a longer chain is a loop or a fault.
constexpr int kMaxInheritDepth = 8;

QStringList listValue(const QString& value)
{
    QStringList out;
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

// The sections of an index.theme, each a table of its keys.
QHash<QString, QHash<QString, QString>> parseIndex(const QByteArray& bytes)
{
    QHash<QString, QHash<QString, QString>> sections;
    QHash<QString, QString>* current = nullptr;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &sections[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq <= 0)
            continue;
        current->insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return sections;
}

int intValue(const QHash<QString, QString>& keys, const char* key, int fallback)
{
    bool ok = false;
    const int v = keys.value(QLatin1String(key)).toInt(&ok);
    return ok ? v : fallback;
}
} // namespace

IconThemeFiles::Themes IconThemeFiles::current()
{
    // Without an application there is no icon theme (FileIcon draws its page).
    if (!QCoreApplication::instance())
        return {};
    // The folders are named, not looked at: a name is looked for in them
    // off this thread.
    QStringList pixmaps;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        pixmaps.append(data + QStringLiteral("/pixmaps"));
    return Themes{QIcon::themeName(), QIcon::fallbackThemeName(), IconThemeFolders::themeFolders(), pixmaps};
}

namespace {
// The lookup last made, and the settings being read now.
struct Lookups {
    std::mutex mutex;
    std::shared_ptr<const IconThemeFiles> last;
    // A thread asking for the same waits for them a short while (a listing
    // stuck on a hung folder holds up only the thread that reads), one
    // asking for others (the theme just changed) gets none.
    std::optional<std::pair<IconThemeFiles::Themes, std::shared_future<std::shared_ptr<const IconThemeFiles>>>> reading;
};
Lookups& lookups()
{
    static Lookups l;
    return l;
}
} // namespace

std::shared_ptr<const IconThemeFiles> IconThemeFiles::listed(const Themes& themes)
{
    std::lock_guard l(lookups().mutex);
    return lookups().last && lookups().last->themes() == themes ? lookups().last : nullptr;
}

std::shared_ptr<const IconThemeFiles> IconThemeFiles::forThemes(const Themes& themes, std::chrono::milliseconds wait)
{
    using Read = std::shared_future<std::shared_ptr<const IconThemeFiles>>;
    Lookups& all = lookups();
    std::promise<std::shared_ptr<const IconThemeFiles>> promise;
    Read other;
    {
        std::lock_guard l(all.mutex);
        if (all.last && all.last->themes() == themes)
            return all.last;
        if (all.reading && all.reading->first != themes)
            return nullptr;
        if (all.reading)
            other = all.reading->second;
        else
            all.reading.emplace(themes, promise.get_future().share());
    }
    if (other.valid())
        return other.wait_for(wait) == std::future_status::ready ? other.get() : nullptr;
    const auto finish = [&](std::shared_ptr<const IconThemeFiles> files) {
        {
            std::lock_guard l(all.mutex);
            all.reading.reset();
            if (files)
                all.last = files;
        }
        promise.set_value(files);
        return files;
    };
    try {
        return finish(std::make_shared<const IconThemeFiles>(themes));
    } catch (...) {
        finish(nullptr);
        throw;
    }
}

qsizetype IconThemeFiles::declaredFolders(const QByteArray& index)
{
    // One pass over the bytes, without the tables parseIndex() makes: an
    // index is counted before it is read for good, and a hostile one may
    // declare tens of thousands. A section counts once, at its first size
    // that is not 0 (parseIndex() takes the last: this count is never less).
    qsizetype folders = 0;
    bool counted = true;
    for (qsizetype start = 0; start < index.size();) {
        qsizetype end = index.indexOf('\n', start);
        if (end < 0)
            end = index.size();
        const QByteArray line = index.mid(start, end - start).trimmed();
        start = end + 1;
        if (line.startsWith('[') && line.endsWith(']')) {
            counted = false;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (counted || eq <= 0 || line.left(eq).trimmed() != "Size")
            continue;
        bool ok = false;
        if (line.mid(eq + 1).trimmed().toInt(&ok) != 0 && ok) {
            ++folders;
            counted = true;
        }
    }
    return folders;
}

IconThemeFiles::IconThemeFiles(Themes themes) : m_themes(std::move(themes))
{
    load(m_themes.name, 0);
    load(m_themes.fallback, 0);
    listLoose();
}

void IconThemeFiles::load(const QString& name, int depth)
{
    if (name.isEmpty() || depth > kMaxInheritDepth || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
        || name == QLatin1String(".") || theme(name))
        return;
    Theme theme;
    theme.name = name;
    QHash<QString, QHash<QString, QString>> index;
    bool indexed = false;
    for (const QString& path : m_themes.searchPaths) {
        // Qt's resources are Qt's to read.
        if (path.isEmpty() || path.startsWith(QLatin1Char(':')))
            continue;
        const QString root = path + QLatin1Char('/') + name;
        if (!QFileInfo(root).isDir())
            continue;
        theme.roots.append(root);
        if (indexed)
            continue;
        const OutsideFile::Result read =
            OutsideFile::read(root + QStringLiteral("/index.theme"), IconThemeFolders::kIndexCap);
        if (read.ok()) {
            index = parseIndex(read.bytes);
            indexed = true;
        }
    }
    // A theme is the one whose index comes first; without one there is no
    // such theme (and the fallback theme is looked in under its name).
    if (!indexed)
        return;
    // Every section with a size is a folder, taken in the order of their
    // size keys' full names ("<folder>/Size"), as Qt takes them.
    QStringList names = index.keys();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a + QStringLiteral("/Size") < b + QStringLiteral("/Size");
    });
    for (const QString& folderName : std::as_const(names)) {
        const QHash<QString, QString>& keys = index[folderName];
        Folder f;
        f.name = folderName;
        f.size = intValue(keys, "Size", 0);
        if (f.size == 0 || folderName.contains(QLatin1String("..")))
            continue;
        const QString type = keys.value(QStringLiteral("Type"));
        f.type = type == QLatin1String("Fixed") ? Folder::Type::Fixed
            : type == QLatin1String("Scalable") ? Folder::Type::Scalable
                                                : Folder::Type::Threshold;
        f.minSize = intValue(keys, "MinSize", f.size);
        f.maxSize = intValue(keys, "MaxSize", f.size);
        f.threshold = intValue(keys, "Threshold", 2);
        f.scale = intValue(keys, "Scale", 1);
        theme.folders.push_back(std::move(f));
    }
    // An index that declares far more folders than a theme has is none (its
    // folder was left out as the program started; it changed since).
    if (qsizetype(theme.folders.size()) > IconThemeFolders::kMaxFolders)
        return;
    theme.parents = listValue(index.value(QStringLiteral("Icon Theme")).value(QStringLiteral("Inherits")));
    if (theme.parents.isEmpty() && !m_themes.fallback.isEmpty())
        theme.parents.append(m_themes.fallback);
    if (!theme.parents.contains(QLatin1String("hicolor")))
        theme.parents.append(QStringLiteral("hicolor"));
    listPictures(theme);
    const QStringList parents = theme.parents;
    m_loaded.push_back(std::move(theme));
    for (const QString& parent : parents)
        load(parent, depth + 1);
}

namespace {
// Calls `take(name)` for each entry of `folder` while `left` (counted down
// for each) lasts.
template <typename Take>
void listFolder(const QString& folder, qsizetype& left, Take&& take)
{
    if (left <= 0)
        return;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (left > 0) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        --left;
        take(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
}
} // namespace

void IconThemeFiles::listLoose()
{
    for (const QStringList* folders : {&m_themes.searchPaths, &m_themes.pixmapFolders})
        for (const QString& folder : *folders) {
            const qsizetype index = m_looseFolders.size();
            m_looseFolders.append(folder);
            if (folder.isEmpty() || folder.startsWith(QLatin1Char(':')))
                continue;
            listFolder(folder, m_entriesLeft, [&](const QString& file) {
                if (file.endsWith(QLatin1String(".png")) || file.endsWith(QLatin1String(".svg"))
                    || file.endsWith(QLatin1String(".xpm")))
                    if (!m_loose.contains(file))
                        m_loose.insert(file, index);
            });
        }
}

void IconThemeFiles::listPictures(Theme& theme)
{
    // Far more than any theme has; the bits of a place hold no more.
    constexpr qsizetype kMaxRoots = 1 << 10, kMaxFolders = qsizetype(1) << kFolderBits;
    for (qsizetype r = 0; r < std::min(theme.roots.size(), kMaxRoots); ++r) {
        for (size_t f = 0; f < std::min(theme.folders.size(), size_t(kMaxFolders)); ++f) {
            listFolder(theme.roots[r] + QLatin1Char('/') + theme.folders[f].name, m_entriesLeft,
                       [&](const QString& file) {
                           const bool svg = file.endsWith(QLatin1String(".svg"));
                           if (svg || file.endsWith(QLatin1String(".png")))
                               theme.pictures[file.chopped(4)].append(quint32(r) << (kFolderBits + 1) | quint32(f) << 1
                                                                      | (svg ? 1u : 0u));
                       });
        }
    }
}

const IconThemeFiles::Theme* IconThemeFiles::theme(const QString& name) const
{
    for (const Theme& t : m_loaded)
        if (t.name == name)
            return &t;
    return nullptr;
}

bool IconThemeFiles::Folder::fits(int side) const
{
    if (scale != 1)
        return false;
    switch (type) {
    case Type::Fixed: return side == size;
    case Type::Scalable: return minSize <= side && side <= maxSize;
    case Type::Threshold: return size - threshold <= side && side <= size + threshold;
    }
    return false;
}

int IconThemeFiles::Folder::distance(int side) const
{
    switch (type) {
    case Type::Fixed: return std::abs(size * scale - side);
    case Type::Scalable:
        if (side < minSize * scale)
            return minSize * scale - side;
        if (side > maxSize * scale)
            return side - maxSize * scale;
        return 0;
    case Type::Threshold:
        if (side < (size - threshold) * scale)
            return minSize * scale - side;
        if (side > (size + threshold) * scale)
            return side - maxSize * scale;
        return 0;
    }
    return INT_MAX;
}

QString IconThemeFiles::findIn(const QString& themeName, const QString& iconName, int side, QStringList& visited) const
{
    visited.append(themeName);
    const Theme* t = theme(themeName);
    if (!t)
        t = theme(m_themes.fallback);
    if (!t)
        return {};
    struct Entry {
        const Folder* folder;
        QString file;
    };
    for (const QString& name : namesTried(iconName)) {
        // A folder's PNG picture, else its SVG one; the PNG pictures first,
        // the last folder's first.
        std::vector<Entry> entries;
        if (const auto listed = t->pictures.constFind(name); listed != t->pictures.cend()) {
            // The folders that list the name, in order, each with the kinds
            // of picture it has.
            QVarLengthArray<std::pair<quint32, int>, 4> folders;
            for (const quint32 place : *listed) {
                const quint32 where = place >> 1;
                auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == where; });
                if (it == folders.end())
                    it = folders.insert(folders.end(), {where, 0});
                it->second |= (place & 1u) ? 2 : 1;
            }
            for (const auto& [where, kinds] : folders) {
                const Folder& folder = t->folders[size_t(where & ((1u << kFolderBits) - 1))];
                const QString base = t->roots[qsizetype(where >> kFolderBits)] + QLatin1Char('/') + folder.name
                    + QLatin1Char('/') + name;
                if (kinds & 1)
                    entries.insert(entries.begin(), Entry{&folder, base + QStringLiteral(".png")});
                else
                    entries.push_back(Entry{&folder, base + QStringLiteral(".svg")});
            }
        }
        if (!entries.empty()) {
            for (const Entry& e : entries)
                if (e.folder->fits(side))
                    return e.file;
            const Entry* nearest = &entries.front();
            for (const Entry& e : entries)
                if (e.folder->distance(side) < nearest->folder->distance(side))
                    nearest = &e;
            return nearest->file;
        }
    }
    for (const QString& parent : t->parents)
        if (!visited.contains(parent))
            if (QString file = findIn(parent, iconName, side, visited); !file.isEmpty())
                return file;
    return {};
}

QStringList IconThemeFiles::namesTried(const QString& iconName)
{
    QStringList names;
    QString name = iconName;
    while (!name.isEmpty()) {
        names.append(name);
        const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
        if (dash < 0)
            break;
        name.truncate(dash);
    }
    return names;
}

QString IconThemeFiles::find(const QString& iconName, int side) const
{
    if (iconName.isEmpty() || iconName.contains(QLatin1Char('/')) || side <= 0)
        return {};
    QStringList visited;
    if (!m_themes.name.isEmpty())
        if (QString file = findIn(m_themes.name, iconName, side, visited); !file.isEmpty())
            return file;
    if (!m_themes.fallback.isEmpty())
        if (QString file = findIn(m_themes.fallback, iconName, side, visited); !file.isEmpty())
            return file;
    // A picture of no theme, by its whole name, in the search paths
    // themselves and then the pixmap folders: the first folder that has one,
    // its PNG before its drawing before its XPM.
    qsizetype first = m_looseFolders.size();
    QString file;
    for (const char* suffix : {".png", ".svg", ".xpm"})
        if (const auto it = m_loose.constFind(iconName + QLatin1String(suffix)); it != m_loose.cend() && *it < first) {
            first = *it;
            file = m_looseFolders[first] + QLatin1Char('/') + it.key();
        }
    return file;
}
