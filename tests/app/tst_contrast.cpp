// Contrast of the main window's and the settings window's quieter texts in
// both appearances and both visual styles: measured on the pixels the window
// draws, in a window made in one appearance and again after a live switch to
// the other (a colour kept from when a label was made shows up there).
#include "app/GeneralSettings.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "app/SidebarView.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Contrast.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Theme.h"
#include "ui/theme/VisualStyle.h"
#include "ui/widgets/CollectionHeader.h"
#include "ui/widgets/SegmentedButton.h"
#include "ui/widgets/VisualStylePicker.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Secondary text (the window text at half strength) reads at about 3.2:1 on
// the light grounds and 4.8:1 on the dark ones (a little less where small
// glyphs blend); a colour kept from the other appearance falls below 1.6:1.
constexpr double kSecondaryContrast = 2.8;
// The chosen segment of a segmented control stands out from the others.
constexpr double kChosenSegmentContrast = 2.0;

QLabel* labelWithText(QWidget* root, const std::function<bool(const QString&)>& matches)
{
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible() && matches(l->text()))
            return l;
    return nullptr;
}

// A control's outline (non-text) stands 3:1 apart from the window.
constexpr double kControlContrast = 3.0;

// The pixels of `picture` that stand at least `ratio` apart from `ground`.
int pixelsApart(const QImage& picture, const QColor& ground, double ratio)
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (TestSupport::contrastRatio(picture.pixelColor(x, y), ground) >= ratio)
                ++n;
    return n;
}

// The pixels of `picture` in the hue of `accent` (saturated, within 20° of it).
int accentPixels(const QImage& picture, const QColor& accent)
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y).toHsv();
            const int apart = std::abs(c.hsvHue() - accent.toHsv().hsvHue());
            if (c.hsvSaturationF() > 0.35 && c.hsvHue() >= 0 && std::min(apart, 360 - apart) <= 20)
                ++n;
        }
    return n;
}

ThemeStyle themeOf(const QString& appearance) { return appearance == "dark" ? ThemeStyle::dark : ThemeStyle::light; }

} // namespace

class tst_Contrast : public QObject, TestSupport::WindowFixture {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;

    std::unique_ptr<RootView> m_view;
    std::unique_ptr<SettingsView> m_settings;

    // Builds the main window (and the settings window) in `appearance` and `style`.
    void build(const QString& appearance, const QString& style)
    {
        Theme::shared().apply(themeOf(appearance));
        UserDefaults::standard().setString(VisualStyles::settingsKey, style);
        makeWindow({.search = true});
        m_view = std::make_unique<RootView>(*m_store, *m_state, *m_search);
        m_view->resize(1200, 800);
        m_view->show();
        m_settings = std::make_unique<SettingsView>(*m_store, *m_defaults);
        m_settings->show();
    }

    // The part of a window the row names: a widget and, for a list row, its rectangle.
    std::pair<QWidget*, QRect> part(const QString& name)
    {
        if (name == "home tagline")
            return {labelWithText(m_view.get(), [](const QString& t) { return t == "Every file, beautifully found."; }),
                    {}};
        if (name == "home suggestions caption")
            return {labelWithText(m_view.get(), [](const QString& t) { return t == "Try:"; }), {}};
        if (name == "home library size")
            return {labelWithText(m_view.get(), [](const QString& t) { return t.endsWith(" across your folders"); }),
                    {}};
        if (name == "sidebar section header") {
            SidebarView* sidebar = m_view->sidebar();
            for (int r = 0; r < sidebar->count(); ++r)
                if (SidebarList::rowKind(sidebar->item(r)) == SidebarList::RowKind::header
                    && sidebar->item(r)->text() == "Library") {
                    // The header's text sits in the lower part of its row.
                    return {sidebar->viewport(), sidebar->visualItemRect(sidebar->item(r))};
                }
            return {nullptr, {}};
        }
        if (name == "inspector empty message") {
            m_state->setShowInspector(true);
            return {
                labelWithText(m_view.get(), [](const QString& t) { return t == "Select a file to see its details."; }),
                {}};
        }
        if (name == "category subtitle") {
            m_state->setSelection(SidebarItem::category(FileCategory::images));
            auto* header = m_view->page()->findChild<CollectionHeader*>();
            return {header ? labelWithText(header, [header](const QString& t) { return t == header->subtitle(); })
                           : nullptr,
                    {}};
        }
        if (name == "settings style caption") {
            VisualStylePicker* picker = m_settings->general()->visualStylePicker();
            return {labelWithText(picker, [picker](const QString& t) { return t == picker->captionText(); }), {}};
        }
        return {nullptr, {}};
    }

    void checkSecondary(const QString& name, const QString& when)
    {
        const auto [w, rect] = part(name);
        QVERIFY2(w, qPrintable(name));
        QCoreApplication::processEvents();
        const double ratio = TestSupport::inkContrast(TestSupport::shownPixels(w, rect));
        QVERIFY2(ratio >= kSecondaryContrast,
                 qPrintable(QStringLiteral("%1 %2: %3:1").arg(name, when).arg(ratio, 0, 'f', 2)));
    }

    // The chosen appearance segment against an unchosen one.
    void checkChosenSegment(const QString& when)
    {
        GeneralSettings* general = m_settings->general();
        general->themeButton(ThemeStyle::dark)->setChecked(true);
        QAbstractButton* chosen = general->themeButton(ThemeStyle::dark);
        QAbstractButton* other = general->themeButton(ThemeStyle::light);
        QCoreApplication::processEvents();
        const QColor chosenFill = TestSupport::groundColour(TestSupport::shownPixels(chosen));
        const QColor otherFill = TestSupport::groundColour(TestSupport::shownPixels(other));
        const double ratio = TestSupport::contrastRatio(chosenFill, otherFill);
        QVERIFY2(ratio >= kChosenSegmentContrast,
                 qPrintable(QStringLiteral("chosen segment %1: %2:1").arg(when).arg(ratio, 0, 'f', 2)));
        // Its label reads on its fill.
        const double label = TestSupport::inkContrast(TestSupport::shownPixels(chosen));
        QVERIFY2(label >= kSecondaryContrast,
                 qPrintable(QStringLiteral("chosen label %1: %2:1").arg(when).arg(label, 0, 'f', 2)));
    }

private slots:
    void initTestCase()
    {
        m_features = FeatureList::install();
        m_features->makeServices();
    }

