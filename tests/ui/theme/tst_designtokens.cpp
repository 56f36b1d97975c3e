/*
 * Compares the two token presets, the text form of a style, the style read back from settings and
 * the brushes for segments with expected values. Qt Test runs a test once for each row built by
 * the function of the same name ending in _data. The stored-style test writes to the shared
 * standard settings and leaves its last value there, so each row sets the key before reading. The
 * other tests ask for a preset by name or pass their colours in, and so do not depend on that key.
 */
#include "platform/defaults/UserDefaults.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokens.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/VisualStyle.h"

#include <QApplication>
#include <QtTest>

#include <functional>

// The two presets, the stored style and the segment fill.
class tst_DesignTokens : public QObject {
    Q_OBJECT
private slots:
    void presetValues_data();
    void presetValues();
    void presetFonts();
    void rawValues();
    void storedStyle_data();
    void storedStyle();
    void segmentFillMonochrome_data();
    void segmentFillMonochrome();
    void segmentFillColourful();
};

using Field = std::function<double(const DesignTokens&)>;
// Makes the getter type known to Qt's meta-type system, through which test data columns are stored
// and fetched.
Q_DECLARE_METATYPE(Field)

void tst_DesignTokens::presetValues_data()
{
    QTest::addColumn<Field>("field");
    QTest::addColumn<double>("playful");
    QTest::addColumn<double>("minimal");
    // Reads every token as a double, so one table can hold lengths, opacities and flags, a flag
    // becoming 1 or 0. The typed parameters also turn the integer literals into doubles; a row's
    // values must have exactly the type of their column.
    auto row = [](const char* name, Field f, double p, double m) { QTest::newRow(name) << f << p << m; };
    row(
        "spacing.xxs", [](const DesignTokens& t) { return t.spacing.xxs; }, 2, 2);
    row(
        "spacing.xs", [](const DesignTokens& t) { return t.spacing.xs; }, 4, 3);
    row(
        "spacing.s", [](const DesignTokens& t) { return t.spacing.s; }, 8, 6);
    row(
        "spacing.m", [](const DesignTokens& t) { return t.spacing.m; }, 12, 10);
    row(
        "spacing.l", [](const DesignTokens& t) { return t.spacing.l; }, 16, 12);
    row(
        "spacing.xl", [](const DesignTokens& t) { return t.spacing.xl; }, 24, 18);
    row(
        "spacing.page", [](const DesignTokens& t) { return t.spacing.page; }, 24, 18);
    row(
        "spacing.grid", [](const DesignTokens& t) { return t.spacing.grid; }, 14, 10);
    row(
        "spacing.card", [](const DesignTokens& t) { return t.spacing.card; }, 14, 12);
    row(
        "spacing.headerH", [](const DesignTokens& t) { return t.spacing.headerH; }, 20, 16);
    row(
        "spacing.headerV", [](const DesignTokens& t) { return t.spacing.headerV; }, 14, 10);
    row(
        "radius.small", [](const DesignTokens& t) { return t.radius.small; }, 7, 3);
    row(
        "radius.control", [](const DesignTokens& t) { return t.radius.control; }, 8, 5);
    row(
        "radius.chip", [](const DesignTokens& t) { return t.radius.chip; }, 12, 4);
    row(
        "radius.chipIsCapsule", [](const DesignTokens& t) { return double(t.radius.chipIsCapsule); }, 1, 0);
    row(
        "radius.card", [](const DesignTokens& t) { return t.radius.card; }, 16, 6);
    row(
        "radius.panel", [](const DesignTokens& t) { return t.radius.panel; }, 16, 10);
    row(
        "radius.thumbnail", [](const DesignTokens& t) { return t.radius.thumbnail; }, 12, 4);
    row(
        "card.raised", [](const DesignTokens& t) { return double(t.card.raised); }, 1, 0);
    row(
        "card.tintWash", [](const DesignTokens& t) { return t.card.tintWash; }, 0.12, 0);
    row(
        "card.borderOpacity", [](const DesignTokens& t) { return t.card.borderOpacity; }, 0.07, 1.0);
    row(
        "card.shadowOpacity", [](const DesignTokens& t) { return t.card.shadowOpacity; }, 0.08, 0);
    row(
        "card.shadowRadius", [](const DesignTokens& t) { return t.card.shadowRadius; }, 8, 0);
    row(
        "card.shadowY", [](const DesignTokens& t) { return t.card.shadowY; }, 3, 0);
    // The neutral value of a scale is 1, not 0: minimal keeps the size, while a factor of 1.015
    // turns 200 into 203.
    row(
        "card.hoverScale", [](const DesignTokens& t) { return t.card.hoverScale; }, 1.015, 1.0);
    // The 0 for minimal says only that its treatment is not badge, not which one it is.
    row(
        "icon is badge", [](const DesignTokens& t) { return double(t.icon == DesignTokens::IconTreatment::badge); }, 1,
        0);
    row(
        "sidebar.coloredIcons", [](const DesignTokens& t) { return double(t.sidebar.coloredIcons); }, 1, 0);
    row(
        "sidebar.countBadges", [](const DesignTokens& t) { return double(t.sidebar.countBadges); }, 1, 0);
    row(
        "usesColor", [](const DesignTokens& t) { return double(t.usesColor); }, 1, 0);
}

