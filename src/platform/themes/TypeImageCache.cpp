/*
 * Looks up and stores under the lock but runs make outside it, so a slow make holds up no other
 * caller.
 */
#include "TypeImageCache.h"

#include <algorithm>

QImage TypeImageCache::keptOrMade(const QString& theme, const QString& key, WhileMadeElsewhere elsewhere,
                                  const std::function<QImage()>& make)
{
    // Holds the theme too, since m_making, unlike m_images, is not cleared when the theme changes.
    const QString makingKey = theme + QLatin1Char('\n') + key;
    bool registered = false;
    {
        std::lock_guard l(m_mutex);
        if (m_theme != theme) {
            m_images.clear();
            m_theme = theme;
        }
        if (const QImage* hit = m_images.object(key))
            return *hit;
        if (!m_making.contains(makingKey)) {
            m_making.insert(makingKey);
            registered = true;
        } else if (elsewhere == WhileMadeElsewhere::skip) {
            return {};
        }
    }
    const auto finish = [&](const QImage& img) -> QImage {
        std::lock_guard l(m_mutex);
        if (registered)
            m_making.remove(makingKey);
        // If another call switched the theme meanwhile, the image is returned but not kept:
        // m_images' keys carry no theme.
        if (m_theme != theme || img.isNull())
            return img;
        if (const QImage* kept = m_images.object(key))
            return *kept;
        m_images.insert(key, new QImage(img), std::max<qsizetype>(1, img.sizeInBytes()));
        // Not the cached copy: insert deletes that at once if it alone exceeds the limit.
        return img;
    };
    QImage img;
    try {
        img = make();
    } catch (...) {
        // Drops the mark, or skip callers would keep getting null for this key.
        finish(QImage());
        throw;
    }
    return finish(img);
}
