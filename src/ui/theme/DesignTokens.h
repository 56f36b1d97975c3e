#pragma once

#include "TextStyle.h"
#include "VisualStyle.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

#include <optional>

// The theme values every screen draws with, one set per visual style. Views
// take spacing, radii, fonts, card styling, icon treatment and the use of
// colour from the tokens they were given, and never test the style themselves.
// Lengths are in device-independent pixels.
struct DesignTokens {
    struct Spacing {
        double xxs, xs, s, m, l, xl, page, grid, card, headerH, headerV;
        bool operator==(const Spacing&) const = default;
    };
    struct Radius {
        double small, control, chip;
        // Chips and capsule-requested floating surfaces are capsules.
        bool chipIsCapsule;
        double card, panel, thumbnail;
        bool operator==(const Radius&) const = default;
    };
    // A font of the tokens: a text style, an optional weight over the style's
    // own, and the rounded design.
    struct Font {
        TextStyle textStyle;
        std::optional<QFont::Weight> weight;
        bool rounded;
        QFont resolve(const QFont& base = QGuiApplication::font()) const;
        bool operator==(const Font&) const = default;
    };
    struct Typography {
        Font pageTitle, collectionTitle, sectionTitle, cardTitle, metric, chip;
        bool operator==(const Typography&) const = default;
    };
    struct Card {
        bool raised;
        double tintWash, borderOpacity, shadowOpacity, shadowRadius, shadowY, hoverScale;
        bool operator==(const Card&) const = default;
    };
    // badge: the symbol in white on a tile of its tint; glyph: the bare symbol.
    enum class IconTreatment { badge, glyph };
    struct Sidebar {
        bool coloredIcons, countBadges;
        bool operator==(const Sidebar&) const = default;
    };

    VisualStyle style;
    Spacing spacing;
    Radius radius;
    Typography type;
    Card card;
    IconTreatment icon;
    Sidebar sidebar;
    // Colours things with category tints and the accent (true) or stays monochrome.
    bool usesColor;

    bool operator==(const DesignTokens&) const = default;

    // The two presets, built once.
    static const DesignTokens& playful();
    static const DesignTokens& minimal();
    static const DesignTokens& forStyle(VisualStyle s);
    // The preset of the style stored now (read again at each call): what a
    // view gets outside any window that publishes tokens.
    static const DesignTokens& stored();

    // The fill of segment `index` (from 0) of a bar split into `count`
    // segments whose own colour is `color`: the colour's gradient when the
    // style uses colour, else the accent at an opacity stepping from 1 down to
    // 0.4 over the segments.
    QBrush segmentFill(const QColor& color, int index, int count,
                       const QPalette& palette = QGuiApplication::palette()) const;
    // The opacity of the accent for that segment in the monochrome style.
    static double segmentOpacity(int index, int count);
};
