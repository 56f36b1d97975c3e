#pragma once

#include "features/downloadsources/BrowserInfo.h"
#include "platform/concurrency/BackgroundWork.h"
#include "ui/widgets/ThemedWidget.h"

#include <QImage>

class QLabel;

// A chip with the downloading application's icon and "via" its name. The icon
// is looked for on the disk pool as the chip is made, and shown once found;
// until then, and where there is none, a symbol stands for it.
class BrowserChip : public ThemedWidget {
    Q_OBJECT
public:
    explicit BrowserChip(const BrowserInfo& info, QWidget* parent = nullptr);
    const BrowserInfo& info() const { return m_info; }
    QString text() const;
    // The symbol drawn when the application's icon is not found ("safari" for
    // a browser, "app" otherwise).
    static QString fallbackSymbol(const BrowserInfo& info);

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent*) override;

private:
    void showIcon();

    BrowserInfo m_info;
    QLabel* m_icon;
    QLabel* m_label;
    // The application's icon once found, at the screen's pixel ratio then.
    QImage m_found;
    // A look-up stuck in a hung file system does not hold up the chip's end;
    // its decoding (an awaited part) is waited for.
    Background::WorkGroup m_work{std::chrono::milliseconds(0)};
};
