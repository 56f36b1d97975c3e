#pragma once

#include "ui/feature/DownloadSource.h"
#include "ui/widgets/ThemedWidget.h"

// The round badge of a download source: a disc in the source's tint with a
// white symbol (colourful style), or a pale disc with a thin ring and a
// secondary-coloured symbol (minimal style).
class SourceIcon : public ThemedWidget {
    Q_OBJECT
public:
    SourceIcon(const DownloadSource& source, int size, QWidget* parent = nullptr);

    const DownloadSource& source() const { return m_source; }
    // The symbol's point size for a badge of `size` in the given style.
    static double symbolSize(int size, bool usesColor);

    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DownloadSource m_source;
    int m_size;
};
