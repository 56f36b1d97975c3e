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

BrowserChip::BrowserChip(const BrowserInfo& info, QWidget* parent) : ThemedWidget(parent), m_info(info)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 3, 7, 3);
    row->setSpacing(4);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(14, 14);
    m_label = Labels::plainLabel(QStringLiteral("via ") + info.name, this);
    row->addWidget(m_icon);
    row->addWidget(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyDesign();
}

QString BrowserChip::text() const { return m_label->text(); }

QString BrowserChip::fallbackSymbol(const BrowserInfo& info)
{
    return info.isBrowser ? QStringLiteral("safari") : QStringLiteral("app");
}

void BrowserChip::applyDesign()
{
    m_label->setFont(TextStyles::font(TextStyle::caption));
    const qreal ratio = devicePixelRatioF();
    if (const std::optional<QIcon> icon = BrowserCatalog::icon(m_info)) {
        m_icon->setPixmap(icon->pixmap(QSize(14, 14), ratio));
    } else {
        m_icon->setPixmap(Symbols::tinted(fallbackSymbol(m_info), 12, DesignColors::secondary(palette()), ratio));
    }
}

void BrowserChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ThemedChipModifier{DesignColors::secondary(palette()), design()}.paint(p, QRectF(rect()), palette());
}
