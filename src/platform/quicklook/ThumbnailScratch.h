#pragma once

#include "platform/files/PrivateFolder.h"

#include <QString>

#include <memory>

// Where installed thumbnailers write their pictures: one folder of the
// application's own, "selvane-thumbnails" in the user's runtime folder
// ($XDG_RUNTIME_DIR), or "Selvane/ThumbnailScratch" in the user's cache folder;
// never the shared temporary folder. That base is used only when it is a real
// folder (not a link) of the user's, closed to everyone else (mode 0700): one
// made by someone else, a link, a folder open to others, or a runtime folder
// where none can be made sends the scratch to the cache folder, with one line
// in the log saying why.
//
// In the base each running process has a folder of its own ("<process
// id>-XXXXXX"), which it holds locked (flock) while it runs and marks as a
// scratch folder with a file inside, and each thumbnailer run a folder in that
// one, removed when the run ends. A process that was killed leaves its folder
// behind: the next process to start removes every marked folder that no
// process holds, whatever its name and whichever process (or process
// namespace) made it. Removal goes through open folders, never through a link:
// a link met on the way is removed itself, never what it points to.
class ThumbnailScratch {
public:
    // One thumbnailer run's folder, removed with the object.
    using RunFolder = PrivateFolder;

    // Makes the process's folder in `base` (made, closed to others, when
    // missing) after removing the folders left behind in it; in `fallback`
    // when `base` is empty (no runtime folder) or cannot be used, saying so
    // in the log, as it says when neither can.
    explicit ThumbnailScratch(const QString& base = defaultBase(), const QString& fallback = fallbackBase());
    // Removes the process's folder.
    ~ThumbnailScratch();
    ThumbnailScratch(const ThumbnailScratch&) = delete;
    ThumbnailScratch& operator=(const ThumbnailScratch&) = delete;

    // The process's scratch, made on first use (the application makes it as
    // it starts, on the disk pool) and removed when the process ends.
    static ThumbnailScratch& shared();
    // The runtime folder's scratch base; empty where $XDG_RUNTIME_DIR names
    // no folder.
    static QString defaultBase();
    // The cache folder's scratch base.
    static QString fallbackBase();

    // Removes the marked folders of `base` that no process holds; the number
    // removed. Nothing when `base` is not a private folder of the user's.
    static int removeLeftovers(const QString& base);

    // The name of the file that marks a process's folder.
    static constexpr const char* markName = ".selvane-scratch";

    bool isValid() const { return m_own != nullptr; }
    // The process's folder; empty when it could not be made.
    const QString& folder() const { return m_folder; }
    // A new empty folder for one run, removed with the object; null when the
    // scratch or the folder could not be made.
    std::unique_ptr<RunFolder> runFolder() const;

private:
    // `withParents`: the folders on the way are made too (the cache's).
    bool makeIn(const QString& base, bool withParents, QString* whyNot);

    QString m_folder;
    // The base, open for as long as the process runs.
    int m_baseFd = -1;
    // The process's folder, open and locked for as long as the process runs.
    std::unique_ptr<PrivateFolder> m_own;
};
