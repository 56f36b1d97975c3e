// The text of plain-text files: read on first use (or ahead by the attribute
// reader), at most kMaxTextBytes a file, kept in a bounded cache of recently
// used texts.

#include "MetadataIndexPrivate.h"

#include "platform/files/OutsideFile.h"

#include <algorithm>

namespace {

// At most this much of a file is read, and the cache of read texts stays under
// its own bound.
constexpr qint64 kMaxTextBytes = 1 << 20;
constexpr qint64 kTextCacheBytes = 32 << 20;

} // namespace

std::optional<QString> MetadataIndexPrivate::readText(const QByteArray& encodedPath)
{
    // Never waits: the file may have been replaced by a pipe since it was
    // indexed (a folder without a watch is looked at again only now and then),
    // and this runs on the query thread every search shares.
    const OutsideFile::Result file = OutsideFile::read(encodedPath, kMaxTextBytes, OutsideFile::OverCap::ReadStart);
    if (!file.ok())
        return std::nullopt;
    // A NUL byte near the start means a binary file under a text name.
    constexpr qsizetype kHead = 8192;
    if (QByteArrayView(file.bytes).first(std::min(kHead, file.bytes.size())).contains('\0'))
        return std::nullopt;
    QString t = QString::fromUtf8(file.bytes);
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    return t;
}

void MetadataIndexPrivate::keepText(quint64 ref, qint64 modified, qint64 size, LazyWord seen,
                                    const std::optional<QString>& text)
{
    {
        std::shared_lock l(m_lock);
        if (!m_store.recordFor(ref))
            return;
        setLazyBits(IndexStore::refId(ref), seen, LazyWord(textKnown | (text ? hasText : 0)));
    }
    // Only texts take room in the cache: a file without one is told by its bits.
    const qint64 cost = text ? text->size() * 2 : 0;
    if (!text || cost > kTextCacheBytes / 4)
        return;
    std::lock_guard side(m_sideMutex);
    if (m_textIndex.count(ref))
        return;
    m_textLru.push_front(TextEntry{ref, modified, size, text});
    m_textIndex.emplace(ref, m_textLru.begin());
    m_textBytes += cost;
    while (m_textBytes > kTextCacheBytes && !m_textLru.empty()) {
        TextEntry& last = m_textLru.back();
        m_textBytes -= last.text ? last.text->size() * 2 : 0;
        m_textIndex.erase(last.ref);
        m_textLru.pop_back();
    }
}

std::optional<QString> MetadataIndexPrivate::textContent(const MetadataRecordSnapshot& s)
{
    if (s.type < 0 || !m_textTypes[size_t(s.type)] || s.isFolder)
        return std::nullopt;
    LazyWord seen = 0;
    {
        std::shared_lock l(m_lock);
        if (!m_store.recordFor(s.ref))
            return std::nullopt;
        seen = m_lazyState[IndexStore::refId(s.ref)].load(std::memory_order_acquire);
    }
    if ((seen & textKnown) && !(seen & hasText))
        return std::nullopt;
    {
        std::lock_guard side(m_sideMutex);
        auto it = m_textIndex.find(s.ref);
        if (it != m_textIndex.end()) {
            if (it->second->modified == s.modified && it->second->size == s.size) {
                m_textLru.splice(m_textLru.begin(), m_textLru, it->second);
                return it->second->text;
            }
            dropText(s.ref);
        }
    }
    std::optional<QString> text = readText(encodedPath(s.ref));
    keepText(s.ref, s.modified, s.size, seen, text);
    return text;
}

void MetadataIndexPrivate::dropText(quint64 ref)
{
    if (auto it = m_textIndex.find(ref); it != m_textIndex.end()) {
        m_textBytes -= it->second->text ? it->second->text->size() * 2 : 0;
        m_textLru.erase(it->second);
        m_textIndex.erase(it);
    }
}
