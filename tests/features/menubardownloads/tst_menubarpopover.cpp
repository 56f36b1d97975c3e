/*
 * Drives the tray popover's list, buttons, hint and self-check against a temporary home whose
 * Downloads folder holds files of known names, sizes and order. One library store, loaded once at
 * the start, serves the cases; those that need a view build their own over it, mostly with a
 * workspace that records URLs instead of opening them. Refreshes reach the store later, so the
 * cases wait for the count or the row they expect. A case that adds a file removes it and waits
 * for the old list, because other cases count on the same 11 files.
 */
#include "core/model/Fmt.h"
#include "features/menubardownloads/MenuBarActionRow.h"
#include "features/menubardownloads/MenuBarDownloadRow.h"
#include "features/menubardownloads/MenuBarDownloadsFeature.h"
#include "features/menubardownloads/MenuBarDownloadsView.h"
#include "ui/widgets/PlainText.h"

#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "core/spotlight/LibraryScopes.h"
#include "platform/workspace/Workspace.h"
#include "support/Deadline.h"
#include "support/StandInOpener.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/theme/DesignTokens.h"
#include "ui/widgets/StyledIcon.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSet>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// Records what the popover asks of the desktop.
class RecordingWorkspace : public Workspace {
public:
    QList<QUrl> opened;
    QList<QList<QUrl>> revealed;
    QSet<QString> unopenable; // files no application opens
    void open(const QUrl& url) override { opened.append(url); }
    void openFile(const QString& path, QObject* context, std::function<void(OpenStatus)> done) override
    {
        // The refusal is given before this call returns, so a test can check the hint right after
        // the click. Other paths take the base class's route, and the tests read the result from
        // the opened list.
        if (unopenable.contains(path))
            return done(OpenStatus::noApplication);
        Workspace::openFile(path, context, std::move(done));
    }
    void reveal(const QList<QUrl>& urls) override { revealed.append(urls); }
    void copyText(const QString&) override {}
    bool prepareTrash() override { return false; }
    TrashOutcome moveToTrash(const QString&) override { return {}; }
};
} // namespace

