// Contrast of the texts a user reads, quieter ones above all, in both
// appearances and both visual styles: measured on the pixels the window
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
#include "features/cleanup/CleanupCardView.h"
#include "features/downloadsources/DownloadSourceInspectorSection.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/menubardownloads/MenuBarDownloadsView.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Contrast.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileListModel.h"
#include "ui/browser/FileListView.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Theme.h"
#include "ui/theme/VisualStyle.h"
#include "ui/widgets/CollectionHeader.h"
#include "ui/widgets/CountBadge.h"
#include "ui/widgets/SegmentedButton.h"
#include "ui/widgets/SidebarList.h"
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

// Text a user reads, secondary text too, stands 4.5:1 from what it is drawn
// on; the tertiary colour (about 1.7:1 on light grounds and 2.3:1 on dark
// ones) and a colour kept from the other appearance (below 1.6:1) do not.
constexpr double kSecondaryContrast = DesignColors::kReadableContrast;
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

// A file of the list: a folder a few levels down, a kind and dates.
FileItem listed(const QString& name, int days)
{
    FileItem item = FileItem::fromPath(QDir::homePath() + QStringLiteral("/Documents/Projects/Harbour/") + name);
    item.size = 48'000 * (days + 1);
    item.dateAdded = QDateTime(QDate(2026, 6, 1), QTime(9, 30)).addDays(days);
    item.modified = item.dateAdded;
    item.categories = FileCategorySet{FileCategory::documents};
    return item;
}

constexpr auto kCardDetail = "Disk images and packages you have already opened";

} // namespace

class tst_Contrast : public QObject, TestSupport::WindowFixture {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;

    std::unique_ptr<RootView> m_view;
    std::unique_ptr<SettingsView> m_settings;
    // A window of its own for a part the main window does not show by itself.
    std::unique_ptr<SmartDownloadSources> m_sources;
    std::unique_ptr<QWidget> m_host;
    // The part the window of its own shows, and how to find it there: found
    // again at each look, since the window may have rebuilt it meanwhile.
    QString m_hostPart;
    std::function<std::pair<QWidget*, QRect>()> m_findInHost;

