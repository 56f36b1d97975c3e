/*
 * Tests the shared file widgets and the code behind them: the empty state, the toast, the context
 * menu, the opening of files and the recognition of programs. Widget tests put a view into a Host,
 * which stores a visual style in private defaults and applies it to a shown window, then read
 * sizes, colours and texts back from the view. Menu and opening tests need no styled window: they
 * build FileItems, hand them over with an AppState's browser and check what reaches the selection,
 * the toast, the clipboard or the URL sink. That sink takes the place of the desktop's handler for
 * file URLs, so it must be registered before a file is opened and unregistered when the test ends.
 */
#include "core/model/AppState.h"
#include "core/services/QuickLookController.h"
#include "platform/quicklook/PreviewPanel.h"
#include "platform/workspace/ProgramFiles.h"
#include "support/TestSupport.h"
#include "support/UrlSink.h"
#include "ui/feature/Feature.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/FileContextMenu.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/ToastView.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window of one visual style holding the view under test.
struct Host {
    // Declared before the window and so destroyed after it: the views inside never outlive the
    // settings they were styled with.
    TestSupport::PrivateDefaults defaults;
    QWidget window;
    // Takes over the content: the window becomes its parent and deletes it, which is why the tests
    // create their views with a plain new. The style has to be in the defaults before the tokens
    // are applied from them.
    explicit Host(VisualStyle style, QWidget* content, QSize size = QSize(600, 400))
    {
        defaults.setString(VisualStyles::settingsKey, VisualStyles::rawValue(style));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        content->setParent(&window);
        layout->addWidget(content);
        DesignTokensRoot::apply(&window, defaults);
        window.resize(size);
        window.show();
    }
};

// The id is new on each call, so two toasts with the same message still differ. The symbol is
// fixed, and toastShowsWhileThereIsOne expects it back.
AppState::Toast toast(const QString& message)
{
    return AppState::Toast{QUuid::createUuid(), message, QStringLiteral("trash")};
}

// A path that gives no item from the disk, such as those under /nowhere, falls back to an item
// made from the path alone. The category is then overwritten in both cases, so a test decides what
// counts as music whatever the file's name or contents.
FileItem fileAt(const QString& path, FileCategory category = FileCategory::documents)
{
    FileItem item = FileItem::fromDisk(path).value_or(FileItem::fromPath(path));
    item.categories = FileCategorySet{category};
    return item;
}

