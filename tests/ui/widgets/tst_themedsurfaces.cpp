/*
 * Checks how themed widgets look in the playful and minimal styles, in two ways. Table-driven
 * tests build the look modifiers straight from the design tokens and compare colours, widths and
 * radii without a window. Pixel tests put a real widget into a Host, which stores a style in
 * private defaults and publishes its tokens to the window, then wait for exposure and sample a
 * grab of that window. The last test changes the stored style under a live window and waits for
 * the widgets to follow.
 */
#include "support/TestSupport.h"
#include "support/ThemeFixtures.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/CountBadge.h"
#include "ui/widgets/StyledIcon.h"
#include "ui/widgets/ThemedCard.h"
#include "ui/widgets/ThemedChip.h"
#include "ui/widgets/ThemedFloatingModifier.h"
#include "ui/widgets/ToastView.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A strong red with equal green and blue: red leads green by 180, so the pixel tests can detect
// the tint by comparing those two channels.
const QColor kTint(220, 40, 40);

using TestSupport::testPalette;

// A window publishing the tokens of `style`, holding one widget.
struct Host {
    // Declared before the window and so destroyed after it, because the window is themed from this
    // store and keeps following it once built.
    TestSupport::PrivateDefaults defaults;
    QWidget window;
    // The content must come from the heap: it becomes a child of the window, which deletes it
    // together with the Host.
    explicit Host(VisualStyle style, QWidget* content, int margin = 20)
    {
        // The style is stored before the tokens are applied, so the window starts out in it and
        // tests can read the look right after construction.
        defaults.setString(VisualStyles::settingsKey, VisualStyles::rawValue(style));
        defaults.flush();
        window.setPalette(testPalette());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(margin, margin, margin, margin);
        content->setParent(&window);
        layout->addWidget(content);
        DesignTokensRoot::apply(&window, defaults);
        window.resize(200, 120);
        window.show();
    }
    // Renders the window anew on each call. The tests use widget coordinates as pixel coordinates,
    // which holds at a device pixel ratio of 1.
    QImage image() { return window.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
};

// Compares neighbouring channels, so red and blue may differ by twice the tolerance: (112, 106,
// 100) still counts as grey with 6.
bool isGrey(QRgb px, int tolerance = 6)
{
    return qAbs(qRed(px) - qGreen(px)) <= tolerance && qAbs(qGreen(px) - qBlue(px)) <= tolerance;
}
} // namespace

// Cards, chips, floating overlays, icons and badges in both styles.
class tst_ThemedSurfaces : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once per
    // row; the names must match.
    void cardLook_data();
    void cardLook();
    void chipLook();
    void floatingLook_data();
    void floatingLook();
    void iconAndBadgeSizes();

    void minimalCardHasAHairlineBorder();
    void playfulCardIsRaised();
    void iconsGreyWhenMinimalTintedWhenPlayful();
    void countBadgePixels();
    void surfacesReThemeWithTheWindow();
};

void tst_ThemedSurfaces::cardLook_data()
{
    const QPalette pal = testPalette();
    const QColor accent = DesignColors::accent(pal);
    QTest::addColumn<VisualStyle>("style");
    QTest::addColumn<bool>("tinted");
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("wash");
    QTest::newRow("playful resting") << VisualStyle::playful << true << false
                                     << DesignColors::withOpacity(Qt::black, 0.07) << 1.0 << 1.0 << true;
    QTest::newRow("playful highlighted, tint")
        << VisualStyle::playful << true << true << DesignColors::withOpacity(kTint, 0.6) << 1.5 << 1.015 << true;
    // Without a tint the playful highlight falls back to the accent colour, and there is nothing
    // to make a wash from.
    QTest::newRow("playful highlighted, no tint")
        << VisualStyle::playful << false << true << DesignColors::withOpacity(accent, 0.6) << 1.5 << 1.015 << false;
    QTest::newRow("minimal resting") << VisualStyle::minimal << true << false << DesignColors::separator(pal) << 1.0
                                     << 1.0 << false;
    // Minimal marks the highlight by border colour alone: the accent replaces the tint, while
    // width and scale stay at their resting 1.0.
    QTest::newRow("minimal highlighted, tint")
        << VisualStyle::minimal << true << true << DesignColors::withOpacity(accent, 0.55) << 1.0 << 1.0 << false;
}

