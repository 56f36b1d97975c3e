#include "BrowserChip.h"

#include "features/downloadsources/BrowserCatalog.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ThemedChipModifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
// The side of the application's icon, in device-independent pixels.
constexpr int kBrowserIconSide = 14;
} // namespace

BrowserChip::BrowserChip(const BrowserInfo& info, QWidget* parent) : ThemedWidget(parent), m_info(info)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 3, 7, 3);
    row->setSpacing(4);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kBrowserIconSide, kBrowserIconSide);
    m_label = Labels::plainLabel(QStringLiteral("via ") + info.name, this);
    row->addWidget(m_icon);
    row->addWidget(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Both labels must exist by now, as applyDesign() writes to them. m_found is still null, so
    // this first call shows the symbol.
    applyDesign();
    const qreal ratio = devicePixelRatioF();
    m_work.run(
        Background::Pool::disk, this,
        [info, side = qRound(kBrowserIconSide * ratio), themes = IconThemeFiles::current(),
         awaited = m_work.awaited()] { return BrowserCatalog::iconImage(info, side, themes, awaited); },
        [this, ratio](QImage image) {
            // Marks the larger picture as dense, so 28 pixels at a ratio of 2 still fill 14 units.
            // A null image stays null and the symbol remains.
            image.setDevicePixelRatio(ratio);
            m_found = std::move(image);
            showIcon();
        });
}

QString BrowserChip::text() const { return m_label->text(); }

QString BrowserChip::fallbackSymbol(const BrowserInfo& info)
{
    return info.isBrowser ? QStringLiteral("safari") : QStringLiteral("app");
}

void BrowserChip::applyDesign()
{
    m_label->setFont(TextStyles::font(TextStyle::caption));
    showIcon();
}

void BrowserChip::showIcon()
{
    if (!m_found.isNull())
        m_icon->setPixmap(QPixmap::fromImage(m_found));
    else
        m_icon->setPixmap(
            Symbols::tinted(fallbackSymbol(m_info), 12, DesignColors::secondary(palette()), devicePixelRatioF()));
}

void BrowserChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ThemedChipModifier{DesignColors::secondary(palette()), design()}.paint(p, QRectF(rect()), palette());
}
