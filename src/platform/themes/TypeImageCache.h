#pragma once

#include <QCache>
#include <QImage>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>

// The type images made for one icon theme, by key, shared by every thread.
// Few types and sides are ever asked for; the least recently used give way
// past 16 MiB. No one waits for another thread: a caller asking while
// another makes the same image makes it too (makeHereToo; the first one kept
// is handed out) or gets a null image (skip). A null image is not kept.
class TypeImageCache {
public:
    enum class WhileMadeElsewhere { makeHereToo, skip };

    QImage keptOrMade(const QString& theme, const QString& key, WhileMadeElsewhere elsewhere,
                      const std::function<QImage()>& make);

private:
    std::mutex m_mutex;
    QString m_theme;
    QCache<QString, QImage> m_images{16 * 1024 * 1024};
    // The images being made now, by theme and key: every file of a type asks
    // for the same one at once, and the first makes it for all.
    QSet<QString> m_making;
};