void tst_ThemedSurfaces::cardLook()
{
    QFETCH(VisualStyle, style);
    QFETCH(bool, tinted);
    QFETCH(bool, highlighted);
    QFETCH(QColor, border);
    QFETCH(double, width);
    QFETCH(double, scale);
    QFETCH(bool, wash);
    // Wrapping the tint in an optional gives both branches of the conditional a common type. The
    // third value is the padding flag, switched off further down.
    const ThemedCardModifier card{tinted ? std::optional(kTint) : std::nullopt, highlighted, true,
                                  DesignTokens::forStyle(style)};
    QCOMPARE(card.borderColor(testPalette()).rgba(), border.rgba());
    QCOMPARE(card.borderWidth(), width);
    QCOMPARE(card.scale(), scale);
    QCOMPARE(card.hasWash(), wash);
    QCOMPARE(card.contentPadding(), DesignTokens::forStyle(style).spacing.card);
    ThemedCardModifier unpadded = card;
    unpadded.padding = false;
    // The comparison of doubles is relative, so against zero it accepts nothing but an exact zero.
    QCOMPARE(unpadded.contentPadding(), 0.0);
}

void tst_ThemedSurfaces::chipLook()
{
    const QPalette pal = testPalette();
    const QRectF r(0, 0, 80, 24);
    const ThemedChipModifier playful{kTint, DesignTokens::playful()};
    // Half the height of the rectangle: 24 / 2 = 12.
    QCOMPARE(playful.radius(r), 12.0); // a capsule
    QCOMPARE(playful.fillColor(pal).rgba(), DesignColors::withOpacity(kTint, 0.16).rgba());
    // The outline is optional; playful chips return an empty one, whereas the minimal chips below
    // must have a value to dereference.
    QVERIFY(!playful.outlineColor(pal));
    const ThemedChipModifier untinted{std::nullopt, DesignTokens::playful()};
    QCOMPARE(untinted.fillColor(pal).rgba(), DesignColors::withOpacity(DesignColors::accent(pal), 0.16).rgba());
    // Minimal: the same with or without a tint.
    for (std::optional<QColor> tint : {std::optional(kTint), std::optional<QColor>()}) {
        const ThemedChipModifier minimal{tint, DesignTokens::minimal()};
        QCOMPARE(minimal.radius(r), 4.0);
        QCOMPARE(minimal.fillColor(pal).rgba(), DesignColors::withOpacity(Qt::black, 0.05).rgba());
        QCOMPARE(minimal.outlineColor(pal)->rgba(), DesignColors::separator(pal).rgba());
    }
}

void tst_ThemedSurfaces::floatingLook_data()
{
    QTest::addColumn<VisualStyle>("style");
    QTest::addColumn<bool>("capsule");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("outlineOpacity");
    QTest::addColumn<double>("shadowOpacity");
    QTest::addColumn<double>("shadowBlur");
    QTest::addColumn<double>("shadowDy");
    // The radius 15 is half of the 30 high rectangle that floatingLook passes in, so the two have
    // to change together.
    QTest::newRow("playful capsule") << VisualStyle::playful << true << 15.0 << 0.5 << 0.18 << 10.0 << 3.0;
    QTest::newRow("playful panel") << VisualStyle::playful << false << 10.0 << 0.5 << 0.18 << 10.0 << 3.0;
    QTest::newRow("minimal capsule is a rounded rect")
        << VisualStyle::minimal << true << 10.0 << 1.0 << 0.08 << 3.0 << 1.0;
    QTest::newRow("minimal panel") << VisualStyle::minimal << false << 7.0 << 1.0 << 0.08 << 3.0 << 1.0;
}

void tst_ThemedSurfaces::floatingLook()
{
    QFETCH(VisualStyle, style);
    QFETCH(bool, capsule);
    QFETCH(double, radius);
    QFETCH(double, outlineOpacity);
    QFETCH(double, shadowOpacity);
    QFETCH(double, shadowBlur);
    QFETCH(double, shadowDy);
    const QPalette pal = testPalette();
    const ThemedFloatingModifier f{capsule, DesignTokens::forStyle(style)};
    QCOMPARE(f.radius(QRectF(0, 0, 200, 30)), radius);
    QCOMPARE(f.outlineColor(pal).rgba(),
             DesignColors::withOpacity(DesignColors::separator(pal), outlineOpacity).rgba());
    QCOMPARE(f.shadow().opacity, shadowOpacity);
    QCOMPARE(f.shadow().blur, shadowBlur);
    QCOMPARE(f.shadow().dy, shadowDy);
    // Translucent either way, the bar material less so.
    QVERIFY(f.fillColor(pal).alphaF() < 1);
}

