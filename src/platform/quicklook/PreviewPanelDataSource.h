#pragma once

#include "platform/quicklook/PreviewItem.h"

#include <optional>

class PreviewPanel;

// What the preview panel pages through. The panel asks on the GUI thread each
// time it shows a position, so the source may change between calls.
class PreviewPanelDataSource {
public:
    virtual ~PreviewPanelDataSource() = default;
    virtual int numberOfPreviewItems(PreviewPanel* panel) const = 0;
    // The item at `index`, or nothing when the index is outside the list.
    virtual std::optional<PreviewItem> previewItemAt(PreviewPanel* panel, int index) const = 0;
};
