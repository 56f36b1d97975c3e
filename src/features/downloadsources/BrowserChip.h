#pragma once

#include "features/downloadsources/BrowserInfo.h"
#include "ui/widgets/ThemedWidget.h"

class QLabel;

// A chip with the downloading application's icon and "via" its name.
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
    BrowserInfo m_info;
    QLabel* m_icon;
    QLabel* m_label;
};
