// Contrast of everything a user reads, in both appearances and both visual
// styles: every page of the main window, its inspector, every settings tab,
// the quick-search panel, the tray popover and the sheets are drawn once per
// look, and each text they draw is measured on those pixels. Text that is
// decoration says so (Decoration); every other text, a field's placeholder
// among them, reads at 4.5:1. Each window is made in one appearance and
// switched to the other while open (a colour kept from when a label was made
// shows up there). The home walked is a full one: files in every category,
// downloads with their origins, a duplicate pair and installed applications,
// so that every count, row and card is drawn, and a row of every list is
// selected.
#include "app/GeneralSettings.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "app/SidebarView.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/ViewMode.h"
#include "core/search/SearchController.h"
#include "features/cleanup/CleanupReviewSheet.h"
#include "features/cleanup/CleanupThresholds.h"
#include "features/cleanup/SmartCleanup.h"
#include "features/duplicates/DuplicateItemCard.h"
#include "features/duplicates/DuplicatesView.h"
#include "features/menubardownloads/MenuBarDownloadsView.h"
#include "features/quicksearch/QuickSearchModel.h"
#include "features/quicksearch/QuickSearchView.h"
#include "features/textindex/LiveTextSheet.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexInspectorSection.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Contrast.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/theme/Decoration.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Theme.h"
#include "ui/theme/VisualStyle.h"
#include "ui/widgets/ProgressSpinner.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <sys/xattr.h>

#include <functional>
#include <memory>

namespace {

// Text a user reads stands 4.5:1 from what it is drawn on.
constexpr double kReadable = DesignColors::kReadableContrast;
// The chosen segment of a segmented control stands out from the others.
constexpr double kChosenSegmentContrast = 2.0;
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

// The text a widget draws that nobody reads: a disabled control's and what is
// marked as decoration. A field's placeholder is read: it says what to type.
bool unread(const QWidget* w) { return !w->isEnabled() || Decoration::isDecorative(w); }

// Selects the first row of every list `window` shows that has none selected
// (the file list or grid, the sources, a review's files): a selected row's
// texts are drawn on the selection's fill.
void selectARowOfEveryList(QWidget* window)
{
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        QItemSelectionModel* selection = view->selectionModel();
        if (!view->isVisible() || !selection || selection->hasSelection()
            || view->selectionMode() == QAbstractItemView::NoSelection)
            continue;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            if (model->flags(index).testFlag(Qt::ItemIsSelectable)) {
                view->setCurrentIndex(index);
                selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                break;
            }
        }
    }
}

// A file of the home, `bytes` long (past its first page a hole, which takes
// no room), with the download origin `origin` when one is given; false when
// it could not be written as asked.
bool writeHomeFile(const QString& relative, qint64 bytes, const QByteArray& origin = {})
{
    const QString path = TestSupport::writeFile(QDir::homePath() + QLatin1Char('/') + relative,
                                                QByteArray(qMin<qint64>(bytes, 4096), 'x'));
    if (!QFile(path).resize(bytes) || QFileInfo(path).size() != bytes)
        return false;
    return origin.isEmpty()
        || ::setxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", origin.constData(),
                      size_t(origin.size()), 0)
        == 0;
}

// Every text `window` draws that a user reads and that stands under 4.5:1 on
// the pixels the window shows: one line each, naming the view and the look.
QStringList unreadableTexts(QWidget* window, const QString& view)
{
    QStringList found;
    const TestSupport::Drawing drawing = TestSupport::drawWindow(window);
    for (const TestSupport::DrawnText& t : drawing.texts) {
        const QWidget* drawer = window->childAt(t.box.center());
        if (unread(drawer ? drawer : window))
            continue;
        const QImage picture = drawing.picture.copy(t.box);
        const double ratio = TestSupport::inkContrast(picture);
        if (ratio < kReadable)
            found << QStringLiteral("%1: \"%2\" (%3) %4:1 on %5")
                         .arg(view, t.text.left(48), drawer ? drawer->metaObject()->className() : "window")
                         .arg(ratio, 0, 'f', 2)
                         .arg(TestSupport::groundColour(picture).name());
    }
    return found;
}

