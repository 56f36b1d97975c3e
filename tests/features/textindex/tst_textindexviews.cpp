/*
 * Drives four widgets of the text index against a real index in a temporary directory, with a fake
 * recognizer in place of OCR. init() builds the directory, private defaults and index anew before
 * each test function and each data row, and cleanup() ends the index. Tests put the words to be
 * "recognized" into m_texts under a file's name, index the file or click through a widget, then
 * wait for a signal or a condition, since lookups and recognitions finish later through the event
 * loop. Setting m_hold freezes a recognition midway, so that the state during the work can be
 * checked.
 */
#include "core/model/AppState.h"
#include "core/search/SearchFilter.h"
#include "features/textindex/LiveTextImageView.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexInspectorSection.h"
#include "features/textindex/TextIndexSettingsView.h"
#include "features/textindex/TextIndexStore.h"
#include "features/textindex/TextMatchesStrip.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/quicklook/BoundedProcess.h"
#include "platform/workspace/Workspace.h"
#include "support/Await.h"
#include "support/Deadline.h"
#include "support/StandInOpener.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoroTask>
#include <QCoroTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::await;

// highlighted_data() keeps such lists in a test table column, and QtTest stores columns by their
// meta type.
Q_DECLARE_METATYPE(QList<TextMatchesStrip::Run>)

// The text index's inspector section, search strip, settings pane and Live
// Text view, over an index of their own with a recognizer the test controls.
class tst_TextIndexViews : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Handed to the index in init(); settingsPane() reads it back to see that the switch was
    // stored.
    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    // Its recognizer captures `this` and reads m_texts and m_hold, so the index has to end while
    // those members are alive.
    std::unique_ptr<OCRTextIndex> m_index;
    // Texts the fake recognizer gives by file name; a recognition waits
    // while `m_hold` is set.
    QHash<QString, QString> m_texts;
    // The waiting recognizer polls this flag, so clearing it has no effect until the recognizer's
    // next look, at most some 5 ms of sleep later.
    bool m_hold = false;

    // Runs the action and waits for the spy's next signal (also one sent
    // before the action returns: a quick database answers at once).
    static bool after(QSignalSpy& spy, const std::function<void()>& action)
    {
        // Taken before the action, so a signal sent inside it counts: with 1 signal recorded, one
        // more makes 2 > 1 and the wait ends at once. QSignalSpy::wait() would miss that signal,
        // as it sees only those sent after it is called. The result is false at the deadline, so
        // callers wrap it in QVERIFY.
        const qsizetype before = spy.count();
        action();
        return QTest::qWaitFor([&] { return spy.count() > before; }, TestSupport::kDeadlineMs);
    }

    // Writes a file holding just "x" and returns its path. It need not be a real image, because
    // the fake recognizer looks at the name alone. The files lie in "files/", beside the index's
    // own "TextIndex" folder and not inside it.
    QString file(const QString& name)
    {
        return FileItem::standardizedPath(
            TestSupport::writeFile(m_dir->filePath(QStringLiteral("files/") + name), "x"));
    }
    static FileItem itemFor(const QString& path)
    {
        // Only path and name are filled in; the other fields keep their defaults.
        FileItem i;
        i.path = path;
        i.name = QFileInfo(path).fileName();
        return i;
    }