// The permissions are set after the contents are written and replace whatever mode the new file
// got, so the default leaves no execute bit. The path is returned so that the call can sit inside
// fileAt().
QString write(const QString& path, const QByteArray& contents,
              QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
{
    TestSupport::writeFile(path, contents);
    QFile::setPermissions(path, mode);
    return path;
}

// A feature that adds the given entries to the files' context menu.
class EntriesFeature : public Feature {
public:
    explicit EntriesFeature(QList<ContextMenuEntry> entries) : m_entries(std::move(entries)) {}
    QString id() const override { return QStringLiteral("entries"); }
    QList<ContextMenuEntry> contextMenuEntries() const override { return m_entries; }

private:
    QList<ContextMenuEntry> m_entries;
};

// Separators become "---", so one list comparison covers the grouping of a menu as well as the
// order and titles of its entries.
QStringList entries(const QMenu& menu)
{
    QStringList out;
    for (QAction* a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

} // namespace

// The shared file views: the empty state, the toast and the file context menu.
class tst_FileViews : public QObject {
    Q_OBJECT
private slots:
    void emptyStateMessageLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("shown");
        QTest::newRow("empty: no line, no gap") << QString() << false;
        // Only a truly empty message hides the line. A test on the trimmed text would wrongly drop
        // this one.
        QTest::newRow("a single space takes a line") << QStringLiteral(" ") << true;
        QTest::newRow("markup stays text") << QStringLiteral("<b>bold</b> <a href=\"x\">link</a>") << true;
    }
    void emptyStateMessageLine()
    {
        QFETCH(QString, message);
        QFETCH(bool, shown);
        auto* view = new EmptyStateView(QStringLiteral("photo.on.rectangle.angled"),
                                        QStringLiteral("<i>No images</i> found"), message);
        Host host(VisualStyle::playful, view);
        QVERIFY(TestSupport::windowExposed(&host.window));
        // A QLabel left at its default format guesses whether its text is rich text, and the tags
        // in these rows would then vanish into formatting. Plain text has to be set on both
        // labels.
        QCOMPARE(view->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(view->messageLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(view->title(), QStringLiteral("<i>No images</i> found"));
        QCOMPARE(view->messageLabel()->isVisible(), shown);

        // The block is exactly the symbol, the title, the message when shown,
        // with 10 points between them.
        const int symbolAndTitle =
            view->symbolView()->height() + EmptyStateView::stackSpacing + view->titleLabel()->height();
        // The spacing counts once for symbol and title and a second time only with a message, so a
        // hidden message that still left its gap would make the block 10 too high.
        const int expected =
            shown ? symbolAndTitle + EmptyStateView::stackSpacing + view->messageLabel()->height() : symbolAndTitle;
        QCOMPARE(view->block()->height(), expected);
        QVERIFY(view->messageLabel()->width() <= EmptyStateView::messageMaxWidth);
        // Centred in the view.
        QVERIFY(qAbs(view->block()->geometry().center().x() - view->rect().center().x()) <= 1);
        // One pixel of slack, because QRect::center() works in whole numbers. In a view 400 high
        // the centre is (0 + 399) / 2 = 199, while a block 101 high placed at 150 has its centre
        // at (150 + 250) / 2 = 200.
        QVERIFY(qAbs(view->block()->geometry().center().y() - view->rect().center().y()) <= 1);
    }

    void emptyStateFollowsTheStyle_data()
    {
        QTest::addColumn<VisualStyle>("style");
        QTest::addColumn<int>("symbolSide");
        QTest::addColumn<bool>("circle");
        QTest::newRow("playful") << VisualStyle::playful << EmptyStateView::circleSide << true;
        QTest::newRow("minimal") << VisualStyle::minimal << EmptyStateView::glyphSymbolSide << false;
    }
    void emptyStateFollowsTheStyle()
    {
        QFETCH(VisualStyle, style);
        QFETCH(int, symbolSide);
        QFETCH(bool, circle);
        auto* view = new EmptyStateView(QStringLiteral("doc.richtext"), QStringLiteral("Nothing"), QString());
        Host host(style, view);
        QVERIFY(TestSupport::windowExposed(&host.window));
        QCOMPARE(view->symbolView()->size(), QSize(symbolSide, symbolSide));
        // The circle's accent wash lies above the symbol; the bare glyph is grey.
        const QImage img = view->symbolView()->grab().toImage();
        // The grabbed image is measured in device pixels. Its width already is, but the two points
        // down from the top edge must be scaled: at a ratio of 2 that is row 4. So near the edge
        // the spot meets the circle and not the symbol in its middle.
        const QColor spot = img.pixelColor(img.width() / 2, int(2 * img.devicePixelRatio()));
        // A grey has nearly equal channels, so a gap of more than 8 from blue counts as colour.
        // (120, 124, 126) gives 6 and 2 and is not tinted; (230, 220, 250) gives 20 and 30 and is.
        // A fully transparent pixel is never a tint, whatever its channels hold.
        const bool tinted =
            spot.alpha() > 0 && (qAbs(spot.red() - spot.blue()) > 8 || qAbs(spot.green() - spot.blue()) > 8);
        QCOMPARE(tinted, circle);
        QCOMPARE(view->titleLabel()->font().weight(), style == VisualStyle::playful ? QFont::Bold : QFont::DemiBold);
    }

    void emptyStateAlignmentKeepsItsPadding()
    {
        auto* actions = new QPushButton(QStringLiteral("Search everywhere"));
        auto* view = new EmptyStateView(QStringLiteral("magnifyingglass"), QStringLiteral("No results"),
                                        QStringLiteral("Try other words."), Qt::AlignLeft | Qt::AlignTop, actions);
        Host host(VisualStyle::playful, view);
        QVERIFY(TestSupport::windowExposed(&host.window));
        // With left and top alignment the block leaves the centre but not the padding: it starts
        // at the outer padding on both axes rather than at (0, 0).
        QCOMPARE(view->block()->pos(), QPoint(EmptyStateView::outerPadding, EmptyStateView::outerPadding));
        QCOMPARE(view->actions(), static_cast<QWidget*>(actions));
        QVERIFY(actions->isVisible());
        QVERIFY(actions->geometry().top() > view->messageLabel()->geometry().bottom());
    }

    void programsAreRecognised_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("program");
        // The literal is split because E is a hexadecimal digit: written in one piece, the escape
        // would read on as \x7fE. The length is given, so the array holds exactly the six bytes
        // 7F, E, L, F, 02 and 01.
        const QByteArray elf("\x7f"
                             "ELF\x02\x01",
                             6);
        QTest::newRow("desktop entry") << "app.desktop" << QByteArray("[Desktop Entry]\nExec=rm -rf ~\n") << false
                                       << true;
        // Neither the name nor the execute bit gives this one away. The group header still counts
        // after a byte order mark, a comment and an empty line, as it is the first line that says
        // anything.
        QTest::newRow("desktop entry under another name")
            << "readme" << QByteArray("\xEF\xBB\xBF# launcher\n\n[Desktop Entry]\nExec=rm -rf ~\n") << false << true;
        // Here other text comes before the header, so the file is an ordinary document.
        QTest::newRow("text that mentions a desktop entry")
            << "notes.txt" << QByteArray("How to write one:\n[Desktop Entry]\n") << false << false;
        QTest::newRow("AppImage, any case") << "Tool.AppImage" << QByteArray("data") << false << true;
        QTest::newRow("Windows program") << "setup.exe" << QByteArray("MZ..") << false << true;
        QTest::newRow("ELF without execute bit") << "report.pdf" << elf << false << true;
        // The execute bit and the contents decide together in this row and the next two: a script
        // needs the bit to be a program, and a PDF does not become one by having it.
        QTest::newRow("script marked executable") << "run-me" << QByteArray("#!/bin/sh\necho hi\n") << true << true;
        QTest::newRow("script not marked") << "notes.sh" << QByteArray("#!/bin/sh\n") << false << false;
        QTest::newRow("document with execute bit") << "scan.pdf" << QByteArray("%PDF-1.4") << true << false;
        QTest::newRow("plain text") << "a.txt" << QByteArray("hello") << false << false;
    }
    void programsAreRecognised()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(bool, executable);
        QFETCH(bool, program);
        QTemporaryDir dir;
        // Owner read and write stay in the mode even for the executable rows, so the contents can
        // still be read when the file is judged.
        QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            mode |= QFile::ExeOwner;
        const QString path = write(dir.filePath(name), contents, mode);
        QCOMPARE(ProgramFiles::isProgram(path), program);
    }

    void openingReportsWhatDidNotOpen()
    {
        TestSupport::UrlSink sink;
        // File URLs opened through QDesktopServices now go to the sink's open slot. No real
        // application starts, and sink.opened lists what was handed on.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
        TestSupport::PrivateDefaults defaults;
        AppState state(defaults);
        QTemporaryDir dir;
        const FileItem doc = fileAt(write(dir.filePath(QStringLiteral("line\nbreak <b>.txt")), "x"));
        // Never written to the disk, so the item exists but its file does not.
        const FileItem gone = fileAt(dir.filePath(QStringLiteral("gone.txt")));
        const FileItem app = fileAt(write(dir.filePath(QStringLiteral("evil.desktop")), "[Desktop Entry]\n"));

        FileOpener::open({doc}, state.browser(), nullptr);
        // The opening may finish after the call returns, so the result is waited for.
        QTRY_COMPARE(sink.opened, QList<QUrl>{doc.url()});
        QVERIFY(!state.toast());

        // A file no application of the desktop's opens: said, naming the file
        // and why, and nothing is handed on.
        {
            // Setting the check returns the one before it, which the guard keeps and puts back
            // when the block ends, also when a failed comparison leaves the test early. The
            // replacement refuses only the path of doc.
            const auto restore = qScopeGuard([before = Workspace::setApplicationCheck([doc](const QString& path) {
                                                  return path != doc.path;
                                              })] { Workspace::setApplicationCheck(before); });
            FileOpener::open({doc}, state.browser(), nullptr);
            QTRY_VERIFY(state.toast());
            // The line break in the file's name is shown as a space and its markup as typed.
            QCOMPARE(state.toast()->message,
                     QStringLiteral("Couldn\u2019t open \u201cline break <b>.txt\u201d: no "
                                    "application opens this kind of file"));
            QCOMPARE(sink.opened.size(), 1);
        }

        // A file gone since it was listed, and a program: neither is handed on,
        // and the toast names the file on one line.
        FileOpener::open({gone}, state.browser(), nullptr);
        // Compared without waiting: a missing file has to be reported by the time open() returns.
        QCOMPARE(state.toast()->message, QStringLiteral("\u201cgone.txt\u201d is no longer there"));
        FileOpener::open({app}, state.browser(), nullptr);
        // The toast names the desktop entry without its suffix.
        QVERIFY(state.toast()->message.startsWith(QStringLiteral("\u201cevil\u201d is a program")));
        QCOMPARE(sink.opened.size(), 1);
        FileOpener::open({gone, app, doc}, state.browser(), nullptr);
        // Failures are counted together: gone and app make 2, while doc still opens and takes the
        // sink from 1 to 2.
        QTRY_COMPARE(state.toast()->message, QStringLiteral("Couldn\u2019t open 2 items"));
        QTRY_COMPARE(sink.opened.size(), 2);
        // The handler is registered for the whole process and the sink is local to this test, so
        // it is taken out again for the tests that follow.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void openingManyFilesAsksFirst_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("accept");
        // The limit itself still opens without a question; 21 is the first count that asks.
        QTest::newRow("20: no question") << 20 << true;
        QTest::newRow("21, accepted") << 21 << true;
        QTest::newRow("21, cancelled") << 21 << false;
    }
    void openingManyFilesAsksFirst()
    {
        QFETCH(int, count);
        QFETCH(bool, accept);
        TestSupport::UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
        TestSupport::PrivateDefaults defaults;
        AppState state(defaults);
        QTemporaryDir dir;
        QList<FileItem> items;
        for (int i = 0; i < count; ++i)
            items << fileAt(write(dir.filePath(QStringLiteral("f%1.txt").arg(i)), "x"));
        QWidget host;
        host.show();
        // The box comes back while its question is still open, so the test can press its buttons
        // itself. No box means that the files were opened without asking.
        QMessageBox* box = FileOpener::open(items, state.browser(), &host);
        if (count <= FileOpener::confirmAbove) {
            QVERIFY(!box);
            QTRY_COMPARE(sink.opened.size(), count);
        } else {
            QVERIFY(box);
            QCOMPARE(box->text(), FileOpener::confirmationTitle(count));
            // Nothing may be handed on before the answer.
            QCOMPARE(sink.opened.size(), 0);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == (accept ? QStringLiteral("Open") : QStringLiteral("Cancel")))
                    b->click();
            QTRY_COMPARE(sink.opened.size(), accept ? count : 0);
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    // No feature offers a player here.
    void menuWithoutPlayerStartsWithOpen_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("none") << 0;
    }
    void menuWithoutPlayerStartsWithOpen()
    {
        QFETCH(int, count);
        TestSupport::PrivateDefaults defaults;
        AppState state(defaults);
        QList<FileItem> items;
        for (int i = 0; i < count; ++i)
            items << fileAt(QStringLiteral("/nowhere/song%1.mp3").arg(i), FileCategory::music);
        FileContextMenu menu(items, state.browser());
        // The same list is expected for one file and for none: an empty selection neither shortens
        // the menu nor, as checked below, disables an entry.
        const QStringList expected{"Open",     "Quick Look", "Show in File Manager", "---", "Copy Path",
                                   "Get Info", "---",        "Move to Trash"};
        QCOMPARE(entries(menu), expected);
        for (QAction* a : menu.actions()) {
            QVERIFY(a->isEnabled());
            QVERIFY(a->icon().isNull());
        }
        // Entries without a command of the File menu show no key (the
        // others show the command's, see tst_appcommands).
        QVERIFY(menu.action(QStringLiteral("Copy Path"))->shortcut().isEmpty());
        QVERIFY(menu.action(QStringLiteral("Get Info"))->shortcut().isEmpty());
    }

    // The menus work on the list they were built with, not on the selection. Each is a temporary
    // that is gone at the end of its statement, so what an entry does must show in the state, the
    // Quick Look controller or the clipboard afterwards.
    void menuActsOnItsOwnFiles()
    {
        TestSupport::PrivateDefaults defaults;
        AppState state(defaults);
        const FileItem a = fileAt(QStringLiteral("/nowhere/a.txt"));
        const FileItem b = fileAt(QStringLiteral("/nowhere/b.txt"));
        const FileItem c = fileAt(QStringLiteral("/nowhere/c.txt"));
        // The selection leaves out b on purpose: a Get Info that used the selection would keep a
        // and c here instead of switching to b.
        state.setSelectedFileIDs({a.id(), c.id()});

        // Get Info on a file not selected: only it, and the inspector opens.
        FileContextMenu({b}, state.browser()).action(QStringLiteral("Get Info"))->trigger();
        QCOMPARE(state.selectedFileIDs(), QSet<QString>{b.id()});
        QVERIFY(state.showInspector());
        // On an empty list it clears the selection.
        FileContextMenu({}, state.browser()).action(QStringLiteral("Get Info"))->trigger();
        QVERIFY(state.selectedFileIDs().isEmpty());

        // Move to Trash only asks: both candidates, nothing moved.
        FileContextMenu({a, b}, state.browser()).action(QStringLiteral("Move to Trash"))->trigger();
        QCOMPARE(state.trashCandidates(), (QList<FileItem>{a, b}));

        // Quick Look starts at the first of the menu's files.
        FileContextMenu({c, a, b}, state.browser()).action(QStringLiteral("Quick Look"))->trigger();
        // The order of the menu's list is kept, c first, and not sorted by name.
        QCOMPARE(QuickLookController::shared().urls(), (QList<QUrl>{c.url(), a.url(), b.url()}));
        QCOMPARE(QuickLookController::shared().index(), 0);
        // A preview panel left open would stay over the tests that follow. It is asked for only if
        // one exists already.
        if (PreviewPanel::sharedPreviewPanelExists())
            PreviewPanel::shared()->orderOut();

        FileContextMenu({a, b}, state.browser()).action(QStringLiteral("Copy Path"))->trigger();
        // One path on each line, with no line break after the last.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/nowhere/a.txt\n/nowhere/b.txt"));
    }

    // A feature's leading entry (the player's) opens the menu when it
    // applies, titled for the files and followed by a separator; the other
    // entries follow the menu's own.
    void menuLeadsWithTheFeaturesLeadingEntries_data()
    {
        QTest::addColumn<QList<FileCategory>>("categories");
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("played");
        using C = FileCategory;
        QTest::newRow("documents only") << QList<C>{C::documents, C::images} << "Open" << 0;
        QTest::newRow("one song") << QList<C>{C::music, C::documents} << "Play" << 1;
        QTest::newRow("two songs") << QList<C>{C::music, C::archives, C::music} << "Play 2 Items" << 2;
    }
    // In the row with two songs, the categories music, archives, music leave two files after
    // filtering, so the title is "Play 2 Items" and one run receives both.
    void menuLeadsWithTheFeaturesLeadingEntries()
    {
        QFETCH(QList<FileCategory>, categories);
        QFETCH(QString, first);
        QFETCH(int, played);
        const auto songs = [](const QList<FileItem>& items) {
            QList<FileItem> out;
            for (const FileItem& item : items)
                if (item.categories.contains(FileCategory::music))
                    out << item;
            return out;
        };
        QList<QList<FileItem>> runs;
        ContextMenuEntry play;
        play.leading = true;
        play.appliesTo = [songs](const QList<FileItem>& items) { return !songs(items).isEmpty(); };
        play.titleFor = [songs](const QList<FileItem>& items) {
            return songs(items).size() == 1 ? QStringLiteral("Play")
                                            : QStringLiteral("Play %1 Items").arg(songs(items).size());
        };
        // One element is added for each run, so the outer size counts the calls and the inner one
        // the songs. The files are filtered here again, so the count is of songs even if the menu
        // hands over its whole list.
        play.run = [&runs, songs](const QList<FileItem>& items) { runs << songs(items); };
        // Its two middle fields stay empty, and the entry is expected in each row, with music or
        // without.
        ContextMenuEntry other{QStringLiteral("Other"), {}, {}, [](const QList<FileItem>&) {}};
        // The leading entry is put last in the list on purpose: its place at the top must come
        // from its flag, not from the order in which the feature names it.
        const auto feature = std::make_shared<EntriesFeature>(QList<ContextMenuEntry>{other, play});
        // Declared before the menu, so the feature is in place while the menu is built and used,
        // and goes only after it.
        FeatureRegistry::Override features({feature});
        TestSupport::PrivateDefaults defaults;
        AppState state(defaults);
        QList<FileItem> items;
        for (qsizetype i = 0; i < categories.size(); ++i)
            items << fileAt(QStringLiteral("/nowhere/f%1").arg(i), categories[i]);
        FileContextMenu menu(items, state.browser());
        QCOMPARE(menu.actions().first()->text(), first);
        // The other entry after the menu's own, a separator before it.
        QVERIFY(menu.action(QStringLiteral("Other")));
        const qsizetype at = menu.actions().indexOf(menu.action(QStringLiteral("Other")));
        QVERIFY(at > menu.actions().indexOf(menu.action(QStringLiteral("Copy Path"))));
        QVERIFY(menu.actions().at(at - 1)->isSeparator());
        // Without music there is no leading entry: Open is already first and nothing is left to
        // run.
        if (played == 0)
            return;
        QVERIFY(menu.actions().at(1)->isSeparator());
        QCOMPARE(menu.actions().at(2)->text(), QStringLiteral("Open"));
        menu.actions().first()->trigger();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().size(), played);
    }

    void toastShowsWhileThereIsOne()
    {
        auto* view = new ToastView;
        Host host(VisualStyle::playful, new QWidget);
        // The toast floats in the window outside its layout, so the test has to size it by hand.
        // Changing a widget's parent also hides it, so it starts out of sight.
        view->setParent(&host.window);
        QVERIFY(TestSupport::windowExposed(&host.window));
        QVERIFY(!view->isVisible());
        view->showToast(toast(QStringLiteral("Moved <b>2</b> items\nto Trash")));
        QVERIFY(view->isVisible());
        // message() gives the text back unchanged; only the displayed lines have the break
        // replaced.
        QCOMPARE(view->message(), QStringLiteral("Moved <b>2</b> items\nto Trash"));
        QCOMPARE(view->symbol(), QStringLiteral("trash"));
        // The lines are worked out for the width the view has, so it first takes the size it asks
        // for.
        view->resize(view->sizeHint());
        // One line, the markup as typed, the line break a space.
        QCOMPARE(view->displayedLines(), QStringList{QStringLiteral("Moved <b>2</b> items to Trash")});
        view->showToast(std::nullopt);
        QVERIFY(!view->isVisible());
    }

    void toastLongMessageTakesTwoLines_data()
    {
        QTest::addColumn<VisualStyle>("style");
        QTest::newRow("playful") << VisualStyle::playful;
        QTest::newRow("minimal") << VisualStyle::minimal;
    }
    void toastLongMessageTakesTwoLines()
    {
        QFETCH(VisualStyle, style);
        auto* view = new ToastView;
        // At 1200 the window is far wider than a toast may be, so the toast's own limit is what is
        // tested.
        Host host(style, new QWidget, QSize(1200, 400));
        view->setParent(&host.window);
        QString message;
        for (int i = 0; i < 60; ++i)
            message += QStringLiteral("word%1 ").arg(i);
        // The text now has 413 characters: 10 words of 6, 50 of 7 and these 3, far more than two
        // lines hold. The last word shows whether the end was cut.
        message += QStringLiteral("END");
        view->showToast(toast(message));
        const QSize hint = view->sizeHint();
        view->resize(hint);
        // Never wider than 560 points on its surface.
        QVERIFY(view->surfaceRect().width() <= ToastView::maxWidth);
        const QStringList lines = view->displayedLines();
        QCOMPARE(lines.size(), ToastView::maxLines);
        // U+2026 is the ellipsis: the cut falls at the end of the second line, so the message's
        // beginning stays readable.
        QVERIFY(lines[1].endsWith(QChar(0x2026)));
        QVERIFY(!lines.join(QLatin1Char(' ')).contains(QStringLiteral("END")));
        // The size hint and the height for its width must agree, or a layout would give the toast
        // a height that does not fit its lines.
        QCOMPARE(view->heightForWidth(hint.width()), hint.height());
        // Narrower, it still keeps two lines and its height holds them.
        QCOMPARE(view->linesFor(120).size(), ToastView::maxLines);
        QVERIFY(view->heightForWidth(300) >= view->heightForWidth(hint.width()));
    }
};

QTEST_MAIN(tst_FileViews)
#include "tst_fileviews.moc"