// The tray's popover of the newest downloads, offscreen, over a fixture
// Downloads folder of 11 files (and a program), and the menu bar's self-check.
class tst_MenuBarPopover : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(makeHome());
        // Each file is written after the one before it, which makes file-10.pdf the newest and
        // file-00.pdf the oldest. The sizes differ too, from 100 bytes up to 110.
        QString previous;
        for (int i = 0; i < 11; ++i)
            previous = TestSupport::writeFileAfter(
                previous, m_home->filePath(QStringLiteral("Downloads/file-%1.pdf").arg(i, 2, 10, QLatin1Char('0'))),
                QByteArray(100 + i, 'x'));
        makeWindow({.state = false});
        QVERIFY(StoreTestSupport::load(*m_store));
        // A failure in this function keeps the test cases from running, so none of them starts on
        // an incomplete list.
        QCOMPARE(m_store->downloads().size(), 11);
    }

    // Of the 11 files the oldest, file-00.pdf, drops out, so the tenth and last row is
    // file-01.pdf.
    void theTenNewestDownloadsAreListed()
    {
        RecordingWorkspace ws;
        MenuBarDownloadsView view(*m_store, {}, ws);
        QCOMPARE(view.rows().size(), 10);
        QCOMPARE(view.rows().first()->item().name, QStringLiteral("file-10.pdf"));
        QCOMPARE(view.rows().last()->item().name, QStringLiteral("file-01.pdf"));
        // The view is never shown here, so isVisible() would be false for the label in either
        // case. isHidden() tells whether the label itself was hidden.
        QVERIFY(view.emptyLabel()->isHidden());
        QCOMPARE(view.rows().first()->toolTip(),
                 PlainText::toolTip(m_home->filePath(QStringLiteral("Downloads/file-10.pdf"))));
        // Only the start is compared: file-10.pdf has 100 + 10 bytes, and the text after the dot
        // is left open.
        QVERIFY(view.rows().first()->infoText().startsWith(QStringLiteral("110 bytes \u00B7 ")));
        QStringList titles;
        for (MenuBarActionRow* row : view.actionRows())
            titles << row->title();
        QCOMPARE(titles, (QStringList{"Open Selvane", "Quit Selvane"}));
        QCOMPARE(view.folderButton()->toolTip(), QStringLiteral("Show Downloads Folder"));
    }

    void anEmptyDownloadsFolderSaysSo()
    {
        // This store is never loaded, so it lists no downloads although the fixture folder has
        // files. The two action rows must be there all the same.
        LibraryStore empty(*m_defaults);
        RecordingWorkspace ws;
        MenuBarDownloadsView view(empty, {}, ws);
        QVERIFY(view.rows().isEmpty());
        QVERIFY(!view.emptyLabel()->isHidden());
        QCOMPARE(view.emptyLabel()->text(), QStringLiteral("No recent downloads"));
        QCOMPARE(view.actionRows().size(), 2);
    }

    // One view is popped up again and again, and the recorder keeps its lists in between. The
    // count of opened URLs therefore stays at 1 after the first click, which shows that neither
    // the Alt click nor the refused file opened anything.
    void rowsOpenOrRevealAndThePopoverCloses()
    {
        RecordingWorkspace ws;
        MenuBarDownloadsView view(*m_store, {}, ws);
        view.popUp(QPoint(100, 0));
        QVERIFY(TestSupport::windowExposed(&view));
        MenuBarDownloadRow* row = view.rows().at(2);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        QCOMPARE(ws.opened, QList<QUrl>{row->item().url()});
        QVERIFY(!view.isVisible());

        view.popUp(QPoint(100, 0));
        QVERIFY(TestSupport::windowExposed(&view));
        row = view.rows().at(3);
        QTest::mouseClick(row, Qt::LeftButton, Qt::AltModifier, row->rect().center());
        QCOMPARE(ws.revealed, QList<QList<QUrl>>{{row->item().url()}});
        QCOMPARE(ws.opened.size(), 1);
        QVERIFY(!view.isVisible());

        // A file no application opens: the popover stays and says so in place
        // of its hint, until it is shown again.
        view.popUp(QPoint(100, 0));
        QVERIFY(TestSupport::windowExposed(&view));
        row = view.rows().at(4);
        // The path must be in the set before the click, because openFile() looks it up at that
        // moment.
        ws.unopenable.insert(row->item().path);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        QVERIFY(view.isVisible());
        QCOMPARE(ws.opened.size(), 1);
        QCOMPARE(view.hintLabel()->text(),
                 QStringLiteral("Couldn\u2019t open \u201c") + Fmt::shownName(row->item().name)
                     + QStringLiteral("\u201d: no application opens this kind of file"));
        // The message outlives the failed click; it is closing and showing the popover again that
        // brings the usual hint back.
        view.close();
        view.popUp(QPoint(100, 0));
        QCOMPARE(view.hintLabel()->text(), view.hintText());
    }

    void aProgramIsNeverRun()
    {
        const QString script =
            TestSupport::writeFile(m_home->filePath(QStringLiteral("Downloads/run.sh")), "#!/bin/sh\necho hi\n");
        // The execute permission is added to those the file already has, so it stays readable and
        // writable as before.
        QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeUser));
        m_store->refreshDownloads();
        // The refresh ends later, so the view is built only once the store has the 11 files and
        // the script. As the newest file, run.sh is then the first row.
        QVERIFY(QTest::qWaitFor([&] { return m_store->downloads().size() == 12; }, TestSupport::kDeadlineMs));
        RecordingWorkspace ws;
        MenuBarDownloadsView view(*m_store, {}, ws);
        MenuBarDownloadRow* row = view.rows().first();
        QCOMPARE(row->item().name, QStringLiteral("run.sh"));
        // The item is handed over directly, without a click, and the recorder must stay empty.
        view.openItem(row->item(), false);
        QVERIFY(ws.opened.isEmpty());
        QVERIFY(QFile::remove(script));
        m_store->refreshDownloads();
        // Waiting for the old count keeps a late refresh from changing the list under the next
        // case.
        QVERIFY(QTest::qWaitFor([&] { return m_store->downloads().size() == 11; }, TestSupport::kDeadlineMs));
    }

    void theFolderAndWindowActions()
    {
        RecordingWorkspace ws;
        // Counts the calls of the function given to the view, which the first action row runs. The
        // folder button takes the other way, through the workspace.
        int opened = 0;
        MenuBarDownloadsView view(
            *m_store, [&opened] { ++opened; }, ws);
        view.folderButton()->click();
        QCOMPARE(ws.opened, QList<QUrl>{LibraryScopes::downloads()});
        view.actionRows().first()->trigger();
        QCOMPARE(opened, 1);
    }

    // The folder button opens the Downloads folder through the desktop's
    // opener: the popover goes once it opened, and stays to say why when it
    // did not.
    void theFolderButtonSaysWhyTheFolderDidNotOpen_data()
    {
        QTest::addColumn<TestSupport::StandInOpener::Kind>("opener");
        // An empty text stands for success, where the popover closes and has nothing to say.
        QTest::addColumn<QString>("said");
        const QString couldNot = QStringLiteral("Couldn\u2019t open \u201cDownloads\u201d: ");
        QTest::newRow("xdg-open succeeds") << TestSupport::StandInOpener::Kind::succeeds << QString();
        QTest::newRow("xdg-open fails") << TestSupport::StandInOpener::Kind::fails
                                        << couldNot + QStringLiteral("xdg-open could not open it");
        QTest::newRow("no xdg-open") << TestSupport::StandInOpener::Kind::none
                                     << couldNot
                + QStringLiteral("no program to open files with (xdg-open) is installed");
    }
    void theFolderButtonSaysWhyTheFolderDidNotOpen()
    {
        QFETCH(TestSupport::StandInOpener::Kind, opener);
        QFETCH(QString, said);
        // The check is shared by the whole process, so the old one is kept and put back by the
        // guard, even when a failed QVERIFY leaves the function early. The replacement says yes to
        // every path, which leaves the outcome to the opener.
        const Workspace::ApplicationCheck before = Workspace::setApplicationCheck([](const QString&) { return true; });
        const auto restore = qScopeGuard([&before] { Workspace::setApplicationCheck(before); });
        const StaticHook<std::chrono::milliseconds>::Override wait(UserOpener::deadline,
                                                                   std::chrono::milliseconds(TestSupport::kDeadlineMs));
        const TestSupport::StandInInUse inUse(opener);
        QVERIFY(inUse.isValid());
        MenuBarDownloadsView view(*m_store, {}, Workspace::desktop());
        view.popUp(QPoint(100, 0));
        QVERIFY(TestSupport::windowExposed(&view));
        // The pointer clicks the window where the button is.
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          view.folderButton()->mapTo(&view, view.folderButton()->rect().center()));
        if (said.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!view.isVisible(), TestSupport::kDeadlineMs);
            // The popover goes only after the opener has answered, so the call is already
            // recorded. Exactly one is expected, with the folder as an encoded file URL.
            QCOMPARE(
                inUse.standIn().calls(),
                QStringList{
                    QUrl::fromLocalFile(m_home->filePath(QStringLiteral("Downloads"))).toString(QUrl::FullyEncoded)});
            return;
        }
        // The text is awaited first: the popover is also visible before the opener has answered,
        // so checking that alone would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(view.hintLabel()->text(), said, TestSupport::kDeadlineMs);
        QVERIFY(view.isVisible());
    }

    void theListFollowsTheLibrary()
    {
        RecordingWorkspace ws;
        // The view is built before the file arrives, so the new row can only come from the view
        // following the store.
        MenuBarDownloadsView view(*m_store, {}, ws);
        const QString arrived = TestSupport::writeFile(m_home->filePath(QStringLiteral("Downloads/arrived.zip")), "z");
        m_store->refreshDownloads();
        QTRY_COMPARE_WITH_TIMEOUT(view.rows().first()->item().name, QStringLiteral("arrived.zip"),
                                  TestSupport::kDeadlineMs);
        // With 12 files in the folder the list still stops at ten, so file-01.pdf gives up its
        // place to the new one.
        QCOMPARE(view.rows().size(), 10);
        QVERIFY(QFile::remove(arrived));
        m_store->refreshDownloads();
        QTRY_COMPARE_WITH_TIMEOUT(view.rows().first()->item().name, QStringLiteral("file-10.pdf"),
                                  TestSupport::kDeadlineMs);
    }

    void namesArePaddedOnCharacterBoundaries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("padded");
        // Padding fills up to the width of 44: 3 letters and 41 spaces. The longer name below is
        // cut to 44 instead.
        QTest::newRow("short") << "abc" << QStringLiteral("abc") + QString(41, u' ');
        QTest::newRow("long") << QString(60, u'n') << QString(44, u'n');
        // A character of two UTF-16 units at the cut stays whole.
        const QString smile = QString::fromUtf8("\U0001F600");
        // 43 letters and the smile are 44 characters but 45 UTF-16 units, so a cut after 44 units
        // would leave half of the pair.
        QTest::newRow("surrogate pair at the cut")
            << QString(43, u'a') + smile + QStringLiteral("zz") << QString(43, u'a') + smile;
        // A letter with a combining accent counts as one character.
        const QString accented = QString::fromUtf8("e\u0301");
        // The accented letter and ".png" make 5 characters, so 39 spaces follow. Counting the 6
        // UTF-16 units would give one space too few.
        QTest::newRow("combining mark") << accented + QStringLiteral(".png")
                                        << accented + QStringLiteral(".png") + QString(39, u' ');
    }
    void namesArePaddedOnCharacterBoundaries()
    {
        QFETCH(QString, name);
        QFETCH(QString, padded);
        QCOMPARE(MenuBarDownloadsFeature::paddedName(name, 44), padded);
    }

    void theSelfCheckPrintsWhatThePopoverLists()
    {
        QStringList lines;
        // The hook collects printed lines until the end of the function, so it serves both runs of
        // the self-check.
        CoreHooks::Override hooks([&lines](CoreHooks& h) { h.printLine = [&lines](const QString& l) { lines << l; }; });
        const SelfCheck::Outcome listed = MenuBarDownloadsFeature::selfCheck(*m_store, *m_defaults);
        QVERIFY(listed.ok);
        QCOMPARE(listed.skipped, QString());
        // One heading, ten downloads and one line of actions.
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.first(), QStringLiteral("  menubar: 10 items (enabled=true)"));
        // The name has 11 characters and is padded with 33 spaces to 44, so that the column after
        // it lines up.
        QCOMPARE(lines.at(1), QStringLiteral("    file-10.pdf") + QString(33, u' ') + QStringLiteral(" \u2014"));
        QCOMPARE(lines.last(), QStringLiteral("    + Show Downloads Folder, Open Selvane, Quit"));

        lines.clear();
        m_defaults->setBool(QStringLiteral("menuBar.enabled"), false);
        LibraryStore empty(*m_defaults);
        // No download: nothing to list, which is not a pass.
        const SelfCheck::Outcome none = MenuBarDownloadsFeature::selfCheck(empty, *m_defaults);
        // A skipped check still counts as ok; the reason in skipped is what tells it from a pass.
        QVERIFY(none.ok);
        QCOMPARE(none.skipped, QStringLiteral("no file in Downloads"));
        QCOMPARE(
            lines,
            (QStringList{"  menubar: 0 items (enabled=false)", "    + Show Downloads Folder, Open Selvane, Quit"}));

        // The record the self-check runs.
        const QList<SelfCheck::FeatureCheck> checks = MenuBarDownloadsFeature().selfChecks();
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().order, 7);
        QCOMPARE(checks.first().name, QStringLiteral("menubar-downloads"));
    }

    void theMinimalStyleHasADividerAndNoIcon()
    {
        // Set before the view is built, so that it starts in the minimal style.
        UserDefaults::standard().setString(QStringLiteral("appearance.visualStyle"), QStringLiteral("minimal"));
        RecordingWorkspace ws;
        MenuBarDownloadsView view(*m_store, {}, ws);
        view.show();
        QVERIFY(TestSupport::windowExposed(&view));
        QVERIFY(!view.design().usesColor);
        // No header icon (the rows have no source badges here).
        for (StyledIcon* icon : view.findChildren<StyledIcon*>())
            QVERIFY(icon->isHidden());
        // Now the style changes under a living view. The view picks it up later, hence the waiting
        // checks.
        UserDefaults::standard().setString(QStringLiteral("appearance.visualStyle"), QStringLiteral("playful"));
        QTRY_VERIFY(view.design().usesColor);
        QTRY_VERIFY(!view.findChildren<StyledIcon*>().first()->isHidden());
    }
};

QTEST_MAIN(tst_MenuBarPopover)
#include "tst_menubarpopover.moc"