private slots:
    void init()
    {
        // Assigning here destroys the previous test's directory, which by then no index is using,
        // because cleanup() has ended it.
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        m_texts.clear();
        m_hold = false;
        m_index = std::make_unique<OCRTextIndex>(
            *m_defaults, m_dir->filePath(QStringLiteral("TextIndex")),
            [this](QString path, bool, std::shared_ptr<ProcessCancellation>) -> QCoro::Task<OCRTextIndex::Recognition> {
                // Each round gives control back to the event loop, so the test goes on running
                // while the recognition is pending.
                while (m_hold)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                // The text is looked up only after the hold ends. A name missing from m_texts
                // gives an empty string with status ok, which stands for a file read successfully
                // with no words in it.
                co_return OCRTextIndex::Recognition{OCRTextIndex::Recognition::Status::ok,
                                                    m_texts.value(QFileInfo(path).fileName())};
            });
    }
    // Ends the index before init() replaces the directory and defaults it was built on.
    void cleanup() { m_index.reset(); }

    void sectionTitleByKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("pdf") << "a.pdf"
                             << "Text in document";
        QTest::newRow("png") << "a.png"
                             << "Text in image";
        QTest::newRow("jpeg") << "a.jpeg"
                              << "Text in image";
        // An empty title is the table's mark for a kind of file the section does not serve: the
        // section must then be hidden.
        QTest::newRow("music") << "a.mp3"
                               << "";
    }
    void sectionTitleByKind()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        TextIndexInspectorSection section(*m_index);
        // The title and visibility are checked without any wait, so setItem() has to settle them
        // before it returns.
        section.setItem(itemFor(file(name)));
        QCOMPARE(section.title(), title);
        QCOMPARE(section.isHidden(), title.isEmpty());
        if (name.endsWith(QLatin1String(".pdf")))
            QVERIFY(section.liveTextButton()->isHidden());
    }

    void sectionRecognizesOnRequest()
    {
        const QString png = file(QStringLiteral("shot.png"));
        m_texts.insert(QStringLiteral("shot.png"), QStringLiteral("Invoice 4711"));
        TextIndexInspectorSection section(*m_index);
        QSignalSpy shown(&section, &TextIndexInspectorSection::shown);
        // The section looks up stored text first; only after `shown` is it known that the file is
        // not indexed and that the button belongs there.
        QVERIFY(after(shown, [&] { section.setItem(itemFor(png)); }));
        QVERIFY(!section.isIndexed());
        QVERIFY(!section.recognizeButton()->isHidden());

        // Set before the click, or the recognition could be over before the working state is
        // checked.
        m_hold = true;
        section.recognizeButton()->click();
        QVERIFY(section.isWorking());
        QVERIFY(section.recognizeButton()->isHidden());
        m_hold = false;
        // No signal can slip by between clearing the flag and this call, because the recognizer
        // resumes only when the event loop runs again, and that happens inside the wait.
        QVERIFY(shown.wait(TestSupport::kDeadlineMs));
        QCOMPARE(section.text(), std::optional<QString>(QStringLiteral("Invoice 4711")));
        QVERIFY(!section.isWorking());
        QCOMPARE(section.textLabel()->text(), QStringLiteral("Invoice 4711"));
        // Recognized words may look like markup; plain text format keeps the label from
        // interpreting them.
        QCOMPARE(section.textLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(m_index->indexedCount(), 1);

        // Read with nothing found: "No text found.", no button.
        const QString blank = file(QStringLiteral("blank.png"));
        // blank.png has no entry in m_texts, so its recognition succeeds with an empty text.
        QVERIFY(after(shown, [&] { section.setItem(itemFor(blank)); }));
        QVERIFY(after(shown, [&] { section.recognizeButton()->click(); }));
        // A file read without finding words counts as indexed, which sets it apart from one not
        // yet read, where the button is offered.
        QVERIFY(section.isIndexed());
        QVERIFY(!section.noTextLabel()->isHidden());
        QVERIFY(section.recognizeButton()->isHidden());
    }

    // A recognition finished for a file no longer shown never shows as the
    // text of the file shown now.
    void sectionKeepsResultsToTheirFile()
    {
        const QString first = file(QStringLiteral("first.png"));
        const QString second = file(QStringLiteral("second.png"));
        m_texts.insert(QStringLiteral("first.png"), QStringLiteral("first words"));
        TextIndexInspectorSection section(*m_index);
        QSignalSpy shown(&section, &TextIndexInspectorSection::shown);
        QVERIFY(after(shown, [&] { section.setItem(itemFor(first)); }));
        m_hold = true;
        section.recognizeButton()->click();
        // The switch happens while the recognition of the first file is still held, so its result
        // arrives when the second file is on show.
        section.setItem(itemFor(second));
        // The working state belongs to the file shown, not to the section, and is dropped as soon
        // as the item changes.
        QVERIFY(!section.isWorking());
        QVERIFY(QTest::qWaitFor([&] { return !section.recognizeButton()->isHidden(); }, TestSupport::kDeadlineMs));
        m_hold = false;
        // A count of 1 means the first file's result has been stored, although the section has
        // moved on.
        QVERIFY(QTest::qWaitFor([&] { return m_index->indexedCount() == 1; }, TestSupport::kDeadlineMs));
        // That something does not happen cannot be waited for, so a late update gets 50 ms to show
        // itself before the checks.
        QTest::qWait(50);
        QCOMPARE(section.text(), std::nullopt);
        QVERIFY(!section.isIndexed());
        QVERIFY(!section.recognizeButton()->isHidden());
        // Back on the first file, its stored text shows.
        QVERIFY(after(shown, [&] { section.setItem(itemFor(first)); }));
        QCOMPARE(section.text(), std::optional<QString>(QStringLiteral("first words")));
    }

    void sectionShowMoreAndCopy_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("more");
        QTest::newRow("240 characters") << 240 << false;
        QTest::newRow("241 characters") << 241 << true;
    }
    void sectionShowMoreAndCopy()
    {
        QFETCH(int, length);
        QFETCH(bool, more);
        const QString png = file(QStringLiteral("long.png"));
        QString text;
        // Builds lines of 19 letters and a newline. Twelve such lines make 240 characters, so the
        // shorter text ends in a newline (239 % 20 is 19), and the longer one has a single letter
        // on a thirteenth line.
        for (int i = 0; text.size() < length; ++i)
            text += (i % 20 == 19) ? u'\n' : QChar(u'a' + i % 26);
        text.truncate(length);
        m_texts.insert(QStringLiteral("long.png"), text);
        // Indexed before the section exists, so setItem() finds stored text and no recognition is
        // needed.
        await(m_index->indexNow(QUrl::fromLocalFile(png)));
        TextIndexInspectorSection section(*m_index);
        QSignalSpy shown(&section, &TextIndexInspectorSection::shown);
        QVERIFY(after(shown, [&] { section.setItem(itemFor(png)); }));
        QCOMPARE(section.moreButton()->isHidden(), !more);
        if (more) {
            section.moreButton()->click();
            QVERIFY(section.isExpanded());
            QCOMPARE(section.moreButton()->text(), QStringLiteral("Show Less"));
            section.moreButton()->click();
            QCOMPARE(section.moreButton()->text(), QStringLiteral("Show More"));
        }
        // With 241 characters the section is collapsed again by now, and copying must still give
        // the whole text, line breaks included.
        section.copyButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), text);
    }

    void highlighted_data()
    {
        using Runs = QList<TextMatchesStrip::Run>;
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<Runs>("runs");
        QTest::newRow("one match") << "pay «invoice» now" << Runs{{"pay ", false}, {"invoice", true}, {" now", false}};
        // An opening mark that is never closed is dropped and bolds nothing, and the text around
        // it stays one run.
        QTest::newRow("open without close") << "a «b c" << Runs{{"a b c", false}};
        // A closing mark with no opening one before it is kept as ordinary text.
        QTest::newRow("close without open") << "a » b" << Runs{{"a » b", false}};
        // Once bold has begun, a further opening mark is a plain character; the next closing mark
        // ends the run.
        QTest::newRow("open inside bold") << "«a«b» c" << Runs{{"a«b", true}, {" c", false}};
        // An empty pair leaves no empty bold run behind, and its neighbours "x" and "y" join into
        // one run.
        QTest::newRow("empty pair") << "x«»y" << Runs{{"xy", false}};
        QTest::newRow("markup stays text") << "<img src=x> «<b>»" << Runs{{"<img src=x> ", false}, {"<b>", true}};
        QTest::newRow("two matches")
            << "…«Quokka» and «4711»…"
            << Runs{{"…", false}, {"Quokka", true}, {" and ", false}, {"4711", true}, {"…", false}};
    }
    void highlighted()
    {
        QFETCH(QString, snippet);
        QFETCH(QList<TextMatchesStrip::Run>, runs);
        QCOMPARE(TextMatchesStrip::highlighted(snippet), runs);
    }

    void stripShowsExistingHits()
    {
        AppState app(*m_defaults);
        QStringList paths;
        for (int i = 0; i < 5; ++i) {
            paths.append(file(QStringLiteral("hit%1.png").arg(i)));
            m_texts.insert(QStringLiteral("hit%1.png").arg(i), QStringLiteral("shared invoice words"));
            await(m_index->indexNow(QUrl::fromLocalFile(paths.last())));
        }
        // These two stay in the index but are gone from disk. The strip has to leave them out,
        // which makes 5 - 2 = 3 hits.
        QFile::remove(paths[1]);
        QFile::remove(paths[3]);

        TextMatchesStrip strip(*m_index, app);
        QSignalSpy changed(&strip, &TextMatchesStrip::hitsChanged);
        QVERIFY(strip.isHidden());
        // Quick changes: only the last text is asked for.
        strip.setText(QStringLiteral("zzz"));
        // The spaces around the word must not keep it from matching.
        strip.setText(QStringLiteral("  invoice "));
        QVERIFY(changed.wait(TestSupport::kDeadlineMs));
        // A second signal here would mean that "zzz" had been searched for as well.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(strip.hits().size(), 3);
        QCOMPARE(strip.cards().size(), 3);
        QCOMPARE(strip.headerText(), QStringLiteral("Found in text · 3"));
        QVERIFY(!strip.isHidden());

        // A click selects the file in the window.
        QTest::mouseClick(strip.cards().first(), Qt::LeftButton);
        QCOMPARE(app.selectedFileIDs(), QSet<QString>{strip.hits().first().path});

        // Blank text: nothing asked, nothing shown.
        strip.setText(QStringLiteral("   "));
        // Checked without a wait: blank text clears the hits within the call.
        QCOMPARE(strip.hits().size(), 0);
        QVERIFY(strip.isHidden());

        // The search filter's text drives it.
        SearchFilter filter;
        filter.text = QStringLiteral("shared");
        app.setSearchFilter(filter);
        QVERIFY(changed.wait(TestSupport::kDeadlineMs));
        QCOMPARE(strip.hits().size(), 3);
    }

    // Cards past the strip's end: a fade over that end says the row scrolls;
    // at the row's end it moves to the other side, and a row that fits has none.
    void stripRowShowsThatItScrolls()
    {
        AppState app(*m_defaults);
        for (int i = 0; i < 6; ++i) {
            const QString path = file(QStringLiteral("receipt%1.png").arg(i));
            m_texts.insert(QFileInfo(path).fileName(), QStringLiteral("grocery receipt total"));
            await(m_index->indexNow(QUrl::fromLocalFile(path)));
        }
        TextMatchesStrip strip(*m_index, app);
        QSignalSpy changed(&strip, &TextMatchesStrip::hitsChanged);
        strip.resize(700, 120);
        strip.setText(QStringLiteral("receipt"));
        QVERIFY(changed.wait(TestSupport::kDeadlineMs));
        QCOMPARE(strip.cards().size(), 6);
        // The qualified call runs QWidget's own show(), whatever the strip declares under that
        // name.
        strip.QWidget::show();
        QVERIFY(TestSupport::windowExposed(&strip));
        auto* row = strip.findChild<QScrollArea*>();
        auto* before = strip.findChild<QWidget*>(QStringLiteral("moreCardsBefore"));
        // Within this function the name hides the helper after(), so the waits here use the spy
        // directly. Both fades are found by object name, which must stay the same in the strip.
        auto* after = strip.findChild<QWidget*>(QStringLiteral("moreCardsAfter"));
        QVERIFY(row && before && after);
        // Retried, because the row learns that its cards overflow only once the layout has
        // settled.
        QTRY_VERIFY(after->isVisible());
        QVERIFY(!before->isVisible());
        // Over the row's end, on top of the card cut there.
        const QRect onRow(after->mapTo(&strip, QPoint(0, 0)), after->size());
        // QRect::right() is the last pixel inside, hence the - 1: a viewport 700 wide ends at 699.
        QCOMPARE(onRow.right(), row->viewport()->mapTo(&strip, QPoint(row->viewport()->width() - 1, 0)).x());

        row->horizontalScrollBar()->setValue(row->horizontalScrollBar()->maximum());
        QVERIFY(!after->isVisible());
        QVERIFY(before->isVisible());

        // 1680 pixels leave 280 for each of the six cards, enough for the row to fit without
        // scrolling.
        strip.resize(6 * 280, 120);
        QTRY_VERIFY(!before->isVisible());
        QVERIFY(!after->isVisible());
    }

    void settingsPane()
    {
        TextIndexSettingsView pane(*m_index, Workspace::desktop());
        pane.show();
        QVERIFY(TestSupport::windowExposed(&pane));
        QCOMPARE(pane.statusText(), QStringLiteral("Up to date"));
        QVERIFY(pane.toggle()->isChecked());
        pane.toggle()->click();
        QVERIFY(!m_index->isEnabled());
        QCOMPARE(pane.statusText(), QStringLiteral("Paused"));
        // The optional tells a stored false from a setting that was never written.
        QCOMPARE(m_defaults->boolValue(OCRTextIndex::enabledKey), std::optional<bool>(false));
        // Switched back on, since the check after cancelling expects an enabled index.
        pane.toggle()->click();

        // A fresh database exists once the figures are read: deleting is offered.
        QVERIFY(QTest::qWaitFor([&] { return m_index->indexBytes() > 0; }, TestSupport::kDeadlineMs));
        QCOMPARE(pane.valueLabel(0)->text(), QStringLiteral("0"));
        QVERIFY(pane.deleteButton()->isEnabled());

        const QString png = file(QStringLiteral("a.png"));
        m_texts.insert(QStringLiteral("a.png"), QStringLiteral("words"));
        await(m_index->indexNow(QUrl::fromLocalFile(png)));
        // The open pane follows the index: the figure that read 0 above has changed by the time
        // indexNow() is done.
        QCOMPARE(pane.valueLabel(0)->text(), QStringLiteral("1"));
        QCOMPARE(pane.valueLabel(1)->text(), QStringLiteral("1"));

        // Cancelling changes nothing; confirming deletes and pauses.
        pane.askToDelete();
        // askToDelete() returns with the dialog still open, which is what lets the test press its
        // buttons.
        QVERIFY(pane.confirmation());
        pane.confirmation()->button(QMessageBox::Cancel)->click();
        // The first dialog must be gone before the second request, so that confirmation() then
        // gives the new one.
        QVERIFY(QTest::qWaitFor([&] { return !pane.confirmation(); }, TestSupport::kDeadlineMs));
        QCOMPARE(m_index->indexedCount(), 1);
        QVERIFY(m_index->isEnabled());
        pane.askToDelete();
        QPushButton* remove = nullptr;
        // Searched by its label; if the label changes, `remove` stays null and the QVERIFY below
        // stops the test before the click.
        for (QAbstractButton* b : pane.confirmation()->buttons()) {
            if (b->text() == QStringLiteral("Delete Index"))
                remove = qobject_cast<QPushButton*>(b);
        }
        QVERIFY(remove);
        remove->click();
        // Emptying and pausing finish some time after the click, so both are waited for together.
        QVERIFY(QTest::qWaitFor([&] { return m_index->indexedCount() == 0 && !m_index->isEnabled(); },
                                TestSupport::kDeadlineMs));
        QVERIFY(!pane.toggle()->isChecked());
        QCOMPARE(pane.statusText(), QStringLiteral("Paused"));
    }

    // Show in File Manager shows the index's folder through the desktop (with
    // no file manager on a bus here, it opens the folder that holds it), and
    // says under the buttons why when it could not.
    void settingsPaneSaysWhyTheIndexWasNotShown_data()
    {
        QTest::addColumn<TestSupport::StandInOpener::Kind>("opener");
        QTest::addColumn<QString>("said");
        const QString notShown = QStringLiteral(
            "Couldn\u2019t show \u201cTextIndex\u201d in the file manager: no file manager is installed");
        // An empty sentence marks the row where opening works and nothing may be said.
        QTest::newRow("xdg-open succeeds") << TestSupport::StandInOpener::Kind::succeeds << QString();
        QTest::newRow("xdg-open fails") << TestSupport::StandInOpener::Kind::fails << notShown;
        QTest::newRow("no xdg-open") << TestSupport::StandInOpener::Kind::none << notShown;
    }
    void settingsPaneSaysWhyTheIndexWasNotShown()
    {
        QFETCH(TestSupport::StandInOpener::Kind, opener);
        QFETCH(QString, said);
        // A named object, so the replaced deadline lasts until the function returns; a temporary
        // would end with this statement. The same goes for `inUse` below.
        const StaticHook<std::chrono::milliseconds>::Override wait(UserOpener::deadline,
                                                                   std::chrono::milliseconds(TestSupport::kDeadlineMs));
        const TestSupport::StandInInUse inUse(opener);
        QVERIFY(inUse.isValid());
        TextIndexSettingsView pane(*m_index, Workspace::desktop());
        pane.show();
        QVERIFY(TestSupport::windowExposed(&pane));
        // The pointer clicks the window where the button is.
        QTest::mouseClick(pane.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          pane.revealButton()->mapTo(&pane, pane.revealButton()->rect().center()));
        if (said.isEmpty()) {
            // The index lies at "TextIndex" inside m_dir, so the folder holding it is m_dir
            // itself, passed once as a fully encoded file URL.
            QTRY_COMPARE_WITH_TIMEOUT(inUse.standIn().calls(),
                                      QStringList{QUrl::fromLocalFile(m_dir->path()).toString(QUrl::FullyEncoded)},
                                      TestSupport::kDeadlineMs);
            // The opener's end is read before anything would be said.
            QTRY_VERIFY_WITH_TIMEOUT(UserOpener::installed()->findChildren<QObject*>().isEmpty(),
                                     TestSupport::kDeadlineMs);
            QVERIFY(pane.revealFailure()->isHidden());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!pane.revealFailure()->isHidden(), TestSupport::kDeadlineMs);
        QCOMPARE(pane.revealFailure()->text(), said);
    }

    void liveTextSelection()
    {
        LiveTextImageView view;
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        view.setContent(image,
                        {{QStringLiteral("Invoice"), QRect(10, 10, 80, 20)},
                         {QStringLiteral("4711"), QRect(100, 10, 50, 20)},
                         {QStringLiteral("Total"), QRect(10, 60, 60, 20)},
                         {QStringLiteral("elsewhere"), QRect(300, 150, 90, 20)}});
        // The drag ends at y 70, halfway down "Total" (60 to 80), and that word still counts as
        // selected. "elsewhere" begins at 300, 150, beyond the drag. Words on one row are joined
        // by a space, rows by a newline.
        view.selectBetween(QPointF(5, 5), QPointF(160, 70));
        QCOMPARE(view.selectedText(), QStringLiteral("Invoice 4711\nTotal"));
        view.copySelection();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Invoice 4711\nTotal"));
        // A drag that touches no word replaces the earlier selection with an empty one.
        view.selectBetween(QPointF(0, 0), QPointF(1, 1));
        QCOMPARE(view.selectedText(), QString());
    }
};

// With Qt Widgets in use this creates a QApplication, which the widgets and the clipboard need.
// The moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_TextIndexViews)
#include "tst_textindexviews.moc"
