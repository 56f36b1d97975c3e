#include "DesignTokens.h"

#include "DesignColors.h"

namespace {
using T = DesignTokens;

// The playful style: colourful, rounded, roomy, raised cards, icons on tiles.
const T kPlayful{
    VisualStyle::playful,
    /* spacing  xxs xs  s  m   l   xl  page grid card headerH headerV */
    T::Spacing{2, 4, 8, 12, 16, 24, 24, 14, 14, 20, 14},
    /* radius  small control chip capsule card panel thumbnail */
    T::Radius{7, 8, 12, true, 16, 16, 12},
    T::Typography{
        /* pageTitle       */ {TextStyle::largeTitle, QFont::Bold, true},
        /* collectionTitle */ {TextStyle::title2, QFont::Bold, true},
        /* sectionTitle    */ {TextStyle::title3, QFont::Bold, true},
        /* cardTitle       */ {TextStyle::headline, std::nullopt, true},
        /* metric          */ {TextStyle::title2, QFont::Bold, true},
        /* chip            */ {TextStyle::callout, std::nullopt, true},
    },
    /* card raised tintWash borderOpacity shadowOpacity shadowRadius shadowY hoverScale */
    T::Card{true, 0.12, 0.07, 0.08, 8, 3, 1.015},
    T::IconTreatment::badge,
    /* sidebar coloredIcons countBadges */
    T::Sidebar{true, true},
    /* usesColor */ true,
};

// The minimal style: monochrome, flat, compact, hairline borders, bare glyphs.
const T kMinimal{
    VisualStyle::minimal,
    T::Spacing{2, 3, 6, 10, 12, 18, 18, 10, 12, 16, 10},
    T::Radius{3, 5, 4, false, 6, 10, 4},
    T::Typography{
        {TextStyle::title2, QFont::DemiBold, false},
        {TextStyle::title3, QFont::DemiBold, false},
        {TextStyle::headline, std::nullopt, false},
        {TextStyle::body, QFont::Medium, false},
        {TextStyle::title3, std::nullopt, false},
        {TextStyle::callout, std::nullopt, false},
    },
    T::Card{false, 0, 1.0, 0, 0, 0, 1.0},
    T::IconTreatment::glyph,
    T::Sidebar{false, false},
    false,
};

// The opacity of the last segment of a monochrome bar, and so the range the
// segments step through.
constexpr double kLastSegmentOpacity = 0.4;
} // namespace

QFont DesignTokens::Font::resolve(const QFont& base) const
{
    // Linux desktops ship no rounded variant of their interface font; the
    // rounded design keeps the application's family.
    QFont f = TextStyles::font(textStyle, base);
    if (weight)
        f.setWeight(*weight);
    return f;
}

const DesignTokens& DesignTokens::playful() { return kPlayful; }
const DesignTokens& DesignTokens::minimal() { return kMinimal; }

const DesignTokens& DesignTokens::forStyle(VisualStyle s) { return s == VisualStyle::minimal ? kMinimal : kPlayful; }

const DesignTokens& DesignTokens::stored() { return forStyle(VisualStyles::stored()); }

double DesignTokens::segmentOpacity(int index, int count)
{
    const double step = count < 2 ? 0.0 : (1.0 - kLastSegmentOpacity) / (count - 1);
    return 1.0 - index * step;
}

QBrush DesignTokens::segmentFill(const QColor& color, int index, int count, const QPalette& palette) const
{
    if (usesColor)
        return DesignColors::gradient(color);
    return QBrush(DesignColors::withOpacity(DesignColors::accent(palette), segmentOpacity(index, count)));
}
