/*
 * Holds the URLs being previewed and a starting position, and answers the preview panel from them.
 * `show` replaces both and then, when there is a panel, becomes its data source, reloads it and
 * brings it forward; `toggle` hides a visible panel or goes on to `show`. Only URLs are kept, so
 * title, kind and size are looked up again for an item whenever `previewItemAt` is called.
 */
#include "QuickLookController.h"

#include "core/model/Fmt.h"
#include "platform/quicklook/PreviewPanel.h"

QuickLookController& QuickLookController::shared()
{
    static QuickLookController* controller = new QuickLookController();
    return *controller;
}

void QuickLookController::show(const QList<FileItem>& items, const std::optional<FileItem>& start)
{
    m_urls.clear();
    m_urls.reserve(items.size());
    for (const FileItem& item : items)
        m_urls.append(item.url());

    m_index = 0;
    if (start) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Items are matched by URL path alone: with paths /a, /b, /b and a start of /b the
            // index becomes 1. A start that is not in the list leaves it at 0.
            if (items.at(i).url().path() == start->url().path()) {
                m_index = int(i);
                break;
            }
        }
    }

    PreviewPanel* panel = PreviewPanel::shared();
    if (!panel)
        return;
    panel->setDataSource(this);
    panel->reloadData();
    panel->setCurrentPreviewItemIndex(m_index);
    panel->makeKeyAndOrderFront();
}

void QuickLookController::toggle(const QList<FileItem>& items, const std::optional<FileItem>& start)
{
    if (items.isEmpty())
        return;
    if (PreviewPanel::sharedPreviewPanelExists()) {
        PreviewPanel* panel = PreviewPanel::shared();
        if (panel && panel->isVisible()) {
            panel->orderOut();
            return;
        }
    }
    show(items, start);
}

int QuickLookController::numberOfPreviewItems(PreviewPanel*) const { return int(m_urls.size()); }

std::optional<QUrl> QuickLookController::previewItemUrlAt(int index) const
{
    // With three URLs, 0 to 2 pass and -1 or 3 give nothing; `QList::at` must not be called out of
    // range.
    if (index < 0 || index >= m_urls.size())
        return std::nullopt;
    return m_urls.at(index);
}

std::optional<PreviewItem> QuickLookController::previewItemAt(PreviewPanel*, int index) const
{
    const std::optional<QUrl> url = previewItemUrlAt(index);
    if (!url)
        return std::nullopt;
    const QString path = url->toLocalFile();
    PreviewItem item;
    item.url = *url;
    if (std::optional<FileItem> file = FileItem::fromDisk(path)) {
        item.title = file->name;
        item.kind = file->kindDescription();
        item.sizeText = Fmt::bytes(file->size);
    } else {
        // Gone since it was listed: what the path alone tells.
        const FileItem bare = FileItem::fromPath(path);
        item.title = bare.name;
        item.kind = bare.kindDescription();
        item.sizeText = Fmt::placeholder;
    }
    return item;
}
