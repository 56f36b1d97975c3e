#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <deque>
#include <optional>

// The results a launcher was given (files, by path), remembered so that a
// launcher's later "activate" or "run" opens only one of them: an id the
// application never returned names nothing, whatever file it points at. Each
// id is remembered with the file it named when it was returned (device,
// inode, type, read without following a link): an id whose path now names
// another file (replaced, or a symlink put in its place) names nothing either.
// Bounded: past `kRemembered` ids the oldest are forgotten.
class ReturnedResults {
public:
    static constexpr qsizetype kRemembered = 512;

    // Remembers `ids` with the files they name now; an id that names nothing
    // is not remembered.
    void remember(const QStringList& ids);
    // Whether `id` was returned and still names the file it named then.
    bool contains(const QString& id) const;

    // Which file a path names, without following a link at its end.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        mode_t type = 0;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> identify(const QString& path);

private:
    std::deque<QString> m_order;
    QHash<QString, Identity> m_ids;
};
