/*
 * Checks how downloaded files are grouped by where they came from, on the full page and in the
 * inspector's section for one file. The pool test calls a static function on hand-made lists; the
 * others build real widgets or a window fixture and wait for loading to finish before they look.
 * Page and section share one SmartDownloadSources: clicking the section's chip sets its focused
 * source, and the page takes that focus as its selection. The contrast test goes furthest, from a
 * file with an origin attribute through the store and a real click to the pixels drawn.
 */
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/model/ThemeStyle.h"
#include "core/search/SearchController.h"
#include "features/downloadsources/DownloadSourceInspectorSection.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/downloadsources/SourcesFeatureView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "support/Contrast.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "support/WindowFixture.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Theme.h"
#include "ui/theme/VisualStyle.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/PlainText.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <sys/xattr.h>

using Scope = SourcesFeatureView::Scope;
// Lets the enum travel in a QVariant, which addColumn and QFETCH need for their typed columns.
Q_DECLARE_METATYPE(SourcesFeatureView::Scope)
Q_DECLARE_METATYPE(ThemeStyle)

// The Sources page and the inspector's "Downloaded from" section.
class tst_SourcesPage : public QObject {
    Q_OBJECT
    // A fresh service for each test.
    std::unique_ptr<SmartDownloadSources> m_sources;

private slots:
    // Qt Test calls this before each test function and each data row, so a source focused by one
    // of them cannot preselect a row in the next.
    void init() { m_sources = std::make_unique<SmartDownloadSources>(); }
    // Runs after the test body has returned, so the pages and sections built there, which were
    // given a reference to the service, are destroyed before it.
    void cleanup() { m_sources.reset(); }
    void pool_data();
    void pool();
    void searchAllFilesKeepsItsFilter();
    void emptyPageAndPreselection();
    void selectedRowReads_data();
    void selectedRowReads();
    void inspectorSectionShowsTheOrigin();
    void inspectorSectionAgentChip();
};