    void cleanup()
    {
        m_settings.reset();
        m_view.reset();
        dropWindow();
        Theme::shared().apply(ThemeStyle::light);
        UserDefaults::standard().remove(VisualStyles::settingsKey);
    }

    // Rows: a quiet text × the appearance it is checked in × the visual
    // style. Each is checked in a window made in that appearance, and in one
    // made in the other appearance and switched to it while open.
    void secondaryTextContrast_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("style");
        const QStringList parts{"home tagline",           "home suggestions caption", "home library size",
                                "sidebar section header", "inspector empty message",  "category subtitle",
                                "settings style caption"};
        for (const QString& p : parts)
            for (const char* appearance : {"light", "dark"})
                for (const char* style : {"playful", "minimal"})
                    QTest::addRow("%s, %s, %s", qPrintable(p), appearance, style)
                        << p << QString(appearance) << QString(style);
    }
    void secondaryTextContrast()
    {
        QFETCH(QString, part);
        QFETCH(QString, appearance);
        QFETCH(QString, style);
        build(appearance, style);
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        checkSecondary(part, "made " + appearance);
        cleanup();

        const QString other = appearance == "dark" ? "light" : "dark";
        build(other, style);
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        checkSecondary(part, "made " + other);
        Theme::shared().apply(themeOf(appearance));
        checkSecondary(part, "switched to " + appearance);
    }

    // A check box's box stands out from the window, ticked or not: its
    // outline (or its fill) is drawn at 3:1 at least, all round.
    void checkBoxBoxContrast_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("ticked");
        for (const char* appearance : {"light", "dark"})
            for (bool ticked : {false, true})
                QTest::addRow("%s, %s", appearance, ticked ? "ticked" : "unticked") << QString(appearance) << ticked;
    }
    void checkBoxBoxContrast()
    {
        QFETCH(QString, appearance);
        QFETCH(bool, ticked);
        Theme::shared().apply(themeOf(appearance));
        // A check box as the settings panes and the review sheet show them.
        QWidget window;
        auto* box = new QCheckBox(QStringLiteral("Downloads"), &window);
        (new QVBoxLayout(&window))->addWidget(box);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setChecked(ticked);
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QVERIFY(!indicator.isEmpty());
        QCoreApplication::processEvents();
        const QImage picture = TestSupport::shownPixels(box, indicator.adjusted(-2, -2, 2, 2) & box->rect());
        const QColor ground = box->palette().color(QPalette::Window);
        const int side = std::min(indicator.width(), indicator.height());
        // At least two sides of an outline stand apart (its rounded corners blend).
        const int apart = pixelsApart(picture, ground, kControlContrast);
        QVERIFY2(apart >= 2 * side,
                 qPrintable(QStringLiteral("%1 pixels of the box at 3:1 against the window, "
                                           "%2 wanted")
                                .arg(apart)
                                .arg(2 * side)));
    }

    // Of two toggles of a scope, the one on carries the accent and the other
    // none; a divider is a quiet line, not a bright one.
    void togglesAndDividers_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void togglesAndDividers()
    {
        QFETCH(QString, appearance);
        Theme::shared().apply(themeOf(appearance));
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* on = new QPushButton(QStringLiteral("Downloads folder"));
        auto* off = new QPushButton(QStringLiteral("All indexed files"));
        for (QPushButton* b : {on, off}) {
            b->setCheckable(true);
            column->addWidget(b);
        }
        on->setChecked(true);
        for (QFrame::Shadow shadow : {QFrame::Sunken, QFrame::Plain}) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(shadow);
            column->addWidget(line);
        }
        window.resize(300, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QColor accent = DesignColors::accent(window.palette());
        const int onAccent = accentPixels(TestSupport::shownPixels(on), accent);
        const int offAccent = accentPixels(TestSupport::shownPixels(off), accent);
        QVERIFY2(onAccent >= on->width(),
                 qPrintable(QStringLiteral("%1 accent pixels on the chosen toggle").arg(onAccent)));
        QCOMPARE(offAccent, 0);

        const QColor ground = window.palette().color(QPalette::Window);
        for (QFrame* line : window.findChildren<QFrame*>()) {
            if (line->frameShape() != QFrame::HLine)
                continue;
            const QImage picture = TestSupport::shownPixels(line);
            QVERIFY2(pixelsApart(picture, ground, 1.05) > 0, "the divider is drawn");
            QVERIFY2(pixelsApart(picture, ground, 1.8) == 0,
                     qPrintable(QStringLiteral("a divider stands %1:1 from the window")
                                    .arg(TestSupport::inkContrast(picture), 0, 'f', 2)));
        }
    }

    void chosenSegmentContrast_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void chosenSegmentContrast()
    {
        QFETCH(QString, appearance);
        build(appearance, "playful");
        QVERIFY(QTest::qWaitForWindowExposed(m_settings.get()));
        checkChosenSegment("made " + appearance);
        Theme::shared().apply(themeOf(appearance == "dark" ? "light" : "dark"));
        checkChosenSegment("switched from " + appearance);
    }
};

QTEST_MAIN(tst_Contrast)
#include "tst_contrast.moc"