void tst_ThemedSurfaces::iconAndBadgeSizes()
{
    // The expected sizes are fractions of the side of 34: 0.28 for the tile radius, then 0.5 for
    // the playful symbol and 0.52 for the minimal one.
    QCOMPARE(StyledIcon::tileRadius(34), 9.52);
    QCOMPARE(StyledIcon::symbolSize(DesignTokens::playful(), 34), 17.0);
    QCOMPARE(StyledIcon::symbolSize(DesignTokens::minimal(), 34), 17.68);
    // A count of zero is still written out, not left blank.
    CountBadge zero(0, kTint);
    QCOMPARE(zero.text(), QStringLiteral("0"));
    CountBadge big(1234567, kTint);
    // Digit grouping depends on the machine's locale, so the expected text is formatted at run
    // time instead of being spelled out.
    QCOMPARE(big.text(), QLocale::system().toString(1234567));
    QCOMPARE(CountBadge::padding(DesignTokens::playful()), QMarginsF(6, 1, 6, 1));
    QCOMPARE(CountBadge::padding(DesignTokens::minimal()), QMarginsF());
}

void tst_ThemedSurfaces::minimalCardHasAHairlineBorder()
{
    auto* card = new ThemedCard(kTint, false, true);
    Host host(VisualStyle::minimal, card);
    QVERIFY(TestSupport::windowExposed(&host.window));
    const QImage img = host.image();
    // The surface rectangle is relative to the card; adding the card's position, as a direct child
    // of the window, turns it into image coordinates.
    const QRect s = card->surfaceRect().toRect().translated(card->pos());
    QCOMPARE(s, card->geometry()); // no room for a shadow
    const int midY = s.center().y();
    // Three pixels to either side keep the samples clear of the thin border itself.
    const QRgb outside = img.pixel(s.left() - 3, midY);
    const QRgb edge = img.pixel(s.left(), midY);
    const QRgb inside = img.pixel(s.left() + 3, midY);
    const QRgb below = img.pixel(s.center().x(), s.bottom() + 3);
    // A thin line darker than both sides; flat: nothing below the card.
    QVERIFY2(qGray(edge) + 15 < qGray(inside), qPrintable(QStringLiteral("%1 %2").arg(qGray(edge)).arg(qGray(inside))));
    QVERIFY(qGray(edge) + 15 < qGray(outside));
    QCOMPARE(below, outside);
    // Nearly equal greys on both sides show that the dark edge is a line and not the start of a
    // darker fill.
    QVERIFY(qAbs(qGray(inside) - qGray(outside)) < 12);
    QVERIFY(isGrey(inside)); // no tint wash
}

void tst_ThemedSurfaces::playfulCardIsRaised()
{
    auto* card = new ThemedCard(kTint, false, true);
    Host host(VisualStyle::playful, card);
    QVERIFY(TestSupport::windowExposed(&host.window));
    const QImage img = host.image();
    const QRect s = card->surfaceRect().toRect().translated(card->pos());
    QVERIFY(s.top() > card->geometry().top()); // room for the shadow
    // A point well inside the window's margin of 20, taken as the plain background that the shadow
    // is compared with.
    const QRgb farAway = img.pixel(2, 2);
    const QRgb belowCard = img.pixel(s.center().x(), s.bottom() + 3);
    QVERIFY2(qGray(belowCard) < qGray(farAway), "a shadow under the card");
    // The tint wash: reddish at the top-leading corner, plain towards the bottom-trailing one.
    const QRgb topLeading = img.pixel(s.left() + 8, s.top() + 8);
    const QRgb bottomTrailing = img.pixel(s.right() - 8, s.bottom() - 8);
    QVERIFY(qRed(topLeading) > qGreen(topLeading) + 10);
    QVERIFY(isGrey(bottomTrailing, 4));

    // Highlighted, the card grows and its border turns to the tint (once the
    // animation has run).
    card->setHighlighted(true);
    // Grabs a fresh image on each call, since the colour changes while the animation runs. It
    // still samples the left edge of the resting card, as the rectangle was measured before the
    // highlight.
    const auto tinted = [&] {
        const QRgb edge = host.image().pixel(s.left(), s.center().y());
        return qRed(edge) > qGreen(edge) + 40;
    };
    // Retrying keeps the event loop running, which the animation needs to advance; a single check
    // would see the resting border.
    QTRY_VERIFY2(tinted(), "tinted border");
}

