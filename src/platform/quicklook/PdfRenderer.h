#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>

// Renders pages of PDF files through Poppler, bounded in size and in the
// processor time spent (so that a busy machine slows a page down but never
// cuts it short).
// Safe to call from any thread (each call opens its own document).
class PdfRenderer {
public:
    struct Page {
        // Null when the file is not a readable PDF, is locked, has no such
        // page, or rendering used up its processor time.
        QImage image;
        // The document's page count (0 when it could not be opened).
        int pageCount = 0;
    };

    // Page `index` (from 0) scaled to fit in `box`, on a white page; drawing
    // stops once the calling thread has spent `processorTime` on the file
    // (no bound when it is zero).
    static Page render(const QString& path, int index, QSize box, std::chrono::milliseconds processorTime);
};
