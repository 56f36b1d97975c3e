/*
 * Drives the inspector pane through real files in a temporary home and checks what it shows for
 * none, one or several selected files. A test writes files into Downloads, waits until the store
 * lists them, then sets selected identifiers in the app state; the view follows on its own, so
 * most checks wait for its content to change. What it shows is read back from its child widgets,
 * found by label text, button name or object name. Clicks are followed to the trash candidates in
 * the state and to a sink that takes the file URLs. The static text helpers are tested by tables,
 * without a selection.
 */
#include "app/pages/InspectorView.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "support/UrlSink.h"
#include "support/WindowFixture.h"
#include "ui/feature/PageContext.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/ThemedCard.h"

#include <QDesktopServices>
#include <QDir>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Goes by visibility relative to `w`, so labels hidden inside it are left out even though
// findChildren still returns them, and the window need not be on the screen.
QStringList labelTexts(const QWidget* w)
{
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w) && !l->text().isEmpty())
            out << l->text();
    return out;
}

// Matches the tooltip too, so a button that shows no text is found by its tip. Hidden buttons are
// passed over; nullptr when none matches.
QPushButton* buttonNamed(const QWidget* w, const QString& textOrTip)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisibleTo(w) && (b->text() == textOrTip || b->toolTip() == textOrTip))
            return b;
    return nullptr;
}

} // namespace

