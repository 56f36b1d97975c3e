#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

// Where installed thumbnailers write their pictures: one folder of the
// application's own, "selvane-thumbnails" in the user's runtime folder
// ($XDG_RUNTIME_DIR), or "Selvane/ThumbnailScratch" in the user's cache folder
// where there is no runtime folder; never the shared temporary folder. In it
// each running process has a folder ("<process id>-XXXXXX") that it holds
// locked (flock) while it runs, and each thumbnailer run a folder of its own
// in that one, removed when the run ends. A process that was killed leaves its
// folder behind: the next process to start removes every folder whose process
// has ended and that no process holds.
class ThumbnailScratch {
public:
    // Makes the process's folder in `base` (made readable by its owner alone
    // when missing), after removing the folders left behind in it.
    explicit ThumbnailScratch(const QString& base = defaultBase());
    // Removes the process's folder.
    ~ThumbnailScratch();
    ThumbnailScratch(const ThumbnailScratch&) = delete;
    ThumbnailScratch& operator=(const ThumbnailScratch&) = delete;

    // The process's scratch, made on first use (the application makes it as
    // it starts, on the disk pool) and removed when the process ends.
    static ThumbnailScratch& shared();
    static QString defaultBase();

    // Removes the folders of `base` whose process has ended and that no
    // process holds; the number removed.
    static int removeLeftovers(const QString& base);

    bool isValid() const { return m_fd >= 0; }
    // The process's folder; empty when it could not be made.
    const QString& folder() const { return m_folder; }
    // A new empty folder for one run, removed with the object; null when the
    // scratch or the folder could not be made.
    std::unique_ptr<QTemporaryDir> runFolder() const;

private:
    QString m_folder;
    // The process's folder, open and locked for as long as the process runs.
    int m_fd = -1;
};
