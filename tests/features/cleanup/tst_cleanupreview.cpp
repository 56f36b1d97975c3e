// The clean-up review sheet: its ticks, texts, confirmation and trash step,
// against a private home and Trash.
#include "core/hooks/CoreHooks.h"
#include "core/model/Fmt.h"
#include "features/cleanup/CleanupReviewDelegate.h"
#include "features/cleanup/CleanupReviewModel.h"
#include "features/cleanup/CleanupReviewSheet.h"
#include "features/cleanup/SmartCleanup.h"
#include "platform/workspace/FreedesktopTrash.h"
#include "support/RecordingWorkspace.h"
#include "support/TestSupport.h"
#include "ui/widgets/MinuteTicker.h"

#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

class tst_CleanupReview : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_home;
    RecordingWorkspace m_workspace;
    QList<std::optional<CleanupTrashResult>> m_done;
    SmartCleanup m_engine;

    FileItem file(const QString& relative, const QByteArray& contents = "data")
    {
        return *FileItem::fromDisk(TestSupport::writeFile(m_home->filePath(relative), contents));
    }
    // A card as the engine published it, with a reason for each file but the last.
    CleanupSuggestion publish(const QString& id, const QList<FileItem>& items)
    {
        SmartCleanup::Run run;
        run.cards = SmartCleanup::emptyCards(CleanupThresholds{});
        int index = 0;
        for (int i = 0; i < run.cards.size(); ++i)
            if (run.cards[i].id == id)
                index = i;
        run.cards[index].items = items;
        for (qsizetype i = 0; i + 1 < items.size(); ++i)
            run.reasons.insert(id + "|" + items[i].path, QStringLiteral("Reason %1").arg(i));
        for (const FileItem& item : items)
            run.stamps.insert(item.path, FileStamp::of(item.path));
        m_engine.publish(run);
        return run.cards[index];
    }
    std::unique_ptr<CleanupReviewSheet> sheet(const CleanupSuggestion& card)
    {
        return std::make_unique<CleanupReviewSheet>(
            card, [this](const std::optional<CleanupTrashResult>& r) { m_done << r; }, nullptr, m_engine, m_workspace);
    }
    static QModelIndex row(CleanupReviewSheet& s, int r) { return s.model()->index(r); }

