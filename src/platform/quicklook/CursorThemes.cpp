/*
 * Sorts icon-theme folders into those kept for cursors and those left out with a reason, by
 * following themes through their index.theme files and checking the index and cursor files met on
 * the way. followOnDisk hands follow to a disk pool thread and waits a bounded time for it. follow
 * repeats firstRefusal, taking out one folder per refusal, until a walk finds nothing to refuse.
 * Each walk starts from the names asked for and the entries of the folders still kept, and
 * inherited supplies further names.
 */
#include "CursorThemes.h"

#include "platform/concurrency/BackgroundWork.h"
#include "platform/files/OutsideFile.h"
#include "platform/quicklook/IconThemeFolders.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <dirent.h>

namespace CursorThemes {

// Only the first line made of Inherits, optional spaces and an equals sign counts; "Inherits =
// a;b" gives a and b. A tab before the sign makes the line pass unnoticed. Without such a line the
// list is empty, which differs from the one empty name returned for an empty value.
QStringList inherited(const QByteArray& index)
{
    // The libraries read the file with fgets into 8192 bytes: a longer line
    // comes in pieces, each looked at as a line.
    constexpr qsizetype kLine = 8191;
    const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    const auto separator = [&](char c) { return c == ';' || c == ',' || c == ':' || white(c); };
    for (const QByteArray& whole : index.split('\n'))
        for (qsizetype at = 0; at == 0 || at < whole.size(); at += kLine) {
            // In a line of 9000 bytes the second piece starts at byte 8191, and matches if
            // Inherits stands exactly there.
            const QByteArray line = whole.mid(at, kLine);
            if (!line.startsWith("Inherits"))
                continue;
            qsizetype i = 8;
            while (i < line.size() && line[i] == ' ')
                ++i;
            if (i >= line.size() || line[i] != '=')
                continue;
            QStringList names;
            for (++i; i < line.size();) {
                while (i < line.size() && separator(line[i]))
                    ++i;
                const qsizetype start = i;
                while (i < line.size() && !separator(line[i]))
                    ++i;
                if (i > start)
                    names.append(QFile::decodeName(line.mid(start, i - start)));
            }
            // An empty list names the folder itself.
            return names.isEmpty() ? QStringList{QString()} : names;
        }
    return {};
}

// Joins with a single slash: "/icons" and "//x" give "/icons/x", and an empty name gives
// "/icons/", the folder itself.
QString themeFolder(const QString& folder, const QString& theme)
{
    qsizetype slashes = 0;
    while (slashes < theme.size() && theme[slashes] == u'/')
        ++slashes;
    return (folder.endsWith(u'/') ? folder : folder + u'/') + theme.mid(slashes);
}

namespace {

// Only these two statuses cost a folder its place; after any other failed read the walk goes on.
bool refused(OutsideFile::Status status)
{
    return status == OutsideFile::Status::NotRegular || status == OutsideFile::Status::TooLarge;
}

// The first file under `theme`/cursors/ that is not fit, or an empty string.
QString refusedCursor(const QString& theme)
{
    const QString cursors = theme + QStringLiteral("/cursors");
    DIR* dir = ::opendir(QFile::encodeName(cursors).constData());
    if (!dir)
        return {};
    QString found;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString file = cursors + u'/' + name;
        if (refused(OutsideFile::check(file, IconThemeFolders::kCursorCap))) {
            found = file;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Plain files are listed too, as possible themes. A folder that cannot be opened gives no names,
// but names from elsewhere are still looked up in it.
QStringList entriesOf(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

struct Found {
    // The index in the folders of the one to leave out, and why.
    qsizetype folder = -1;
    QString reason;
};

// The first file not fit reached through `folders`.
std::optional<Found> firstRefusal(const QStringList& folders, const QStringList& names)
{
    struct Name {
        QString name;
        // The folder whose theme's index named it; -1 for a name asked for
        // or a theme in the folders (the folder it is joined to answers).
        qsizetype namedIn = -1;
        QString namedBy;
    };
    QList<Name> queue;
    // Holds names, not paths: each name is queued once and tried in every folder, so themes that
    // inherit each other cannot keep the walk going.
    QSet<QString> seen;
    const auto add = [&](const Name& name) {
        if (!seen.contains(name.name)) {
            seen.insert(name.name);
            queue.append(name);
        }
    };
    for (const QString& name : names)
        add({name, -1, {}});
    // Queued before any index is read, so a theme that lies in a folder keeps namedIn at -1 even
    // when an index names it later.
    for (const QString& folder : folders)
        for (const QString& name : entriesOf(folder))
            add({name, -1, {}});
    for (qsizetype next = 0; next < queue.size(); ++next) {
        // A copy, because add may grow the queue and move its elements while this name is still in
        // use.
        const Name name = queue[next];
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const QString theme = themeFolder(folders[i], name.name);
            // If the index of a theme in folder 1 names "../y", which no folder lists, a bad file
            // found by joining it to folder 0 still counts against folder 1.
            const qsizetype answers = name.namedIn >= 0 ? name.namedIn : i;
            const QString through =
                name.namedBy.isEmpty() ? QString() : QStringLiteral(" (the theme is named in %1)").arg(name.namedBy);
            const QString index = theme + QStringLiteral("/index.theme");
            const OutsideFile::Result read = OutsideFile::read(index, IconThemeFolders::kIndexCap);
            if (refused(read.status))
                return Found{
                    answers,
                    QStringLiteral("%1 is %2%3")
                        .arg(index,
                             read.status == OutsideFile::Status::TooLarge
                                 ? QStringLiteral("larger than %1 MB").arg(IconThemeFolders::kIndexCap / (1024 * 1024))
                                 : QStringLiteral("not a regular file"),
                             through)};
            if (const QString cursor = refusedCursor(theme); !cursor.isEmpty())
                return Found{answers,
                             QStringLiteral("%1 is not a regular file of at most %2 MB%3")
                                 .arg(cursor)
                                 .arg(IconThemeFolders::kCursorCap / (1024 * 1024))
                                 .arg(through)};
            // With no readable index there is nothing to inherit, but the cursors above have been
            // checked all the same.
            if (!read.ok())
                continue;
            for (const QString& more : inherited(read.bytes)) {
                // The cap stops only new names from an index; starting names are added without it
                // but count towards it. The folder holding this index answers, even if its theme
                // was named from another.
                if (seen.size() >= kMaxNames && !seen.contains(more))
                    return Found{i, QStringLiteral("its themes name more than %1 themes to follow").arg(kMaxNames)};
                add({more, i, index});
            }
        }
    }
    return std::nullopt;
}

QString reasonFor(const QString& folder, const QString& why)
{
    return QStringLiteral("Icons: the icon-theme folder %1 is left out of the cursor folders: %2").arg(folder, why);
}

} // namespace

Followed follow(const QStringList& folders, const QStringList& names)
{
    Followed followed{folders, {}};
    // The walk starts afresh after each removal, since the lost folder may have been the only way
    // to some names. Every pass removes one folder, and an empty list refuses nothing, so the loop
    // ends.
    while (const std::optional<Found> found = firstRefusal(followed.kept, names)) {
        // Written before the removal, which shifts the indices: taking 1 out of A, B, C puts C at
        // 1.
        followed.reasons.append(reasonFor(followed.kept[found->folder], found->reason));
        followed.kept.removeAt(found->folder);
    }
    return followed;
}

Followed followOnDisk(const QStringList& folders, const QStringList& names, std::chrono::milliseconds wait)
{
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Followed> followed;
    };
    // Shared with the task, which may finish after this call has returned; for the same reason it
    // captures the lists by value.
    const auto answer = std::make_shared<Answer>();
    std::optional<Followed> followed;
    {
        // A hung file system holds up the pool thread, never this one.
        Background::WorkGroup work(std::chrono::milliseconds(0));
        work.run(
            Background::Pool::disk,
            [answer, folders, names] {
                Followed result = follow(folders, names);
                std::lock_guard l(answer->mutex);
                answer->followed = std::move(result);
                answer->done.notify_all();
            },
            Background::Priority::high);
        // Declared after the group, so the mutex is unlocked before the group is destroyed and a
        // late task can still store its result.
        std::unique_lock l(answer->mutex);
        answer->done.wait_for(l, wait, [&] { return answer->followed.has_value(); });
        followed = answer->followed;
    }
    if (followed)
        return *followed;
    // On a time-out no folder is kept, and each gets its own reason. The wait is shown in whole
    // seconds, cut down: 1500 ms reads as 1 s.
    Followed none;
    for (const QString& folder : folders)
        none.reasons.append(reasonFor(folder,
                                      QStringLiteral("its themes could not be followed within %1 s")
                                          .arg(std::chrono::duration_cast<std::chrono::seconds>(wait).count())));
    return none;
}

} // namespace CursorThemes
