#include "DesignColors.h"

#include <QLinearGradient>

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
constexpr double kSecondaryOpacity = 0.5;
constexpr double kControlOutlineOpacity = 0.5;
constexpr double kTertiaryOpacity = 0.26;
constexpr double kQuaternaryOpacity = 0.1;
constexpr double kRegularMaterialOpacity = 0.86;
constexpr double kBarMaterialOpacity = 0.95;
// The top of the automatic gradient, relative to the colour (percent).
constexpr int kGradientTopLightness = 115;
} // namespace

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
QColor separator(const QPalette& p) { return withOpacity(p.color(QPalette::WindowText), kSeparatorOpacity); }
QColor controlOutline(const QPalette& p) { return withOpacity(p.color(QPalette::WindowText), kControlOutlineOpacity); }
QColor primary(const QPalette& p) { return p.color(QPalette::WindowText); }
QColor secondary(const QPalette& p) { return withOpacity(p.color(QPalette::WindowText), kSecondaryOpacity); }
QColor tertiary(const QPalette& p) { return withOpacity(p.color(QPalette::WindowText), kTertiaryOpacity); }
QColor quaternary(const QPalette& p) { return withOpacity(p.color(QPalette::WindowText), kQuaternaryOpacity); }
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