// A file of the library: a folder a few levels down, a kind and dates.
FileItem listed(const QString& path, int days, FileCategory category = FileCategory::documents)
{
    FileItem item = FileItem::fromPath(QDir::homePath() + QLatin1Char('/') + path);
    item.size = 48'000 * (days + 1);
    item.dateAdded = QDateTime::currentDateTime().addDays(-days);
    item.modified = item.dateAdded;
    item.categories = FileCategorySet{category};
    return item;
}

// Until the window shows no spinner (a page that loads shows one), at most
// the tests' deadline: what it shows then is measured all the same.
void settle(QWidget* window)
{
    (void)QTest::qWaitFor(
        [&] {
            const QList<ProgressSpinner*> spinners = window->findChildren<ProgressSpinner*>();
            return std::none_of(spinners.cbegin(), spinners.cend(),
                                [](const ProgressSpinner* s) { return s->isVisible() && s->isSpinning(); });
        },
        TestSupport::kDeadlineMs);
}

} // namespace

class tst_Contrast : public QObject, TestSupport::WindowFixture {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;

    std::unique_ptr<RootView> m_view;
    std::unique_ptr<SettingsView> m_settings;
    // The windows the main window opens apart: the quick-search panel (with
    // its model), the tray popover, the review sheet, and an inspector's
    // section of found text (with its index, whose reading is the test's).
    std::unique_ptr<QuickSearchModel> m_quickModel;
    std::unique_ptr<QWidget> m_quick;
    std::unique_ptr<QWidget> m_tray;
    std::unique_ptr<CleanupReviewSheet> m_sheet;
    std::unique_ptr<LiveTextSheet> m_liveText;
    std::unique_ptr<QTemporaryDir> m_indexFolder;
    std::unique_ptr<OCRTextIndex> m_index;
    std::unique_ptr<QWidget> m_found;
    // The download the inspector shows.
    QString m_download;
    // The system's data folders, the test's own: installed applications.
    QTemporaryDir m_systemData;

    // A window in the current style holding `content`, `size` large.
    static std::unique_ptr<QWidget> window(QWidget* content, QSize size)
    {
        auto host = std::make_unique<QWidget>();
        (new QVBoxLayout(host.get()))->addWidget(content);
        DesignTokensRoot::apply(host.get());
        host->resize(size);
        host->show();
        return host;
    }

    void setStyle(const QString& style)
    {
        UserDefaults::standard().setString(VisualStyles::settingsKey, style);
        m_defaults->setString(VisualStyles::settingsKey, style);
    }