void tst_DesignTokens::presetValues()
{
    QFETCH(Field, field);
    QFETCH(double, playful);
    QFETCH(double, minimal);
    // QCOMPARE allows doubles a tiny relative error, which covers values such as 0.12. An expected
    // 0 gets no such margin: even a very small non-zero value fails.
    QCOMPARE(field(DesignTokens::playful()), playful);
    QCOMPARE(field(DesignTokens::minimal()), minimal);
    // These two do not depend on the row; they tie each preset to its own style value.
    QCOMPARE(DesignTokens::playful().style, VisualStyle::playful);
    QCOMPARE(DesignTokens::minimal().style, VisualStyle::minimal);
}

void tst_DesignTokens::presetFonts()
{
    // Sizes follow the text style over the application font; the weight is the
    // preset's, else the style's own.
    QFont base = QApplication::font();
    // A fixed base of 10 points frees the size checks from the desktop's font setting and makes
    // the factors easy to read: 20.0 is twice the base, and 17/13 of it is about 13.08.
    base.setPointSizeF(10);
    const DesignTokens& p = DesignTokens::playful();
    const DesignTokens& m = DesignTokens::minimal();
    QCOMPARE(p.type.pageTitle.resolve(base).pointSizeF(), 20.0);
    QCOMPARE(p.type.pageTitle.resolve(base).weight(), QFont::Bold);
    QVERIFY(p.type.pageTitle.rounded);
    QCOMPARE(m.type.pageTitle.resolve(base).pointSizeF(), 10 * 17.0 / 13.0);
    QCOMPARE(m.type.pageTitle.resolve(base).weight(), QFont::DemiBold);
    QVERIFY(!m.type.pageTitle.rounded);
    QCOMPARE(p.type.cardTitle.resolve(base).weight(), QFont::DemiBold); // headline's own weight
    QCOMPARE(m.type.cardTitle.resolve(base).weight(), QFont::Medium);
    QCOMPARE(m.type.cardTitle.resolve(base).pointSizeF(), 10.0);
    QCOMPARE(m.type.metric.resolve(base).weight(), QFont::Normal);
    // Only an upper bound and equality between the presets are checked, so the chip's factor may
    // change as long as it stays below 1 and is shared.
    QVERIFY(p.type.chip.resolve(base).pointSizeF() < 10);
    QCOMPARE(p.type.chip.resolve(base).pointSizeF(), m.type.chip.resolve(base).pointSizeF());
}

void tst_DesignTokens::rawValues()
{
    // Comparing lists also fixes the order, playful first.
    QCOMPARE(VisualStyles::allCases(), (QList<VisualStyle>{VisualStyle::playful, VisualStyle::minimal}));
    QCOMPARE(VisualStyles::rawValue(VisualStyle::minimal), QStringLiteral("minimal"));
    QCOMPARE(VisualStyles::fromRawValue(u"playful"), std::optional(VisualStyle::playful));
    QCOMPARE(VisualStyles::fromRawValue(u"minimal"), std::optional(VisualStyle::minimal));
    // Matching is exact: case is not folded and spaces are not trimmed. The fallback to playful in
    // storedStyle builds on this.
    QCOMPARE(VisualStyles::fromRawValue(u"Minimal"), std::nullopt);
    QCOMPARE(VisualStyles::fromRawValue(u" minimal"), std::nullopt);
    QCOMPARE(VisualStyles::fromRawValue(u""), std::nullopt);
    QCOMPARE(VisualStyles::label(VisualStyle::playful), QStringLiteral("Playful"));
    QCOMPARE(VisualStyles::caption(VisualStyle::minimal), QStringLiteral("Monochrome, flat and compact."));
}

