#pragma once

#include "core/model/FileItem.h"
#include "platform/quicklook/PreviewPanelDataSource.h"

#include <QList>
#include <QUrl>

#include <optional>

// The one data source of the shared preview panel. Every place that previews
// files hands it a list of files and the file to start at; the panel pages
// through that list.
class QuickLookController : public PreviewPanelDataSource {
public:
    // Created on first use, never released.
    static QuickLookController& shared();

    QuickLookController() = default;

    // Replaces the previewed list and opens (or refreshes) the panel on the
    // start file: its first position in the list, else the first file. Without
    // a panel (no widget application) only the list and position are kept.
    void show(const QList<FileItem>& items, const std::optional<FileItem>& start = std::nullopt);
    // Nothing for an empty list; otherwise closes the panel when it is up, else
    // does `show`.
    void toggle(const QList<FileItem>& items, const std::optional<FileItem>& start = std::nullopt);

    int numberOfPreviewItems(PreviewPanel* panel) const override;
    // The file at a position, with its name, kind and size as they are now;
    // nothing outside the list.
    std::optional<PreviewItem> previewItemAt(PreviewPanel* panel, int index) const override;
    // The URL at a position, or nothing outside the list.
    std::optional<QUrl> previewItemUrlAt(int index) const;

    const QList<QUrl>& urls() const { return m_urls; }
    int index() const { return m_index; }

private:
    QList<QUrl> m_urls;
    int m_index = 0;
};