private slots:
    void init()
    {
        m_home = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_home->isValid());
        m_workspace = RecordingWorkspace();
        m_done.clear();
    }
    void cleanup() { m_home.reset(); }

    // Unused applications start with nothing ticked, every other card with
    // everything; the header button and the footer follow the ticks.
    void ticksAndTexts()
    {
        const FileItem a = file("Downloads/a.bin", "aaaa");
        const FileItem b = file("Downloads/b.bin", "bb");
        const FileItem app = file("Applications/Tool.AppImage", "ELF");

        auto apps = sheet(publish("apps", {app}));
        QVERIFY(apps->selected().isEmpty());
        QCOMPARE(apps->footerText(), QStringLiteral("No items selected"));
        QCOMPARE(apps->selectButtonTitle(), QStringLiteral("Select All"));
        QVERIFY(!apps->moveButton()->isEnabled());

        auto downloads = sheet(publish("downloads", {a, b}));
        QCOMPARE(downloads->selected(), (QList<FileItem>{a, b}));
        QCOMPARE(downloads->selectButton()->text(), QStringLiteral("Select None"));
        QCOMPARE(downloads->footerText(), "2 items selected · " + Fmt::bytes(6));
        // Unticking one: "Select All", which ticks everything again.
        downloads->model()->setData(row(*downloads, 0), Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(downloads->selected(), QList<FileItem>{b});
        QCOMPARE(downloads->selectButton()->text(), QStringLiteral("Select All"));
        QCOMPARE(downloads->footerText(), "1 item selected · " + Fmt::bytes(2));
        QCOMPARE(downloads->confirmationTitle(), "Move 1 item (" + Fmt::bytes(2) + ") to the Trash?");
        downloads->selectButton()->click();
        QCOMPARE(downloads->selected().size(), 2);
        downloads->selectButton()->click();
        QVERIFY(downloads->selected().isEmpty());
        QVERIFY(!downloads->moveButton()->isEnabled());

        // The second line: the engine's reason, else the file's folder.
        QCOMPARE(row(*downloads, 0).data(CleanupReviewModel::ReasonRole).toString(), QStringLiteral("Reason 0"));
        QCOMPARE(row(*downloads, 1).data(CleanupReviewModel::ReasonRole).toString(), QFileInfo(b.path).path());
    }

    // A reason's time is the time when it is drawn: the sheet of a video
    // added 18 seconds before the scan reads "18 min. ago" eighteen minutes
    // on, drawn again on the minute's tick.
    void reasonsKeepTime()
    {
        QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(13, 0), Qt::UTC);
        CoreHooks::Override clock([&now](CoreHooks& h) { h.now = [&now] { return now; }; });
        const FileItem video = file("Movies/holiday.mp4");
        SmartCleanup::Run run;
        run.cards = SmartCleanup::emptyCards(CleanupThresholds{});
        run.cards[2].items = {video};
        run.reasons.insert(run.cards[2].id + "|" + video.path,
                           CleanupReason(QStringLiteral("Added "), CleanupReason::Since::relative, now.addSecs(-18)));
        m_engine.publish(run);
        auto s = sheet(run.cards[2]);
        s->resize(700, 560);
        s->show();
        QVERIFY(TestSupport::windowExposed(s.get()));
        QCOMPARE(row(*s, 0).data(CleanupReviewModel::ReasonRole).toString(), QStringLiteral("Added 18 sec. ago"));

        PaintCounter paints(s->list()->viewport());
        now = now.addSecs(18 * 60);
        MinuteTicker::shared().tick();
        QTRY_VERIFY(paints.count > 0);
        QCOMPARE(row(*s, 0).data(CleanupReviewModel::ReasonRole).toString(), QStringLiteral("Added 18 min. ago"));
        QCOMPARE(m_engine.reason(run.cards[2].id, video), std::optional<QString>("Added 18 min. ago"));
    }

    // Only the tick box ticks; a double click elsewhere opens the file; the
    // two buttons show the file in the file manager and preview it.
    void rowClicks()
    {
        const FileItem a = file("Downloads/a.bin");
        auto s = sheet(publish("downloads", {a}));
        s->resize(700, 560);
        s->show();
        QVERIFY(TestSupport::windowExposed(s.get()));
        QListView* list = s->list();
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualRect(row(*s, 0));
        const CleanupReviewDelegate::Parts parts = CleanupReviewDelegate::parts(option, row(*s, 0));

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, parts.text.center().toPoint());
        QCOMPARE(s->selected().size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, parts.check.center().toPoint());
        QVERIFY(s->selected().isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, parts.check.center().toPoint());
        QCOMPARE(s->selected().size(), 1);

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, parts.reveal.center().toPoint());
        QCOMPARE(m_workspace.revealed, QList<QList<QUrl>>{{a.url()}});
        QVERIFY(m_workspace.opened.isEmpty());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, parts.text.center().toPoint());
        QCOMPARE(m_workspace.opened, QList<QUrl>{a.url()});
        QCOMPARE(s->selected().size(), 1);

        // A file no application opens: a line above the footer says so,
        // until the ticks change; the footer keeps the selection's summary.
        const QString summary = s->footerText();
        m_workspace.unopenable.insert(a.path);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, parts.text.center().toPoint());
        QCOMPARE(m_workspace.opened.size(), 1);
        QCOMPARE(s->failureLine(),
                 QStringLiteral("Couldn\u2019t open \u201ca.bin\u201d: no application opens this kind of file"));
        QCOMPARE(s->footerLine(), summary);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, parts.check.center().toPoint());
        QCOMPARE(s->failureLine(), QString());
        QCOMPARE(s->footerLine(), s->footerText());

        // Without a file manager, the magnifier says so the same way.
        m_workspace.fileManager = false;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, parts.reveal.center().toPoint());
        QCOMPARE(s->failureLine(),
                 QStringLiteral("Couldn\u2019t show \u201ca.bin\u201d in the file manager: no file "
                                "manager is installed"));
    }

    // At the sheet's least and opening widths, a failure about a file with a
    // long name is read whole: its line is as wide as the sheet and as tall
    // as its words need, and the buttons stay clear of it.
    void aFailureIsReadWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("least") << CleanupReviewSheet::minimumWidth;
        QTest::newRow("opening") << CleanupReviewSheet::idealWidth;
    }
    void aFailureIsReadWhole()
    {
        QFETCH(int, width);
        const FileItem a = file("Downloads/Quarterly statement for the renovation of the kitchen.numbers");
        m_workspace.unopenable.insert(a.path);
        auto s = sheet(publish("downloads", {a}));
        s->resize(width, CleanupReviewSheet::idealHeight);
        s->show();
        QVERIFY(TestSupport::windowExposed(s.get()));
        QListView* list = s->list();
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualRect(row(*s, 0));
        const QPoint text = CleanupReviewDelegate::parts(option, row(*s, 0)).text.center().toPoint();
        // A double click as a user gives one: a click, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, text);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, text);
        QVERIFY(!s->failureLine().isEmpty());
        QTRY_VERIFY(s->failureLabel()->isVisible());
        QLabel* line = s->failureLabel();
        QTRY_VERIFY(line->height() >= line->heightForWidth(line->width()));
        const QRect lineRect(line->mapTo(s.get(), QPoint()), line->size());
        for (QPushButton* button : s->findChildren<QPushButton*>())
            QVERIFY(!lineRect.intersects(QRect(button->mapTo(s.get(), QPoint()), button->size())));
        QCOMPARE(s->footerLine(), s->footerText());
    }

    // Cancel, Escape and closing the window hand back nothing; the dialog's
    // own Cancel keeps the sheet and its ticks.
    void cancelling()
    {
        const FileItem a = file("Downloads/a.bin");
        auto s = sheet(publish("downloads", {a}));
        s->show();
        QVERIFY(TestSupport::windowExposed(s.get()));
        s->cancelButton()->click();
        QTest::keyClick(s.get(), Qt::Key_Escape);
        s->close();
        QCOMPARE(m_done, (QList<std::optional<CleanupTrashResult>>{std::nullopt, std::nullopt, std::nullopt}));

        m_done.clear();
        // Return opens the confirmation; its Cancel moves nothing.
        QTest::keyClick(s->list(), Qt::Key_Return);
        QVERIFY(s->confirmation() && s->confirmation()->isVisible());
        QCOMPARE(s->confirmation()->text(), "Move 1 item (" + Fmt::bytes(a.size) + ") to the Trash?");
        QCOMPARE(s->confirmation()->informativeText(), CleanupReviewSheet::confirmationMessage());
        for (QAbstractButton* b : s->confirmation()->buttons())
            if (b->text() == QStringLiteral("Cancel"))
                b->click();
        QTRY_VERIFY(!s->confirmation()->isVisible());
        QVERIFY(m_done.isEmpty());
        QVERIFY(QFile::exists(a.path));
        QCOMPARE(s->selected().size(), 1);

        // With nothing ticked, neither the button nor Return asks.
        s->selectButton()->click();
        QTest::keyClick(s->list(), Qt::Key_Return);
        QVERIFY(!s->confirmation()->isVisible());
    }

    // The trash step moves the ticked files that did not change since the
    // cards were made; the rest are counted; there is always a result.
    void movesTheTicked()
    {
        const FileItem a = file("Downloads/a.bin", "aaaa");
        const FileItem b = file("Downloads/b.bin", "bb");
        const FileItem c = file("Downloads/c.bin", "c");
        const FileItem kept = file("Downloads/kept.bin", "k");
        auto s = sheet(publish("downloads", {a, b, c, kept}));
        s->model()->setChecked(3, false);
        TestSupport::writeFile(c.path, "changed after the review"); // not what the user saw
        s->trash();
        QCOMPARE(m_done.size(), 1);
        QVERIFY(m_done[0].has_value());
        const CleanupTrashResult r = *m_done[0];
        QCOMPARE(r.urls, (QList<QUrl>{a.url(), b.url()}));
        QCOMPARE(r.bytes, qint64(6));
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.landed.size(), 2);
        for (const QString& landed : r.landed)
            QVERIFY(landed.startsWith(FreedesktopTrash::homeTrash() + "/files/"));
        QVERIFY(QFile::exists(c.path));
        QVERIFY(QFile::exists(kept.path));
        // The engine's card lost the moved files.
        QCOMPARE(m_engine.cards()[3].items, (QList<FileItem>{c, kept}));

        // Every file refused: still a result, with nothing moved.
        m_done.clear();
        const FileItem d = file("Downloads/d.bin");
        const FileItem e = file("Downloads/e.bin");
        m_workspace.refused = {d.path, e.path};
        auto t = sheet(publish("downloads", {d, e}));
        t->trash();
        QCOMPARE(m_done.size(), 1);
        QVERIFY(m_done[0]->urls.isEmpty());
        QCOMPARE(m_done[0]->failed, 2);
        QCOMPARE(m_done[0]->bytes, qint64(0));
    }
};

QTEST_MAIN(tst_CleanupReview)
#include "tst_cleanupreview.moc"
