#include "IndexTextCache.h"

#include "platform/files/OutsideFile.h"

#include <QByteArrayView>

#include <algorithm>

namespace {
// How much of a file's start tells a binary file.
constexpr qsizetype kHead = 8192;
} // namespace

std::optional<QString> IndexTextCache::read(const QByteArray& encodedPath)
{
    // Never waits: the file may have been replaced by a pipe since it was
    // indexed (a folder without a watch is looked at again only now and then),
    // and this runs on the query thread every search shares.
    // A NUL byte near the start means a binary file under a text name: the
    // start is read first, so that such a file costs no more than that.
    const auto binary = [](const QByteArray& bytes) {
        return QByteArrayView(bytes).first(std::min(kHead, bytes.size())).contains('\0');
    };
    OutsideFile::Result file = OutsideFile::read(encodedPath, kHead, OutsideFile::OverCap::ReadStart);
    if (!file.ok() || binary(file.bytes))
        return std::nullopt;
    if (file.bytes.size() == kHead) {
        // Perhaps more: the whole file, up to the cap, judged again as read.
        file = OutsideFile::read(encodedPath, kMaxBytes, OutsideFile::OverCap::ReadStart);
        if (!file.ok() || binary(file.bytes))
            return std::nullopt;
    }
    QString t = QString::fromUtf8(file.bytes);
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    return t;
}

std::optional<QString> IndexTextCache::use(quint64 ref, qint64 modified, qint64 size)
{
    std::lock_guard l(m_mutex);
    auto it = m_index.find(ref);
    if (it == m_index.end())
        return std::nullopt;
    if (it->second->modified != modified || it->second->size != size) {
        dropLocked(ref);
        return std::nullopt;
    }
    m_lru.splice(m_lru.begin(), m_lru, it->second);
    return it->second->text;
}

std::optional<QString> IndexTextCache::peek(quint64 ref, qint64 modified, qint64 size) const
{
    std::lock_guard l(m_mutex);
    auto it = m_index.find(ref);
    if (it == m_index.end() || it->second->modified != modified || it->second->size != size)
        return std::nullopt;
    return it->second->text;
}

void IndexTextCache::keep(quint64 ref, qint64 modified, qint64 size, const QString& text)
{
    const qint64 cost = costOf(text);
    if (cost > kCacheBytes / 4)
        return;
    std::lock_guard l(m_mutex);
    if (const auto it = m_index.find(ref); it != m_index.end()) {
        if (it->second->modified == modified && it->second->size == size)
            return;
        dropLocked(ref); // the text of an earlier version of the file
    }
    m_lru.push_front(Entry{ref, modified, size, text});
    m_index.emplace(ref, m_lru.begin());
    m_bytes += cost;
    while (m_bytes > kCacheBytes && !m_lru.empty()) {
        const Entry& last = m_lru.back();
        m_bytes -= costOf(last.text);
        m_index.erase(last.ref);
        m_lru.pop_back();
    }
}

void IndexTextCache::drop(const std::vector<quint64>& refs)
{
    std::lock_guard l(m_mutex);
    for (quint64 ref : refs)
        dropLocked(ref);
}

void IndexTextCache::dropLocked(quint64 ref)
{
    if (auto it = m_index.find(ref); it != m_index.end()) {
        m_bytes -= costOf(it->second->text);
        m_lru.erase(it->second);
        m_index.erase(it);
    }
}

size_t IndexTextCache::memoryBytes() const
{
    std::lock_guard l(m_mutex);
    return size_t(m_bytes) + m_index.size() * 80;
}
