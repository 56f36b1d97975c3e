#pragma once

#include "ui/feature/DownloadSource.h"
#include "ui/widgets/ThemedWidget.h"

class QLabel;

// A chip with a source's badge and its name, on the chip surface in the
// source's tint.
class SourceChip : public ThemedWidget {
    Q_OBJECT
public:
    explicit SourceChip(const DownloadSource& source, QWidget* parent = nullptr);
    const DownloadSource& source() const { return m_source; }
    QString text() const;

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent*) override;

private:
    DownloadSource m_source;
    QLabel* m_label;
};