void tst_ThemedSurfaces::iconsGreyWhenMinimalTintedWhenPlayful()
{
    for (VisualStyle style : VisualStyles::allCases()) {
        auto* icon = new StyledIcon(QStringLiteral("folder"), kTint, 34);
        Host host(style, icon);
        QVERIFY(TestSupport::windowExposed(&host.window));
        const QImage img = host.image();
        // The layout may give the icon more room than 34, so the square is centred in the widget:
        // a width of 160 gives an offset of (160 - 34) / 2 = 63.
        const QRect frame(icon->pos() + QPoint((icon->width() - 34) / 2, (icon->height() - 34) / 2), QSize(34, 34));
        int dark = 0, tinted = 0, white = 0, coloured = 0;
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            for (int x = frame.left(); x <= frame.right(); ++x) {
                const QRgb px = img.pixel(x, y);
                // Each comparison adds 0 or 1, and one pixel may count in several totals.
                coloured += !isGrey(px);
                dark += qGray(px) < 200;
                tinted += qRed(px) > qGreen(px) + 60;
                white += qRed(px) > 235 && qGreen(px) > 235 && qBlue(px) > 235;
            }
        if (style == VisualStyle::minimal) {
            QCOMPARE(coloured, 0); // grey glyph, no tile
            QVERIFY(dark > 20);
            // Of 1156 pixels fewer than 578 may be dark, which tells a glyph from a filled tile;
            // the lower bound above catches a missing glyph.
            QVERIFY(dark < 34 * 34 / 2);
        } else {
            QVERIFY(tinted > 34 * 34 / 2); // the tile
            QVERIFY(white > 20);           // the white symbol on it
        }
    }
}

void tst_ThemedSurfaces::countBadgePixels()
{
    for (VisualStyle style : VisualStyles::allCases()) {
        auto* badge = new CountBadge(42, kTint);
        Host host(style, badge);
        QVERIFY(TestSupport::windowExposed(&host.window));
        const QImage img = host.image();
        const QRect g = badge->geometry();
        int tinted = 0, text = 0;
        for (int y = g.top(); y <= g.bottom(); ++y)
            for (int x = g.left(); x <= g.right(); ++x) {
                const QRgb px = img.pixel(x, y);
                tinted += qRed(px) > qGreen(px) + 10;
                // Grey level alone would also count the tint, whose qGray is 101; its red of 220
                // fails the second condition, so solid tint is not taken for text.
                text += qGray(px) < 200 && qRed(px) < 200;
            }
        QVERIFY(text > 0);
        if (style == VisualStyle::playful) {
            QVERIFY(tinted > g.width() * g.height() / 2); // on its capsule
            // The same number must come out wider than in minimal, where the badge has no padding.
            // The qualified call takes the widget's own font from QWidget.
            QVERIFY(badge->sizeHint().width()
                    > CountBadge::size(42, DesignTokens::minimal(), badge->QWidget::font()).width());
        } else {
            QCOMPARE(tinted, 0); // the tint is not used
        }
    }
}

void tst_ThemedSurfaces::surfacesReThemeWithTheWindow()
{
    // The surfaces sit one level below the window's direct child, so the new tokens have to reach
    // nested widgets too.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* card = new ThemedCard(kTint, false, true, content);
    auto* chip = new ThemedChip(kTint, content);
    auto* toast = new ToastView(content);
    layout->addWidget(card);
    layout->addWidget(chip);
    layout->addWidget(toast);
    Host host(VisualStyle::playful, content);
    // Copied now, because the card's margins are replaced when the style changes.
    const QMargins playfulMargins = card->contentsMargins();
    QCOMPARE(chip->modifier().design.style, VisualStyle::playful);

    // Another process stores the other style.
    {
        // A second defaults object on the same file plays the other process; the block ends its
        // life before the waiting starts.
        UserDefaults other(host.defaults.filePath());
        other.setString(VisualStyles::settingsKey, QStringLiteral("minimal"));
    }
    // Waits with the event loop running until the change arrives. The checks after it do not wait,
    // so chip and toast must have switched by the time the card has.
    QTRY_COMPARE(card->design().style, VisualStyle::minimal);
    QCOMPARE(chip->modifier().design.style, VisualStyle::minimal);
    QCOMPARE(card->contentsMargins(), QMargins(12, 12, 12, 12)); // padding only, no shadow room
    QVERIFY(card->contentsMargins() != playfulMargins);
    QCOMPARE(toast->design().style, VisualStyle::minimal);
}

// Supplies main with an application object and runs the slots; the moc file is included because
// the Q_OBJECT class lives in this source file.
QTEST_MAIN(tst_ThemedSurfaces)
#include "tst_themedsurfaces.moc"
