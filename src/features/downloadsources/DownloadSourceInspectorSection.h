#pragma once

#include "ui/feature/InspectorSection.h"

#include <functional>

class QVBoxLayout;
class SmartDownloadSources;

// The inspector's "Downloaded from" section for one file: the source chip
// (a click opens the Sources page on that source), the downloading
// application, the first two recorded URLs and the download time. Shows
// nothing for a file with no source, URL or agent; follows the download-source
// service, so it may appear once the file's attributes have been read.
class DownloadSourceInspectorSection : public InspectorSection {
    Q_OBJECT
public:
    // `showSources` opens the Sources page (after the focused source is set
    // on `sources`).
    DownloadSourceInspectorSection(SmartDownloadSources& sources, std::function<void()> showSources,
                                   QWidget* parent = nullptr);

    void setItem(const std::optional<FileItem>& item) override;

private:
    void rebuild();

    SmartDownloadSources& m_sources;
    std::function<void()> m_showSources;
    std::optional<FileItem> m_item;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};
