#include "DesignColors.h"

#include <QHash>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>

namespace DesignColors {

namespace {
struct Rgb {
    Named name;
    int r, g, b;
};
constexpr Rgb kNamed[] = {
    {Named::red, 255, 59, 48},     {Named::orange, 255, 149, 0}, {Named::yellow, 255, 204, 0},
    {Named::green, 52, 199, 89},   {Named::mint, 0, 199, 190},   {Named::teal, 48, 176, 199},
    {Named::cyan, 50, 173, 230},   {Named::blue, 0, 122, 255},   {Named::indigo, 88, 86, 214},
    {Named::purple, 175, 82, 222}, {Named::pink, 255, 45, 85},   {Named::brown, 162, 132, 94},
    {Named::gray, 142, 142, 147},
};

// Opacities of the window text for the derived colours.
constexpr double kSeparatorOpacity = 0.1;
// The secondary text's least opacity: half strength.
constexpr double kSecondaryOpacity = 0.5;
// Over the least contrast, so that a text colour still reads at it once
// drawn: the stems of small glyphs (a caption's) blend into their ground.
constexpr double kReadableMargin = 1.5;
constexpr double kControlOutlineOpacity = 0.5;
constexpr double kTertiaryOpacity = 0.26;
constexpr double kQuaternaryOpacity = 0.1;
constexpr double kRegularMaterialOpacity = 0.86;
constexpr double kBarMaterialOpacity = 0.95;
// The top of the automatic gradient, relative to the colour (percent).
constexpr int kGradientTopLightness = 115;
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

bool readsOn(const QColor& ink, const QList<QColor>& grounds)
{
    const double wanted = kReadableContrast + kReadableMargin;
    return std::all_of(grounds.cbegin(), grounds.cend(),
                       [&](const QColor& g) { return contrast(over(ink, g), g) >= wanted; });
}

// The least opacity from the ink's own up at which it reads on each of
// `grounds`; 1 where none does.
double readableOpacity(const QColor& ink, const QList<QColor>& grounds)
{
    const double from = ink.alphaF();
    auto reads = [&](double alpha) {
        QColor c = ink;
        c.setAlphaF(float(alpha));
        return readsOn(c, grounds);
    };
    if (reads(from))
        return from;
    if (!reads(1))
        return 1;
    double lo = from, hi = 1;
    for (int i = 0; i < 16; ++i) {
        const double mid = (lo + hi) / 2;
        (reads(mid) ? hi : lo) = mid;
    }
    return hi;
}

// An opaque ink that does not read, moved in lightness away from the grounds
// (darker on light ones, lighter on dark ones) in its own hue until it does.
QColor readableShade(QColor ink, const QList<QColor>& grounds)
{
    double groundLuminance = 0;
    for (const QColor& g : grounds)
        groundLuminance += luminance(g) / std::max<qsizetype>(1, grounds.size());
    const bool darken = groundLuminance > 0.18;
    QColor hsl = ink.toHsl();
    for (int step = 0; step < 128 && !readsOn(hsl, grounds); ++step) {
        const int l = hsl.lightness() + (darken ? -2 : 2);
        if (l < 0 || l > 255)
            break;
        hsl.setHsl(hsl.hslHue(), hsl.hslSaturation(), l, hsl.alpha());
    }
    return hsl.toRgb();
}
} // namespace

QColor readable(const QColor& ink, const QList<QColor>& grounds)
{
    // Kept per ink and grounds (and thread): delegates ask on every row they paint.
    thread_local QHash<QString, QColor> known;
    QString key = ink.name(QColor::HexArgb);
    for (const QColor& g : grounds)
        key += g.name(QColor::HexArgb);
    auto it = known.constFind(key);
    if (it == known.cend()) {
        if (known.size() > 256)
            known.clear();
        QColor c = ink;
        c.setAlphaF(float(readableOpacity(ink, grounds)));
        if (!readsOn(c, grounds))
            c = readableShade(c, grounds);
        it = known.insert(key, c);
    }
    return *it;
}

QList<QColor> grounds(const QPalette& p)
{
    // A see-through role (a field or list that shows what is under it) is no
    // ground of its own.
    QList<QColor> opaque;
    for (QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button, QPalette::Light})
        if (const QColor c = p.color(role); c.alpha() == 255)
            opaque << c;
    return opaque;
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& ink, const QColor& ground)
{
    // In whole 8-bit channels, as a painter draws it.
    const QColor i = ink.toRgb(), g = ground.toRgb();
    const double a = i.alphaF();
    auto mix = [a](int top, int below) { return int(std::lround(top * a + below * (1 - a))); };
    return QColor(mix(i.red(), g.red()), mix(i.green(), g.green()), mix(i.blue(), g.blue()));
}

QColor named(Named n)
{
    const Rgb& c = kNamed[int(n)];
    return QColor(c.r, c.g, c.b);
}

QColor withOpacity(QColor c, double alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

QColor accent(const QPalette& p) { return p.color(QPalette::Active, QPalette::Highlight); }
QColor accentText(const QPalette& p) { return readable(accent(p), grounds(p)); }
QColor separator(const QPalette& p) { return withOpacity(p.color(QPalette::WindowText), kSeparatorOpacity); }
QColor controlOutline(const QPalette& p) { return withOpacity(p.color(QPalette::WindowText), kControlOutlineOpacity); }
QColor primary(const QPalette& p) { return p.color(QPalette::WindowText); }
QColor secondary(const QPalette& p) { return secondaryOn(p, grounds(p)); }
QColor secondaryOn(const QPalette& p, const QList<QColor>& on)
{
    return readable(withOpacity(p.color(QPalette::WindowText), kSecondaryOpacity), on);
}
QColor tertiary(const QPalette& p) { return withOpacity(p.color(QPalette::WindowText), kTertiaryOpacity); }
QColor quaternary(const QPalette& p) { return withOpacity(p.color(QPalette::WindowText), kQuaternaryOpacity); }
QColor selectionFill(const QPalette& p, QPalette::ColorGroup group)
{
    // The highlight as a ground its text reads on: the one rule, with the
    // text as the ground and the fill as the ink (contrast is symmetric), so
    // that a selected row's smallest text (a count, a size) reads as well.
    QColor fill = p.color(group, QPalette::Highlight);
    fill.setAlpha(255);
    return readable(fill, {p.color(group, QPalette::HighlightedText)});
}
QColor selectedSecondary(const QPalette& p)
{
    return readable(withOpacity(p.color(QPalette::HighlightedText), kSecondaryOpacity), {selectionFill(p)});
}
QColor windowBackgroundSecondary(const QPalette& p) { return p.color(QPalette::Base); }
QColor regularMaterial(const QPalette& p) { return withOpacity(p.color(QPalette::Window), kRegularMaterialOpacity); }
QColor barMaterial(const QPalette& p) { return withOpacity(p.color(QPalette::Window), kBarMaterialOpacity); }

QBrush gradient(const QColor& c)
{
    QLinearGradient g(0, 0, 0, 1);
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0, c.lighter(kGradientTopLightness));
    g.setColorAt(1, c);
    return QBrush(g);
}

} // namespace DesignColors