void tst_DesignTokens::storedStyle_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<VisualStyle>("expected");
    QTest::newRow("absent") << QVariant() << VisualStyle::playful;
    QTest::newRow("minimal") << QVariant(QStringLiteral("minimal")) << VisualStyle::minimal;
    QTest::newRow("playful") << QVariant(QStringLiteral("playful")) << VisualStyle::playful;
    QTest::newRow("capital M") << QVariant(QStringLiteral("Minimal")) << VisualStyle::playful;
    QTest::newRow("other text") << QVariant(QStringLiteral("retro")) << VisualStyle::playful;
    QTest::newRow("empty text") << QVariant(QString()) << VisualStyle::playful;
    QTest::newRow("a Boolean") << QVariant(true) << VisualStyle::playful;
    QTest::newRow("an integer") << QVariant(qint64(1)) << VisualStyle::playful;
    // A one-element string list and a byte array both convert to the text minimal through
    // QVariant::toString(). Expecting playful therefore means that the reader has to look at the
    // stored type and not just convert.
    QTest::newRow("an array holding minimal") << QVariant(QStringList{"minimal"}) << VisualStyle::playful;
    QTest::newRow("data holding minimal") << QVariant(QByteArray("minimal")) << VisualStyle::playful;
}

void tst_DesignTokens::storedStyle()
{
    QFETCH(QVariant, stored);
    QFETCH(VisualStyle, expected);
    UserDefaults::standard().setValue(VisualStyles::settingsKey, stored);
    QCOMPARE(VisualStyles::stored(), expected);
    QCOMPARE(DesignTokens::stored().style, expected);
    // Compares addresses, not values: both calls must return the same preset object, not equal
    // copies.
    QCOMPARE(&DesignTokens::stored(), &DesignTokens::forStyle(expected));
    // A fresh read of the file gives the same.
    UserDefaults::standard().flush();
    // This second store takes its values from the file, so the flush has to come first.
    UserDefaults reopened(UserDefaults::standardFilePath());
    QCOMPARE(VisualStyles::stored(reopened), expected);
}

void tst_DesignTokens::segmentFillMonochrome_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<double>>("opacities");
    // Opacities run evenly from 1.0 down to 0.4, that is 1 - 0.6 * i / (count - 1). With five
    // segments the step is 0.15, so index 2 gets 0.7. Counts 0 and 1 have no such step and expect
    // full opacity.
    QTest::newRow("none") << 0 << QList<double>{1.0};
    QTest::newRow("one") << 1 << QList<double>{1.0};
    QTest::newRow("two") << 2 << QList<double>{1.0, 0.4};
    QTest::newRow("five") << 5 << QList<double>{1.0, 0.85, 0.7, 0.55, 0.4};
}

void tst_DesignTokens::segmentFillMonochrome()
{
    QFETCH(int, count);
    QFETCH(QList<double>, opacities);
    QPalette pal;
    pal.setColor(QPalette::Highlight, QColor(10, 20, 200));
    // Loops over the expected opacities, not the count, so index 0 is still asked for when the
    // count is 0.
    for (int i = 0; i < opacities.size(); ++i) {
        const QBrush b = DesignTokens::minimal().segmentFill(Qt::red, i, count, pal);
        QCOMPARE(b.style(), Qt::SolidPattern);
        QCOMPARE(b.color().rgb(), QColor(10, 20, 200).rgb()); // the accent, not the segment's colour
        // The margin absorbs rounding of the alpha but is far below the smallest step in the
        // table, 0.15, so a neighbouring segment's opacity would fail.
        QVERIFY2(qAbs(b.color().alphaF() - opacities[i]) < 0.01, qPrintable(QString::number(b.color().alphaF())));
    }
}

void tst_DesignTokens::segmentFillColourful()
{
    const QColor tint(200, 60, 40);
    // The same brush is expected for each pair, so position and count must have no effect on the
    // playful fill, even with a count of 0.
    for (auto [index, count] : {std::pair{0, 0}, {0, 1}, {1, 2}, {4, 5}}) {
        const QBrush b = DesignTokens::playful().segmentFill(tint, index, count);
        QCOMPARE(b, DesignColors::gradient(tint));
        // gradient() is null for a brush without one, so this check has to precede the dereference
        // below.
        QVERIFY(b.gradient());
        QCOMPARE(b.gradient()->stops().last().second, tint);
    }
}

QTEST_MAIN(tst_DesignTokens)
#include "tst_designtokens.moc"