namespace {
// A style that shades a selected row, from a lighter highlight at its top
// to the highlight at its bottom, as a platform's style may.
class ShadedSelection : public QProxyStyle {
public:
    // The proxy owns the Fusion style made here. A named base keeps the drawing independent of the
    // desktop's own style.
    ShadedSelection() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Only the panel behind a selected item is replaced. The early return keeps Fusion from
        // painting its flat highlight over the gradient.
        if (element == PE_PanelItemViewItem && (option->state & State_Selected)) {
            QLinearGradient shade(option->rect.topLeft(), option->rect.bottomLeft());
            // 125 means a quarter brighter than the highlight, so text that reads well on the flat
            // colour can still fall short near the row's top.
            shade.setColorAt(0, option->palette.color(QPalette::Highlight).lighter(125));
            shade.setColorAt(1, option->palette.color(QPalette::Highlight));
            painter->fillRect(option->rect, shade);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// The origins are handed in, so a test can describe a file that exists nowhere on disk.
FileItem item(const QString& path, const QStringList& whereFroms = {})
{
    FileItem i = FileItem::fromPath(path);
    i.whereFroms = whereFroms;
    return i;
}
// Comparing paths checks membership and order together, but not which of two items with the same
// path was kept.
QStringList paths(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& i : items)
        out << i.path;
    return out;
}
} // namespace

void tst_SourcesPage::pool_data()
{
    QTest::addColumn<Scope>("scope");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("downloads: the list as it is")
        << Scope::downloads << QStringList({"/h/Downloads/a", "/h/Downloads/plain"});
    // Traced in order: both downloads come first, the recent "a" is dropped as a duplicate, and
    // mail.pdf enters because it has an origin. From the full list mail.pdf is a duplicate again,
    // other.txt has neither an origin nor a place under Downloads, and deep.txt enters by its
    // folder alone.
    QTest::newRow("everywhere") << Scope::everywhere
                                << QStringList({"/h/Downloads/a", "/h/Downloads/plain", "/h/Documents/mail.pdf",
                                                "/h/Downloads/sub/deep.txt"});
}

void tst_SourcesPage::pool()
{
    QFETCH(Scope, scope);
    QFETCH(QStringList, expected);
    const QList<FileItem> downloads{item("/h/Downloads/a", {"https://x.example/"}), item("/h/Downloads/plain")};
    const QList<FileItem> recents{item("/h/Downloads/a"), item("/h/Documents/mail.pdf", {"https://mail.google.com/"}),
                                  item("/h/Downloads2/sibling.txt")}; // a sibling folder is not Downloads
    const QList<FileItem> all{item("/h/Documents/mail.pdf", {"https://mail.google.com/"}),
                              item("/h/Documents/other.txt"), item("/h/Downloads/sub/deep.txt")};
    QCOMPARE(paths(SourcesFeatureView::pool(scope, downloads, recents, all, "/h/Downloads")), expected);
}

void tst_SourcesPage::searchAllFilesKeepsItsFilter()
{
    TestSupport::WindowFixture window;
    // The short pause makes a search typed into the field come due well within the 100 ms waited
    // below.
    window.makeWindow({.search = true, .searchPause = std::chrono::milliseconds(20)});
    AppState& state = window.state();
    SearchController& search = window.search();
    state.setSelection(SidebarItem::tool(QStringLiteral("sources")));
    search.setSearchText(QStringLiteral("holiday photos")); // the field held text
    // The text set just before may still have a search pending. If that survived this call, it
    // could fire during the wait and disturb the filter or the selection.
    SourcesFeatureView::searchAllFiles(QStringLiteral("gmail"), search, state);
    QTest::qWait(100); // longer than the pause before a typed search
    QCOMPARE(state.selection(), std::optional<SidebarItem>(SidebarItem::search()));
    QCOMPARE(search.searchText(), QString());
    // The whole filter is compared, so a field other than the source left over from before would
    // fail too.
    SearchFilter expected;
    expected.source = QStringLiteral("gmail");
    QCOMPARE(state.searchFilter(), expected);
}

void tst_SourcesPage::emptyPageAndPreselection()
{
    TestSupport::WindowFixture window;
    window.makeWindow({.search = true});
    // Set before the page exists, so the page has to pick the focus up while it is being
    // constructed.
    m_sources->setFocusedSourceID(QStringLiteral("slack"));
    SourcesFeatureView page(window.pageContext(), *m_sources);
    // Preselected, and the service's focus is taken.
    QCOMPARE(page.selectedID(), std::optional<QString>("slack"));
    // A focus is used once: left in place, it would be applied again to the next page opened.
    QCOMPARE(m_sources->focusedSourceID(), std::nullopt);
    QVERIFY(QTest::qWaitFor([&] { return !page.isLoading(); }, TestSupport::kDeadlineMs));
    // A source outside the pool: all sources, with "Show all" on offer.
    QCOMPARE(page.title(), QStringLiteral("All sources"));
    QCOMPARE(page.subtitle(), QStringLiteral("No files"));
    // The page is never shown here, so isVisible would be false throughout. isVisibleTo asks
    // whether the widget would appear if the page did.
    QVERIFY(page.findChild<QAbstractButton*>("showAll")->isVisibleTo(&page));
    QVERIFY(!page.findChild<QAbstractButton*>("searchAllFiles")->isVisibleTo(&page));
    QVERIFY(page.findChild<QWidget*>("noDownloads")->isVisibleTo(&page));
    // One empty state on the page, not one in each pane.
    const QList<EmptyStateView*> empties = page.findChildren<EmptyStateView*>();
    QCOMPARE(std::count_if(empties.cbegin(), empties.cend(),
                           [&page](const EmptyStateView* e) { return e->isVisibleTo(&page); }),
             1);
    page.setSelectedID(QString::fromLatin1(SourcesFeatureView::unknownTag));
    QCOMPARE(page.title(), QStringLiteral("No download info"));
    // A later focus while shown selects it too.
    m_sources->setFocusedSourceID(QStringLiteral("gmail"));
    QCOMPARE(page.selectedID(), std::optional<QString>("gmail"));
}

// The selected row's texts (the name, the count, the size under the bar)
// read at 4.5:1 on the pixels drawn, in both appearances and styles, also
// where the list's style shades its selection lighter at the top; the row
// is chosen with the pointer, as a user does.
void tst_SourcesPage::selectedRowReads_data()
{
    QTest::addColumn<ThemeStyle>("appearance");
    QTest::addColumn<QString>("style");
    for (ThemeStyle appearance : {ThemeStyle::light, ThemeStyle::dark})
        for (const char* style : {"playful", "minimal"})
            QTest::addRow("%s, %s", appearance == ThemeStyle::dark ? "dark" : "light", style)
                << appearance << QString::fromLatin1(style);
}

void tst_SourcesPage::selectedRowReads()
{
    QFETCH(ThemeStyle, appearance);
    QFETCH(QString, style);
    TestSupport::WindowFixture window;
    window.makeWindow({.search = true});
    const QString file =
        TestSupport::writeFile(QDir::homePath() + QStringLiteral("/Downloads/tide-tables.pdf"), QByteArray(617, 't'));
    const QByteArray origin("https://mail.google.com/mail/u/0/tide-tables.pdf");
    // The attribute is written before the store loads, so the load can already find the file with
    // its origin. Here a failed write fails the test rather than skipping it.
    QCOMPARE(::setxattr(QFile::encodeName(file).constData(), "user.xdg.origin.url", origin.constData(),
                        size_t(origin.size()), 0),
             0);
    QVERIFY(StoreTestSupport::load(window.store()));
    Theme::shared().apply(appearance);
    UserDefaults::standard().setString(VisualStyles::settingsKey, style);
    window.defaults().setString(VisualStyles::settingsKey, style);
    // The theme and the standard defaults are shared by the whole process. The guard puts them
    // back even when a failed check returns early.
    const auto restore = qScopeGuard([] {
        Theme::shared().apply(ThemeStyle::light);
        UserDefaults::standard().remove(VisualStyles::settingsKey);
    });
    // Declared before the host so that it outlives the list: setStyle does not take ownership of a
    // style.
    ShadedSelection shaded;
    QWidget host;
    auto* page = new SourcesFeatureView(window.pageContext(), *m_sources);
    (new QVBoxLayout(&host))->addWidget(page);
    DesignTokensRoot::apply(&host);
    host.resize(900, 500);
    host.show();
    QVERIFY(TestSupport::windowExposed(&host));
    auto list = [&host] { return host.findChild<QListWidget*>(QStringLiteral("sourceList")); };
    QVERIFY(QTest::qWaitFor(
        [&] {
            // More than one row is needed, since the list also holds rows without a source ID,
            // which the search below passes over.
            const auto* p = host.findChild<SourcesFeatureView*>();
            return p && !p->isLoading() && list()->count() > 1;
        },
        TestSupport::kDeadlineMs));
    list()->setStyle(&shaded);
    // The pointer on the first source's row.
    QListWidgetItem* row = nullptr;
    for (int r = 0; r < list()->count() && !row; ++r)
        if (!list()->item(r)->data(Qt::UserRole + 1).toString().isEmpty())
            row = list()->item(r);
    QVERIFY(row);
    // visualItemRect is in the viewport's coordinates, while the click goes to the host's window
    // and needs a position in that.
    const QPoint at = list()->viewport()->mapTo(&host, list()->visualItemRect(row).center());
    // Sent to the window rather than to the list, so Qt finds the widget under the pointer as it
    // does for a real click.
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    QVERIFY(host.findChild<SourcesFeatureView*>()->selectedID().has_value());
    // Taken from the current item after the click, not from the pointer found earlier, which would
    // be stale if the selection had rebuilt the rows.
    const QRect rowBox(list()->viewport()->mapTo(&host, list()->visualItemRect(list()->currentItem()).topLeft()),
                       list()->visualItemRect(list()->currentItem()).size());
    const TestSupport::Drawing drawing = TestSupport::drawWindow(&host);
    QStringList read;
    for (const TestSupport::DrawnText& t : drawing.texts) {
        // A text belongs to the row when its centre lies inside; the rest of the window is not
        // judged here.
        if (!rowBox.contains(t.box.center()))
            continue;
        const double ratio = TestSupport::inkContrast(drawing.picture.copy(t.box));
        // Noted before the check, so a failure message ends with the text that failed, after those
        // that passed.
        read << QStringLiteral("%1 %2:1").arg(t.text).arg(ratio, 0, 'f', 2);
        QVERIFY2(ratio >= DesignColors::kReadableContrast, qPrintable(read.join(QStringLiteral(", "))));
    }
    // Without this, a row on which no text was found would pass with nothing measured.
    QVERIFY2(read.size() >= 3, qPrintable(read.join(QStringLiteral(", ")))); // name, count, size
}

void tst_SourcesPage::inspectorSectionShowsTheOrigin()
{
    QWidget host;
    int shown = 0;
    auto* section = new DownloadSourceInspectorSection(
        *m_sources, [&shown] { ++shown; }, &host);
    // No origin, no source: nothing at all.
    section->setItem(item("/nonexistent/i/plain.txt"));
    QVERIFY(!section->isVisibleTo(&host));
    section->setItem(std::nullopt);
    QVERIFY(!section->isVisibleTo(&host));

    // The markup in the address must appear as typed. A label or tooltip left to detect rich text
    // could show a bold word instead.
    const QString url = QStringLiteral("https://mail-attachment.googleusercontent.com/a?b=<b>bold</b>");
    const FileItem f =
        item("/nonexistent/i/invoice.pdf", {url, "https://mail.google.com/mail/u/0/", "https://third.example/"});
    section->setItem(f);
    QVERIFY(section->isVisibleTo(&host));
    auto* fileURL = section->findChild<QLabel*>("fileURL");
    QVERIFY(fileURL);
    QCOMPARE(fileURL->toolTip(), PlainText::toolTip(url));
    QCOMPARE(fileURL->textFormat(), Qt::PlainText);
    // In a narrow inspector the URL takes two lines, the second whole to its
    // descent (an underscore or a "g" sits below the baseline).
    (new QVBoxLayout(&host))->addWidget(section);
    host.resize(220, 400);
    host.show();
    QVERIFY(TestSupport::windowExposed(&host));
    // Found again: the section builds its rows anew when the service changes.
    QTRY_VERIFY((fileURL = section->findChild<QLabel*>("fileURL")) && fileURL->text().contains(u'\n'));
    const QStringList faults = TestSupport::textFitFaults(&host);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    QVERIFY(section->findChild<QLabel*>("pageURL"));
    // Three origins were given but only two get a label, the file's address and the page's; the
    // third is left out.
    QCOMPARE(section->findChildren<QLabel*>("fileURL").size() + section->findChildren<QLabel*>("pageURL").size(), 2);
    QVERIFY(!section->findChild<QWidget*>("browserChip"));

    // The chip opens the Sources page on its source.
    auto* chip = section->findChild<QAbstractButton*>("sourceChip");
    QVERIFY(chip);
    QCOMPARE(chip->toolTip(), PlainText::toolTip(QStringLiteral("Show all downloads from Gmail")));
    chip->click();
    QCOMPARE(shown, 1);
    // This is the same focus that a Sources page takes when it is created or already open.
    QCOMPARE(m_sources->focusedSourceID(), std::optional<QString>("gmail"));
}

void tst_SourcesPage::inspectorSectionAgentChip()
{
    QTemporaryDir dir(QDir::homePath() + "/source-XXXXXX");
    const QString a = TestSupport::writeFile(dir.path() + "/a.zip", "a");
    const QString b = TestSupport::writeFile(dir.path() + "/b.zip", "b");
    auto set = [](const QString& file, const char* name, const QByteArray& v) {
        return ::setxattr(QFile::encodeName(file).constData(), name, v.constData(), size_t(v.size()), 0) == 0;
    };
    // The first write doubles as a probe: where it fails the test is skipped, and after it
    // succeeds the later writes must succeed too.
    if (!set(a, ExtendedAttributes::publisher, "Slack"))
        QSKIP("the file system keeps no user extended attributes");
    QVERIFY(set(a, ExtendedAttributes::originUrl, "https://files.slack.com/a.zip"));
    // This file has no origin address, so the browser chip and the download date can come only
    // from this attribute.
    QVERIFY(set(b, ExtendedAttributes::macQuarantine, "0083;65a1b2c3;Firefox;x"));

    QWidget host;
    auto* section = new DownloadSourceInspectorSection(*m_sources, {}, &host);
    // Shown once the attributes are read (the section follows the service).
    section->setItem(item(b));
    QVERIFY(QTest::qWaitFor([&] { return section->findChild<QWidget*>("browserChip") != nullptr; },
                            TestSupport::kDeadlineMs));
    QVERIFY(section->isVisibleTo(&host));
    QVERIFY(section->findChild<QLabel*>("downloadedAt"));
    // The agent's name equals the source's: only the source chip.
    section->setItem(item(a));
    // The section was showing the other file, browser chip included. Waiting for Slack's tooltip
    // makes sure this file's attributes have been read before the chip's absence is checked.
    QVERIFY(QTest::qWaitFor(
        [&] {
            auto* chip = section->findChild<QAbstractButton*>("sourceChip");
            return chip && chip->toolTip() == PlainText::toolTip(QStringLiteral("Show all downloads from Slack"));
        },
        TestSupport::kDeadlineMs));
    QVERIFY(!section->findChild<QWidget*>("browserChip"));
}

QTEST_MAIN(tst_SourcesPage)
#include "tst_sourcespage.moc"
