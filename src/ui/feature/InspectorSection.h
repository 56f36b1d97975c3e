#pragma once

#include "core/model/FileItem.h"

#include <QWidget>

#include <optional>

// A section a feature adds to the inspector, under the details of a single
// file. The inspector hands it the file it shows (none when it shows no single
// file: the section then hides itself or shows nothing).
class InspectorSection : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setItem(const std::optional<FileItem>& item) = 0;
};
