/*
 * Ties each remembered path to the file it named, using a hash for lookup and a queue for age.
 * Both hold the same ids, so an insertion or removal must change the two together.
 */
#include "ReturnedResults.h"

#include <QFile>

#include <sys/stat.h>

std::optional<ReturnedResults::Identity> ReturnedResults::identify(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Only the type bits are kept, so a change of permissions doesn't make it another file.
    return Identity{st.st_dev, st.st_ino, mode_t(st.st_mode & S_IFMT)};
}

void ReturnedResults::remember(const QStringList& ids)
{
    for (const QString& id : ids) {
        const std::optional<Identity> identity = identify(id);
        if (!identity)
            continue;
        // A path returned again names the file it names now.
        if (m_ids.contains(id)) {
            // The id keeps its old place in the queue; pushing it again would leave a duplicate
            // there.
            m_ids[id] = *identity;
            continue;
        }
        m_ids.insert(id, *identity);
        m_order.push_back(id);
        // The 513th distinct id pushes out the first.
        while (qsizetype(m_order.size()) > kRemembered) {
            m_ids.remove(m_order.front());
            m_order.pop_front();
        }
    }
}

bool ReturnedResults::contains(const QString& id) const
{
    const auto it = m_ids.constFind(id);
    if (it == m_ids.cend())
        return false;
    // A path that no longer exists gives no identity, which never equals a stored one.
    return identify(id) == *it;
}