// Qt Test calls init and cleanup around every data row, not only every test, so each row starts
// with an empty Downloads folder and a new view. The home, the URL handler and the sink last for
// the whole run.
class tst_InspectorView : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child: it goes when makeView replaces the window or cleanup resets
    // it.
    InspectorView* m_view = nullptr;
    // Shared by all tests, so a test that opens files clears its list afterwards, or the next
    // comparison would count them again.
    TestSupport::UrlSink m_sink;
    QString m_downloads;

    // The Downloads folder holds these files; the store lists them.
    void listDownloads(const QList<std::pair<QString, QByteArray>>& files)
    {
        // The wait below compares the number of files only, so the folder must hold nothing but
        // `files`; init empties it. When the wait fails, the macro returns from this helper and
        // not from the test that called it.
        for (const auto& [name, contents] : files)
            TestSupport::writeFile(m_downloads + u'/' + name, contents);
        m_store->refreshDownloads();
        QTRY_COMPARE(m_store->downloads().size(), files.size());
    }
    QString download(const QString& name) const { return m_downloads + u'/' + name; }
    void select(const QStringList& names)
    {
        QSet<QString> ids;
        // An identifier is a file's full path. A name that starts with a slash is taken as it is,
        // which lets a test select something outside Downloads; "a.txt" becomes the path of a.txt
        // in Downloads.
        for (const QString& n : names)
            ids.insert(n.startsWith(u'/') ? n : download(n));
        m_state->setSelectedFileIDs(ids);
    }
    void makeView(const QString& style)
    {
        // Set before the tokens are applied and the view is built, so that both start in this
        // style. The store, state and search must exist by now: makeWindow comes first.
        m_defaults->setString(QStringLiteral("appearance.visualStyle"), style);
        m_window = std::make_unique<QWidget>();
        DesignTokensRoot::apply(m_window.get(), *m_defaults);
        auto* layout = new QVBoxLayout(m_window.get());
        m_view = new InspectorView({*m_store, *m_state, *m_search}, m_window.get());
        layout->addWidget(m_view);
        m_window->resize(320, 760);
        m_window->show();
    }
    // A part of what the view shows now (not of content it has just replaced).
    QWidget* shown(const char* name) const
    {
        for (QWidget* w : m_view->findChildren<QWidget*>(QLatin1String(name)))
            if (w->isVisibleTo(m_view))
                return w;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Keeps code that looks for the session bus through this variable from finding the one of
        // the desktop the test is run from.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY(makeHome());
        // From here on QDesktopServices::openUrl hands file URLs to the sink's "open" slot, and no
        // application is started for them.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_sink, "open");
        m_downloads = m_home->filePath(QStringLiteral("Downloads"));
    }

    void init()
    {
        // Files left by the row before would spoil the count listDownloads waits for. The folder
        // is emptied before makeWindow, so the new store does not meet them either.
        QDir(m_downloads).removeRecursively();
        QDir().mkpath(m_downloads);
        makeWindow({.search = true});
        makeView(QStringLiteral("playful"));
    }

    // Qt holds a pointer to m_sink, which is a member of this object, so the handler is taken back
    // before the object goes.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void cleanup()
    {
        // The view was built on references to the store, state and search, so it has to go before
        // dropWindow.
        m_window.reset();
        dropWindow();
    }

    void nothingResolvedShowsNoSelection()
    {
        QCOMPARE(m_view->content(), InspectorView::Content::noSelection);
        QVERIFY(labelTexts(m_view).contains(QStringLiteral("No selection")));
        QVERIFY(labelTexts(m_view).contains(QStringLiteral("Select a file to see its details.")));

        // Identifiers the library does not hold are skipped without notice.
        select({QStringLiteral("/nowhere/a.pdf"), QStringLiteral("/nowhere/b.pdf")});
        // The content is noSelection already, so a QTRY would pass before the view had looked at
        // the new selection. Running the event loop for a moment gives a wrong change time to
        // appear.
        QTest::qWait(20);
        QCOMPARE(m_view->content(), InspectorView::Content::noSelection);
        QVERIFY(labelTexts(m_view).contains(QStringLiteral("No selection")));
    }

    void oneFileShowsItsDetails()
    {
        listDownloads({{QStringLiteral("report.pdf"), QByteArray(1500, 'x')}});
        // Two identifiers of which one resolves: the one file's details.
        select({QStringLiteral("report.pdf"), QStringLiteral("gone.pdf")});
        QTRY_COMPARE(m_view->content(), InspectorView::Content::oneFile);
        QCOMPARE(m_view->items().size(), 1);

        const QStringList texts = labelTexts(m_view);
        for (const char* t : {"report.pdf", "Kind", "Size", "Created", "Modified", "Where", "~/Downloads"})
            QVERIFY2(texts.contains(QLatin1String(t)), t);
        QVERIFY(shown("categoryIcon"));
        QVERIFY(qobject_cast<ThemedCard*>(shown("facts")));
        QVERIFY(!shown("divider"));

        // The Trash button only proposes the file; the window confirms.
        QPushButton* trash = buttonNamed(m_view, QStringLiteral("Move to Trash"));
        QVERIFY(trash);
        trash->click();
        QCOMPARE(m_state->trashCandidates().size(), 1);
        QCOMPARE(m_state->trashCandidates().first().path, download(QStringLiteral("report.pdf")));
        QVERIFY(QFile::exists(download(QStringLiteral("report.pdf"))));
        // Both identifiers are still selected, the unresolved one too: proposing a file for the
        // Trash leaves the selection alone.
        QCOMPARE(m_state->selectedFileIDs().size(), 2);

        buttonNamed(m_view, QStringLiteral("Open"))->click();
        // Compares the whole list, so it also fails if the unresolved gone.pdf is opened or the
        // one file is opened twice.
        QTRY_COMPARE(m_sink.opened, QList<QUrl>{QUrl::fromLocalFile(download(QStringLiteral("report.pdf")))});
        m_sink.opened.clear();
    }

    void minimalStyleDropsColourAndCard()
    {
        listDownloads({{QStringLiteral("photo.png"), "png"}});
        // Replaces the playful view from init by one on the same store, which has listed the file
        // already.
        makeView(QStringLiteral("minimal"));
        select({QStringLiteral("photo.png")});
        QTRY_COMPARE(m_view->content(), InspectorView::Content::oneFile);
        QVERIFY(!shown("categoryIcon"));
        QVERIFY(shown("divider"));
        QVERIFY(!qobject_cast<ThemedCard*>(shown("facts")));

        // The style follows the setting while the file stays shown.
        m_defaults->setString(QStringLiteral("appearance.visualStyle"), QStringLiteral("playful"));
        QTRY_VERIFY(shown("categoryIcon"));
        QVERIFY(!shown("divider"));
    }

    void severalFilesShowASummary_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("count");
        // Degrees between neighbouring cards of the fan.
        QTest::addColumn<double>("tilt");

        QTest::newRow("two, playful") << "playful" << 2 << 6.0;
        // More files than the fan has cards, so the title, total, Trash and Open All must count
        // files and not cards.
        QTest::newRow("ten, playful") << "playful" << 10 << 6.0;
        QTest::newRow("three, minimal") << "minimal" << 3 << 3.0;
    }

    void severalFilesShowASummary()
    {
        QFETCH(QString, style);
        QFETCH(int, count);
        QFETCH(double, tilt);
        makeView(style);
        QList<std::pair<QString, QByteArray>> files;
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << QStringLiteral("file%1.txt").arg(i);
            files.append({names.last(), QByteArray(1000 * (i + 1), 'x')});
        }
        listDownloads(files);
        select(names);
        QTRY_COMPARE(m_view->content(), InspectorView::Content::severalFiles);

        const QStringList texts = labelTexts(m_view);
        QVERIFY2(texts.contains(QStringLiteral("%1 items").arg(count)), qPrintable(texts.join(u'|')));
        // The total adds up every file, not only the three in the fan.
        const qint64 total = 1000LL * count * (count + 1) / 2;
        // Ten files of 1000 to 10000 bytes make 1000 * 10 * 11 / 2 = 55000, where the three of a
        // fan could make 27000 at most.
        QVERIFY2(texts.contains(Fmt::bytes(total)), qPrintable(texts.join(u'|')));

        auto* fan = qobject_cast<QGraphicsView*>(shown("thumbnailFan"));
        QVERIFY(fan);
        QList<QGraphicsProxyWidget*> cards;
        // Ascending order runs from the bottom of the stack to the top, so the index in `cards` is
        // the card's place in it. Items that are not proxies of widgets are skipped.
        for (QGraphicsItem* i : fan->scene()->items(Qt::AscendingOrder))
            if (auto* p = dynamic_cast<QGraphicsProxyWidget*>(i))
                cards << p;
        QCOMPARE(cards.size(), std::min(count, 3));
        for (int k = 0; k < cards.size(); ++k) {
            QCOMPARE(cards[k]->zValue(), double(k));
            // The second card is upright and the others lean from it: three playful cards stand at
            // -6, 0 and 6 degrees, two at -6 and 0.
            QCOMPARE(cards[k]->rotation(), (k - 1) * tilt);
            // pos() is the card's corner before rotation, so half the width is added to get its
            // centre: -14, 0 and 14 for three cards, whatever their width.
            QCOMPARE(cards[k]->pos().x() + cards[k]->size().width() / 2, (k - 1) * 14.0);
        }

        QPushButton* trash = buttonNamed(m_view, QStringLiteral("Trash"));
        QVERIFY(trash);
        trash->click();
        QCOMPARE(m_state->trashCandidates().size(), count);
        buttonNamed(m_view, QStringLiteral("Open All"))->click();
        QTRY_COMPARE(m_sink.opened.size(), count);
        m_sink.opened.clear();
    }

    void aFileThatLeavesTheLibraryLeavesTheInspector()
    {
        listDownloads({{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
        select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        QTRY_COMPARE(m_view->content(), InspectorView::Content::severalFiles);

        // Moved away: the library drops it while it is still selected.
        QVERIFY(QFile::remove(download(QStringLiteral("b.txt"))));
        // Tells the store directly, so the test depends on no folder watcher. The file is off the
        // disk first, so that a new listing would not find it again.
        m_store->didRemove({QUrl::fromLocalFile(download(QStringLiteral("b.txt")))});
        QTRY_COMPARE(m_view->content(), InspectorView::Content::oneFile);
        // The selection still holds both identifiers; it is the view that leaves out the one the
        // store no longer has.
        QCOMPARE(m_state->selectedFileIDs().size(), 2);
        QVERIFY(labelTexts(m_view).contains(QStringLiteral("a.txt")));

        QVERIFY(QFile::remove(download(QStringLiteral("a.txt"))));
        m_store->didRemove({QUrl::fromLocalFile(download(QStringLiteral("a.txt")))});
        QTRY_COMPARE(m_view->content(), InspectorView::Content::noSelection);
    }

    void namesAreShownAsText()
    {
        // Holds a tag, an entity and an image, each of which would vanish or change if a label
        // read the name as rich text. It has no slash, which a file name cannot contain.
        const QString markup = QStringLiteral("<b>bold &amp; <img src=x>.txt");
        listDownloads({{markup, "x"}, {QStringLiteral("<i>.txt"), "y"}});
        select({markup});
        QTRY_COMPARE(m_view->content(), InspectorView::Content::oneFile);
        QVERIFY(labelTexts(m_view).contains(markup));
        // QLabel::text() returns the string that was set even when it is drawn as rich text, so
        // finding the name above is not enough: the format must be plain. This covers hidden
        // labels too, and exempts empty ones.
        for (const QLabel* l : m_view->findChildren<QLabel*>())
            QVERIFY2(l->textFormat() == Qt::PlainText || l->text().isEmpty(), qPrintable(l->text()));
        // Outside text reaches no rich-text widget either way.
        select({markup, QStringLiteral("<i>.txt")});
        QTRY_COMPARE(m_view->content(), InspectorView::Content::severalFiles);
        for (const QLabel* l : m_view->findChildren<QLabel*>())
            QVERIFY2(l->textFormat() == Qt::PlainText || l->text().isEmpty(), qPrintable(l->text()));
    }

    // The facts of a file with long dates and a long folder, in the narrowest
    // inspector and a wide one, in both styles: every text fits or is cut
    // with an ellipsis and a tooltip, no line loses its descenders, and a
    // date gives up its time before anything is cut.
    void textFits_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("width");
        for (const char* style : {"playful", "minimal"})
            for (int width : {240, 320})
                QTest::addRow("%s, %d px", style, width) << QString(style) << width;
    }
    void textFits()
    {
        QFETCH(QString, style);
        QFETCH(int, width);
        // init has already made a window for this row, so it is taken down before another is made.
        // Downloads stays as init left it, empty.
        cleanup();
        makeWindow({.search = true});
        makeView(style);
        // The window's column holds the inspector to its width, whatever its
        // content would ask for.
        m_view->setMaximumWidth(width);
        m_window->resize(width, 760);
        const QString name = QStringLiteral("holiday_photos_from_the_beach_trip_final_v2.jpg");
        listDownloads({{name, QByteArray(1500, 'x')}});
        TestSupport::setTimes(download(name), QDateTime(QDate(2026, 12, 15), QTime(17, 30)).toSecsSinceEpoch());
        // The file was listed before its times were set, so the store is asked to list it again.
        m_store->refreshDownloads();
        select({name});
        QTRY_COMPARE(m_view->content(), InspectorView::Content::oneFile);
        // Lets pending layout and resize events run, since the fit is measured on the widgets'
        // final sizes.
        QCoreApplication::processEvents();
        const QStringList faults = TestSupport::textFitFaults(m_view);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // A date cut inside its time, such as "at 17:3" followed by an ellipsis, is a fault: the
        // time should have been dropped whole. "at 17:30" passes, as no ellipsis follows.
        for (const QLabel* l : m_view->findChildren<QLabel*>(QStringLiteral("fact")))
            QVERIFY2(!l->text().contains(QRegularExpression(QStringLiteral("at \\d*:?\\d*\u2026"))),
                     qPrintable(l->text()));
    }

    void facts_data()
    {
        QTest::addColumn<FileItem>("item");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("dimensions");

        const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        // The facts are worked out from the item alone, so the fields that matter to a row are
        // filled in by hand and no such file is needed.
        FileItem image = FileItem::fromPath(QStringLiteral("/pics/a.png"));
        image.modified = when;
        image.pixelWidth = 1920;
        image.pixelHeight = 1080;
        QTest::newRow("image") << image << QStringList{"Kind", "Size", "Dimensions", "Created", "Modified"}
                               << "1920 \u00d7 1080";

        // One side alone gives no Dimensions row. The empty third column is then never compared.
        FileItem widthOnly = image;
        widthOnly.pixelHeight.reset();
        QTest::newRow("width without height") << widthOnly << QStringList{"Kind", "Size", "Created", "Modified"} << "";

        FileItem big = image;
        big.pixelWidth = 12000;
        big.pixelHeight = 9000;
        QTest::newRow("no digit grouping")
            << big << QStringList{"Kind", "Size", "Dimensions", "Created", "Modified"} << "12000 \u00d7 9000";

        // Added and Opened are listed only when set, while Created stays in the list without a
        // date, shown as a dash.
        FileItem song = FileItem::fromPath(QStringLiteral("/music/a.mp3"));
        song.durationSeconds = 59;
        song.dateAdded = when;
        song.lastOpened = when;
        QTest::newRow("added, opened, duration")
            << song << QStringList{"Kind", "Size", "Duration", "Created", "Modified", "Added", "Opened"} << "";
    }

    void facts()
    {
        QFETCH(FileItem, item);
        QFETCH(QStringList, labels);
        QFETCH(QString, dimensions);
        QStringList got;
        // Gathers the labels in the order given, so the comparison at the end catches a missing,
        // extra or misplaced row. It is also what notices a missing Dimensions row, whose value is
        // checked only when it turns up.
        for (const auto& [label, value] : InspectorView::facts(item)) {
            got << label;
            if (label == u"Dimensions")
                QCOMPARE(value, dimensions);
            if (label == u"Created" && !item.created)
                QCOMPARE(value, QStringLiteral("\u2014"));
        }
        QCOMPARE(got, labels);
    }

    void durationText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected"); // "" for no row

        QTest::newRow("zero") << 0.0 << "";
        QTest::newRow("negative") << -5.0 << "";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "";
        QTest::newRow("not a number") << std::nan("") << "";
        // Finite, but far beyond any integer type, so it has to be refused before it is converted
        // to whole seconds.
        QTest::newRow("huge") << 1e300 << "";
        QTest::newRow("59 s") << 59.0 << "0:59";
        QTest::newRow("3:05") << 185.0 << "3:05";
        QTest::newRow("just under an hour") << 3599.0 << "59:59";
        QTest::newRow("an hour") << 3600.0 << "1:00:00";
        // 10862 s is 3 h, 1 min and 2 s: once there are hours, the minutes are padded to two
        // digits, unlike in "3:05".
        QTest::newRow("long") << 3.0 * 3600 + 62 << "3:01:02";
    }

    void durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        // No value is turned into an empty string here, to match the rows that expect no text.
        QCOMPARE(InspectorView::durationText(seconds).value_or(QString()), expected);
        QVERIFY(!InspectorView::durationText(std::nullopt));
    }

    void folderText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("directly in home") << home + "/a.txt"
                                          << "~";
        QTest::newRow("in Documents") << home + "/Documents/a.txt"
                                      << "~/Documents";
        // The path begins with the same characters as the home but lies in a folder beside it: for
        // /home/u it is /home/ux, which a plain prefix test would turn into "~x".
        QTest::newRow("home's name as a prefix") << home + "x/a.txt" << home + "x";
        QTest::newRow("another volume") << "/media/usb/a.txt"
                                        << "/media/usb";
        // The folder of a file at the root is "/" itself, not an empty text.
        QTest::newRow("root") << "/a.txt"
                              << "/";
    }

    void folderText()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(InspectorView::folderText(FileItem::fromPath(path)), expected);
    }
};

// Makes the QApplication that the widgets need and runs the private slots as tests. The moc output
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_InspectorView)
#include "tst_inspectorview.moc"