    // A home with something in every category, downloads from two sources
    // and one of none, two copies of one chart, and the store's library of it
    // loaded; false (with the cause) when it could not be made so.
    bool populateHome()
    {
        // Clean-up's cards take some of them: an installer of an installed
        // application, a big video, a large download.
        const struct {
            const char* path;
            qint64 bytes;
            QByteArray origin;
        } files[] = {
            {"Downloads/tide-tables.pdf", 1500, "https://tidesandcurrents.noaa.gov/tables/tide-tables.pdf"},
            {"Downloads/tides-2.1.dmg", 3000, "https://github.com/harbour/tides/releases/tides-2.1.dmg"},
            {"Downloads/charts.zip", 2200, "https://tidesandcurrents.noaa.gov/charts.zip"},
            {"Downloads/notes.txt", 300, {}},
            {"Downloads/soundings.csv", 1'100'000'000, {}},
            {"Pictures/Harbour/mooring.png", 2600, {}},
            {"Pictures/Screenshot from 2026-03-02 10-00-00.png", 2700, {}},
            {"Videos/launch.mp4", 1'200'000, {}},
            {"Music/shanty.mp3", 3500, {}},
            // Two copies of one chart, for the Duplicates page's cards.
            {"Documents/chart.pdf", 4000, {}},
            {"Documents/Harbour/chart copy.pdf", 4000, {}},
        };
        for (const auto& f : files)
            if (!writeHomeFile(QLatin1String(f.path), f.bytes, f.origin)) {
                qWarning("%s could not be written (or its origin recorded)", f.path);
                return false;
            }
        if (!StoreTestSupport::load(*m_store)
            || !QTest::qWaitFor([&] { return m_store->downloads().size() == 5; }, TestSupport::kDeadlineMs))
            return false;
        for (FileCategory category : FileCategory::allCases())
            if (m_store->collections().value(category).totalCount < 1) {
                qWarning() << "the library holds no" << category.title();
                return false;
            }
        return true;
    }

    // Every window, in `appearance` and `style`, with what it shows.
    bool build(const QString& appearance, const QString& style)
    {
        Theme::shared().apply(themeOf(appearance));
        makeWindow({.search = true});
        setStyle(style);
        if (!populateHome())
            return false;
        m_download = QDir::homePath() + QStringLiteral("/Downloads/tide-tables.pdf");

        m_view = std::make_unique<RootView>(*m_store, *m_state, *m_search);
        m_view->resize(1200, 800);
        m_view->show();
        m_settings = std::make_unique<SettingsView>(*m_store, *m_defaults);
        m_settings->show();

        const QList<FileItem> results{listed(QStringLiteral("Documents/Projects/Harbour/harbour-survey.pdf"), 0),
                                      listed(QStringLiteral("Documents/Projects/Harbour/tide-tables.pdf"), 1),
                                      listed(QStringLiteral("Pictures/Harbour/mooring.png"), 3, FileCategory::images)};
        m_quickModel = std::make_unique<QuickSearchModel>(*m_store);
        m_quick = window(new QuickSearchView(*m_quickModel, {}), QuickSearchView::panelSize);
        m_tray = window(new MenuBarDownloadsView(*m_store, {}), QSize(MenuBarDownloadsView::kWidth, 420));

        CleanupSuggestion card{QStringLiteral("installers"), QStringLiteral("Installers"),
                               QStringLiteral("Disk images and packages you have already opened"),
                               QStringLiteral("shippingbox"), m_store->downloads()};
        m_sheet = std::make_unique<CleanupReviewSheet>(card, CleanupReviewSheet::Done(), m_store.get(),
                                                       SmartCleanup::shared());
        m_sheet->show();
        m_liveText = std::make_unique<LiveTextSheet>(FileItem::fromPath(m_download));
        m_liveText->show();

        const QString shot =
            TestSupport::writeFile(QDir::homePath() + QStringLiteral("/Pictures/receipt.png"), QByteArray(64, 'p'));
        m_indexFolder = std::make_unique<QTemporaryDir>();
        m_index = std::make_unique<OCRTextIndex>(
            *m_defaults, m_indexFolder->filePath(QStringLiteral("TextIndex")),
            [](QString, bool, std::shared_ptr<ProcessCancellation>) -> QCoro::Task<OCRTextIndex::Recognition> {
                co_return OCRTextIndex::Recognition{OCRTextIndex::Recognition::Status::ok,
                                                    QStringLiteral("Harbour dues 4711, paid in full")};
            });
        auto* section = new TextIndexInspectorSection(*m_index);
        m_found = window(section, QSize(320, 300));
        section->setItem(FileItem::fromPath(shot));
        if (!QTest::qWaitForWindowExposed(m_view.get(), TestSupport::kDeadlineMs)
            || !QTest::qWaitForWindowExposed(m_found.get(), TestSupport::kDeadlineMs))
            return false;
        // The section is found again after each turn of the event loop.
        auto foundSection = [this] { return m_found->findChild<TextIndexInspectorSection*>(); };
        if (!QTest::qWaitFor([&] { return foundSection() && !foundSection()->recognizeButton()->isHidden(); },
                             TestSupport::kDeadlineMs))
            return false;
        foundSection()->recognizeButton()->click();
        if (!QTest::qWaitFor([&] { return foundSection() && foundSection()->text().has_value(); },
                             TestSupport::kDeadlineMs))
            return false;
        // The panel's own search (of the newest files) would replace them.
        m_quickModel->stop();
        m_quickModel->setResults(results);
        m_quickModel->setSelectedIndex(1);
        return true;
    }

    // The texts under 4.5:1 in every window, as they are drawn now.
    QStringList walk(const QString& look)
    {
        QStringList found;
        // Each page with a row of each of its lists selected, its files as
        // a grid and as a list.
        for (const SidebarItem& item : SidebarView::destinations())
            for (ViewMode mode : ViewMode::allCases()) {
                m_state->setSelection(item);
                m_state->browser().setViewMode(mode);
                QCoreApplication::processEvents();
                settle(m_view.get());
                selectARowOfEveryList(m_view.get());
                QCoreApplication::processEvents();
                found << unreadableTexts(
                    m_view.get(), QStringLiteral("%1, %2 (%3)").arg(look, SidebarView::title(item), mode.rawValue()));
            }
        m_state->browser().setViewMode(ViewMode::grid);
        // The Duplicates page with the cards of a scan, one of them marked.
        for (const SidebarItem& item : SidebarView::destinations())
            if (SidebarView::title(item) == QLatin1String("Duplicates"))
                m_state->setSelection(item);
        QCoreApplication::processEvents();
        if (auto* duplicates = m_view->findChild<DuplicatesView*>()) {
            duplicates->startScan();
            if (QTest::qWaitFor([&] { return m_view->findChild<DuplicateItemCard*>() != nullptr; },
                                TestSupport::kDeadlineMs)) {
                m_view->findChild<DuplicateItemCard*>()->setSelected(true);
                QCoreApplication::processEvents();
            } else {
                found << look + ": the scan shows no duplicates";
            }
            found << unreadableTexts(m_view.get(), look + ", Duplicates scanned");
        }
        // The question before a move to the Trash.
        m_state->setTrashCandidates({FileItem::fromPath(m_download)});
        QCoreApplication::processEvents();
        if (QWidget* question = m_view->trashConfirmation())
            found << unreadableTexts(question, look + ", move to Trash");
        else
            found << look + ": no question before the move to the Trash";
        m_state->setTrashCandidates({});

        // The inspector of a download.
        m_state->setSelection(SidebarItem::downloads());
        m_state->setShowInspector(true);
        m_state->setSelectedFileIDs({m_download});
        const bool shown = QTest::qWaitFor(
            [&] {
                const QList<QLabel*> labels = m_view->inspectorColumn()->findChildren<QLabel*>();
                return std::any_of(labels.cbegin(), labels.cend(),
                                   [](const QLabel* l) { return l->isVisible() && l->text() == "Where"; });
            },
            TestSupport::kDeadlineMs);
        if (!shown)
            found << look + ": the inspector shows no download";
        found << unreadableTexts(m_view.get(), look + ", inspector");
        m_state->setShowInspector(false);

        for (int i = 0; i < m_settings->tabs()->count(); ++i) {
            m_settings->tabs()->setCurrentIndex(i);
            QCoreApplication::processEvents();
            found << unreadableTexts(m_settings.get(), look + ", settings, " + m_settings->tabs()->tabText(i));
        }
        for (QWidget* window : {m_quick.get(), m_tray.get(), static_cast<QWidget*>(m_sheet.get())})
            selectARowOfEveryList(window);
        QCoreApplication::processEvents();
        found << unreadableTexts(m_quick.get(), look + ", quick search");
        found << unreadableTexts(m_tray.get(), look + ", tray");
        found << unreadableTexts(m_sheet.get(), look + ", review sheet");
        found << unreadableTexts(m_liveText.get(), look + ", Live Text sheet");
        found << unreadableTexts(m_found.get(), look + ", found text");
        return found;
    }

    // The chosen appearance segment against an unchosen one.
    void checkChosenSegment(const QString& when)
    {
        m_settings->general()->themeButton(ThemeStyle::dark)->setChecked(true);
        QCoreApplication::processEvents();
        // Found again after the turn of the event loop.
        const QAbstractButton* chosen = m_settings->general()->themeButton(ThemeStyle::dark);
        const QAbstractButton* other = m_settings->general()->themeButton(ThemeStyle::light);
        const QColor chosenFill = TestSupport::groundColour(TestSupport::shownPixels(chosen));
        const QColor otherFill = TestSupport::groundColour(TestSupport::shownPixels(other));
        const double ratio = TestSupport::contrastRatio(chosenFill, otherFill);
        QVERIFY2(ratio >= kChosenSegmentContrast,
                 qPrintable(QStringLiteral("chosen segment %1: %2:1").arg(when).arg(ratio, 0, 'f', 2)));
        // Its label reads on its fill.
        const double label = TestSupport::inkContrast(TestSupport::shownPixels(chosen));
        QVERIFY2(label >= kReadable,
                 qPrintable(QStringLiteral("chosen label %1: %2:1").arg(when).arg(label, 0, 'f', 2)));
    }

private slots:
    void initTestCase()
    {
        TestSupport::dropSizeHintWarnings();
        // Five installed applications, for the Apps category and its count.
        for (const char* name : {"tides", "charts", "logbook", "weather", "radio"})
            TestSupport::writeFile(m_systemData.filePath(QStringLiteral("applications/%1.desktop").arg(name)),
                                   QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + name
                                       + "\n");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_systemData.path()));
        // A video of a megabyte is a big one.
        UserDefaults::standard().setInteger(CleanupThresholds::bigVideoMBKey, 1);
        m_features = FeatureList::install();
        m_features->makeServices();
    }

    void cleanupTestCase() { UserDefaults::standard().remove(CleanupThresholds::bigVideoMBKey); }

    void cleanup()
    {
        m_found.reset();
        m_index.reset();
        m_indexFolder.reset();
        m_liveText.reset();
        m_sheet.reset();
        m_tray.reset();
        m_quick.reset();
        m_quickModel.reset();
        m_settings.reset();
        m_view.reset();
        dropWindow();
        Theme::shared().apply(ThemeStyle::light);
        UserDefaults::standard().remove(VisualStyles::settingsKey);
    }

    // Rows: the visual style, and the appearance its windows are made in;
    // they are walked in it, then switched to the other one and walked again.
    void everyTextReads_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("appearance");
        QTest::newRow("playful, made light") << QStringLiteral("playful") << QStringLiteral("light");
        QTest::newRow("minimal, made dark") << QStringLiteral("minimal") << QStringLiteral("dark");
    }
    void everyTextReads()
    {
        QFETCH(QString, style);
        QFETCH(QString, appearance);
        QVERIFY(build(appearance, style));
        QStringList found = walk(style + ", " + appearance);
        const QString other = appearance == "dark" ? "light" : "dark";
        Theme::shared().apply(themeOf(other));
        found << walk(style + ", switched to " + other);
        // One line per text, with every look and page it was found in.
        QMap<QString, QStringList> where;
        for (const QString& line : std::as_const(found)) {
            const qsizetype colon = line.indexOf(QLatin1String(": "));
            where[line.mid(colon + 2)] << line.left(colon);
        }
        for (auto it = where.cbegin(); it != where.cend(); ++it)
            qWarning("%s in: %s", qPrintable(it.key()), qPrintable(it.value().join(QLatin1String("; "))));
        QVERIFY2(found.isEmpty(), "texts under 4.5:1 (or a page not shown), each in a warning above");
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
        (new QVBoxLayout(&window))->addWidget(new QCheckBox(QStringLiteral("Downloads")));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, TestSupport::kDeadlineMs));
        window.findChild<QCheckBox*>()->setChecked(ticked);
        QCoreApplication::processEvents();
        // Found again after each turn of the event loop.
        const QCheckBox* box = window.findChild<QCheckBox*>();
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QVERIFY(!indicator.isEmpty());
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
        QVERIFY(QTest::qWaitForWindowExposed(&window, TestSupport::kDeadlineMs));
        // Found again after the turn of the event loop.
        const QList<QPushButton*> toggles = window.findChildren<QPushButton*>();
        QCOMPARE(toggles.size(), 2);
        on = toggles.at(0);
        off = toggles.at(1);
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
        QVERIFY(build(appearance, "playful"));
        QVERIFY(QTest::qWaitForWindowExposed(m_settings.get(), TestSupport::kDeadlineMs));
        checkChosenSegment("made " + appearance);
        Theme::shared().apply(themeOf(appearance == "dark" ? "light" : "dark"));
        checkChosenSegment("switched from " + appearance);
    }
};

QTEST_MAIN(tst_Contrast)
#include "tst_contrast.moc"
