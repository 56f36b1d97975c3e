#pragma once

#include <QString>
#include <QUrl>

// One file the preview window shows, with the texts it shows for any file.
struct PreviewItem {
    QUrl url;
    // The file's display name.
    QString title;
    // The kind of file ("PNG image", "Folder").
    QString kind;
    // The size as the user reads it ("1.2 MB"), or a placeholder.
    QString sizeText;

    bool operator==(const PreviewItem&) const = default;
};
