#pragma once

#include <QDeadlineTimer>
#include <QImage>
#include <QSize>
#include <QString>

// Renders pages of PDF files through Poppler, bounded in size and time.
// Safe to call from any thread (each call opens its own document).
class PdfRenderer {
public:
    struct Page {
        // Null when the file is not a readable PDF, is locked, has no such
        // page, or rendering ran past the deadline.
        QImage image;
        // The document's page count (0 when it could not be opened).
        int pageCount = 0;
    };

    // Page `index` (from 0) scaled to fit in `box`, on a white page.
    static Page render(const QString& path, int index, QSize box, QDeadlineTimer deadline);
};
