/*
 * Shows a download source as a small chip: an icon and the name in a row, over a background tinted
 * by the source's id.
 */
#include "SourceChip.h"

#include "features/downloadsources/SourceCatalog.h"
#include "features/downloadsources/SourceIcon.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ThemedChipModifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

SourceChip::SourceChip(const DownloadSource& source, QWidget* parent) : ThemedWidget(parent), m_source(source)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 8, 3);
    row->setSpacing(5);
    row->addWidget(new SourceIcon(source, 16, this));
    m_label = Labels::plainLabel(source.displayName, this);
    row->addWidget(m_label);
    // The layout's size hint is final, so a wider parent does not stretch the chip.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Must follow the creation of m_label, which it dereferences.
    applyDesign();
}

QString SourceChip::text() const { return m_label->text(); }

void SourceChip::applyDesign()
{
    QFont f = TextStyles::font(TextStyle::caption);
    f.setWeight(QFont::Medium);
    m_label->setFont(f);
}

void SourceChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tint is looked up on each paint; sites outside the catalogue get its grey.
    ThemedChipModifier{SourceCatalog::tint(m_source.id), design()}.paint(p, QRectF(rect()), palette());
}