    // A window in the current style holding `content`, `width` wide.
    template <typename T>
    T* hosted(T* content, int width)
    {
        m_host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_host.get());
        content->setParent(m_host.get());
        layout->addWidget(content);
        DesignTokensRoot::apply(m_host.get());
        m_host->resize(width, 360);
        m_host->show();
        return TestSupport::windowExposed(m_host.get()) ? content : nullptr;
    }

    // The list of three files, the second selected (the first is the current
    // row, marked in the accent); what finds the cell of `column` in `row`.
    std::function<std::pair<QWidget*, QRect>()> listCell(int row, int column)
    {
        const QList<FileItem> files{listed(QStringLiteral("harbour-survey.pdf"), 1),
                                    listed(QStringLiteral("tide-tables.pdf"), 2),
                                    listed(QStringLiteral("mooring-plan.pdf"), 3)};
        m_state->setViewMode(ViewMode::list);
        auto* browser =
            hosted(new FileBrowserView(m_state->browser(), files, QString(), QString(), QString(), false), 1200);
        if (!browser)
            return {};
        m_state->setSelectedFileIDs({browser->displayedItems().at(1).id()});
        return [this, row, column]() -> std::pair<QWidget*, QRect> {
            auto* browser = m_host->findChild<FileBrowserView*>();
            if (!browser)
                return {nullptr, {}};
            FileListView* list = browser->listView();
            return {list->viewport(), list->visualRect(browser->model()->index(row, column))};
        };
    }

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

    // The part of a window the row names: a widget and, for a list row, its
    // rectangle. A part in a window of its own is made once, and found there
    // again at each look (after a switch of appearance too).
    std::pair<QWidget*, QRect> part(const QString& name)
    {
        if (!(m_host && m_hostPart == name && m_findInHost)) {
            m_findInHost = hostedPart(name);
            m_hostPart = m_host ? name : QString();
        }
        if (m_findInHost)
            return m_findInHost();
        return mainWindowPart(name);
    }

    // A part shown in a window of its own, made now: what finds it there;
    // nothing for the main window's parts.
    std::function<std::pair<QWidget*, QRect>()> hostedPart(const QString& name)
    {
        if (name == "list folder column")
            return listCell(2, FileListModel::folderColumn);
        if (name == "list kind column")
            return listCell(2, FileListModel::kindColumn);
        if (name == "list date column")
            return listCell(2, FileListModel::dateModifiedColumn);
        if (name == "list selected row")
            return listCell(1, FileListModel::folderColumn);
        if (name == "inspector file URL caption") {
            // The section of an earlier call goes before the service it shows.
            m_host.reset();
            m_sources = std::make_unique<SmartDownloadSources>();
            auto* section = hosted(new DownloadSourceInspectorSection(*m_sources, {}), 320);
            if (!section)
                return {};
            FileItem item = FileItem::fromPath(QStringLiteral("/nonexistent/contrast/tide-tables.pdf"));
            item.whereFroms = {QStringLiteral("https://example.org/harbour/tide-tables.pdf")};
            section->setItem(item);
            // The section builds its rows again when the service changes.
            return [this]() -> std::pair<QWidget*, QRect> {
                return {labelWithText(m_host.get(), [](const QString& t) { return t == "File URL"; }), {}};
            };
        }
        if (name == "tray popover hint") {
            if (!hosted(new MenuBarDownloadsView(*m_store, {}), MenuBarDownloadsView::kWidth))
                return {};
            return [this]() -> std::pair<QWidget*, QRect> {
                auto* tray = m_host->findChild<MenuBarDownloadsView*>();
                return {tray ? labelWithText(tray, [tray](const QString& t) { return t == tray->hintText(); })
                             : nullptr,
                        {}};
            };
        }
        if (name == "clean-up card description") {
            CleanupSuggestion card{QStringLiteral("installers"),
                                   QStringLiteral("Installers"),
                                   kCardDetail,
                                   QStringLiteral("shippingbox"),
                                   {}};
            if (name == "clean-up card description")
                card.items = {listed(QStringLiteral("harbour-1.dmg"), 1), listed(QStringLiteral("harbour-2.dmg"), 2)};
            if (!hosted(new CleanupCardView(card, {}), 320))
                return {};
            return [this]() -> std::pair<QWidget*, QRect> {
                return {labelWithText(m_host.get(), [](const QString& t) { return t == kCardDetail; }), {}};
            };
        }
        return {};
    }

    // A part of the main window (or of the settings window).
    std::pair<QWidget*, QRect> mainWindowPart(const QString& name)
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
        if (name == "inspector where caption") {
            const QString file = TestSupport::writeFile(QDir::homePath() + QStringLiteral("/Downloads/tide-tables.pdf"),
                                                        QByteArray(1500, 'x'));
            m_store->refreshDownloads();
            if (!QTest::qWaitFor([&] { return !m_store->downloads().isEmpty(); }, TestSupport::kDeadlineMs))
                return {nullptr, {}};
            m_state->setShowInspector(true);
            m_state->setSelectedFileIDs({file});
            QLabel* where = nullptr;
            const bool shown = QTest::qWaitFor(
                [&] {
                    where = labelWithText(m_view.get(), [](const QString& t) { return t == "Where"; });
                    return where != nullptr;
                },
                TestSupport::kDeadlineMs);
            return {shown ? where : nullptr, {}};
        }
        if (name == "sidebar count") {
            SidebarView* sidebar = m_view->sidebar();
            for (int r = 0; r < sidebar->count(); ++r)
                if (SidebarList::destination(sidebar->item(r)) == SidebarItem::category(FileCategory::images)) {
                    sidebar->item(r)->setData(SidebarList::CountRole, qint64(1234));
                    QCoreApplication::processEvents();
                    // The badge, at the row's end, apart from its title.
                    const QRect row = sidebar->visualItemRect(sidebar->item(r));
                    return {sidebar->viewport(), row.adjusted(row.width() * 2 / 3, 0, 0, 0)};
                }
            return {nullptr, {}};
        }
        if (name == "settings style caption") {
            VisualStylePicker* picker = m_settings->general()->visualStylePicker();
            return {labelWithText(picker, [picker](const QString& t) { return t == picker->captionText(); }), {}};
        }
        return {nullptr, {}};
    }

    void checkSecondary(const QString& name, const QString& when)
    {
        // The part is made (or its window set up to show it), the window
        // settles, and the part is found again there just before its pixels
        // are taken, with no turn of the event loop between: settling may
        // have built it anew (a section builds its rows again when its
        // service changes), and the new rows show a turn later.
        (void)part(name);
        QCoreApplication::processEvents();
        std::pair<QWidget*, QRect> found;
        (void)QTest::qWaitFor(
            [&] {
                found = part(name);
                return found.first != nullptr;
            },
            TestSupport::kDeadlineMs);
        const auto [w, rect] = found;
        QVERIFY2(w, qPrintable(name));
        const double ratio = TestSupport::inkContrast(TestSupport::shownPixels(w, rect));
        QVERIFY2(ratio >= kSecondaryContrast,
                 qPrintable(QStringLiteral("%1 %2: %3:1").arg(name, when).arg(ratio, 0, 'f', 2)));
    }

    // The chosen appearance segment against an unchosen one.
    void checkChosenSegment(const QString& when)
    {
        m_settings->general()->themeButton(ThemeStyle::dark)->setChecked(true);
        QCoreApplication::processEvents();
        GeneralSettings* general = m_settings->general();
        QAbstractButton* chosen = general->themeButton(ThemeStyle::dark);
        QAbstractButton* other = general->themeButton(ThemeStyle::light);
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
        m_host.reset();
        m_hostPart.clear();
        m_findInHost = {};
        m_sources.reset();
        m_settings.reset();
        m_view.reset();
        dropWindow();
        Theme::shared().apply(ThemeStyle::light);
        UserDefaults::standard().remove(VisualStyles::settingsKey);
    }

    // Rows: a text a user reads × the appearance it is checked in × the visual
    // style. Each is checked in a window made in that appearance, and in one
    // made in the other appearance and switched to it while open.
    void secondaryTextContrast_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("style");
        const QStringList parts{"home tagline",
                                "home suggestions caption",
                                "home library size",
                                "sidebar section header",
                                "inspector empty message",
                                "category subtitle",
                                "settings style caption",
                                "list folder column",
                                "list kind column",
                                "list date column",
                                "list selected row",
                                "inspector where caption",
                                "inspector file URL caption",
                                "tray popover hint",
                                "sidebar count",
                                "clean-up card description"};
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
        QVERIFY(TestSupport::windowExposed(m_view.get()));
        checkSecondary(part, "made " + appearance);
        if (QTest::currentTestFailed())
            return;
        cleanup();

        const QString other = appearance == "dark" ? "light" : "dark";
        build(other, style);
        QVERIFY(TestSupport::windowExposed(m_view.get()));
        checkSecondary(part, "made " + other);
        if (QTest::currentTestFailed())
            return;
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
        QVERIFY(TestSupport::windowExposed(&window));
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
        QVERIFY(TestSupport::windowExposed(&window));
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
        QVERIFY(TestSupport::windowExposed(m_settings.get()));
        checkChosenSegment("made " + appearance);
        Theme::shared().apply(themeOf(appearance == "dark" ? "light" : "dark"));
        checkChosenSegment("switched from " + appearance);
    }
};

QTEST_MAIN(tst_Contrast)
#include "tst_contrast.moc"
