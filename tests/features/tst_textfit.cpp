// Texts that do not fit: cut with an ellipsis and whole in a tooltip, never
// cut off mid-word or below the baseline, in both visual styles.
#include "features/downloadsources/DownloadSourceInspectorSection.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/duplicates/DuplicateItemCard.h"
#include "features/menubardownloads/MenuBarDownloadRow.h"
#include "features/player/MiniPlayerBar.h"
#include "features/player/PlayerFakes.h"
#include "features/player/PlayerService.h"
#include "features/textindex/LiveTextImageView.h"
#include "features/textindex/LiveTextSheet.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/VisualStyle.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/WrappingLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A downloaded file with a long name, a large size and a date with a time.
FileItem longFile()
{
    FileItem item = FileItem::fromPath(QDir::homePath()
                                       + QStringLiteral("/Downloads/Quarterly statements/Archive 2026/"
                                                        "holiday_photos_from_the_beach_trip_final_v2.jpg"));
    item.size = 1'234'567'890;
    item.modified = QDateTime(QDate(2026, 12, 15), QTime(17, 30));
    // Both dates are the same, so whichever one a surface shows, it has a time of day to drop when
    // room runs short.
    item.dateAdded = item.modified;
    return item;
}

} // namespace

// The data rows of textFits() name a surface, a style, a width and a font scale; the test builds
// that surface, shows it in a Host and asks two questions of it: are there faults, and was
// something really cut. The player and the sources live in the fixture because the widgets built
// on them outlast the helper that makes them; cleanup() drops them between rows. The tests after
// textFits() call the static fitted() functions or drive a single label, and need no Host.
class tst_TextFit : public QObject {
    Q_OBJECT

    // A window of one visual style, `width` wide, holding `content`.
    struct Host {
        TestSupport::PrivateDefaults defaults;
        QWidget window;
        // Takes over the content: it becomes a child of the window, which deletes it, so the
        // caller must not. The style goes into the defaults first, since apply() is handed them.
        Host(const QString& style, QWidget* content, int width)
        {
            defaults.setString(VisualStyles::settingsKey, style);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            content->setParent(&window);
            layout->addWidget(content);
            // The stretch takes the height left over from 200 pixels, so the content is not pulled
            // taller than it asks to be, which could hide a line that is too low for its text.
            layout->addStretch(1);
            DesignTokensRoot::apply(&window, defaults);
            window.resize(width, 200);
            window.show();
        }
    };

    // Full texts of the eliding and wrapping labels below `root`, at any depth, that say they are
    // cut. A plain QLabel is not looked at, nor is `root` itself; callers only ask whether the
    // list is empty.
    static QStringList cutLabels(const QWidget* root)
    {
        QStringList out;
        for (const ElidingLabel* l : root->findChildren<ElidingLabel*>())
            if (l->isCut())
                out << l->fullText();
        for (const WrappingLabel* l : root->findChildren<WrappingLabel*>())
            if (l->isCut())
                out << l->fullText();
        return out;
    }

    // The player the mini player shows, playing a track with a long title.
    TestSupport::PrivateDefaults m_playerDefaults;
    FakePlayerWorkspace m_workspace;
    std::unique_ptr<PlayerService> m_player;
    // Set by miniPlayer() and not deleted here. cleanup() leaves the pointer as it is, so use it
    // only after miniPlayer() in the same row.
    FakeMetadataProbe* m_probe = nullptr;
    // Held here and not in downloadedFrom(), so that it is still there while the section it was
    // given to is on screen.
    std::unique_ptr<SmartDownloadSources> m_sources;

    // Returns a bar without a parent, for a Host to take over. The bar is built before play(), so
    // it meets the track and its metadata as changes, as it would in a running window.
    QWidget* miniPlayer()
    {
        m_probe = new FakeMetadataProbe;
        m_player = std::make_unique<PlayerService>(new FakePlayerBackend, m_probe, m_playerDefaults, m_workspace);
        auto* bar = new MiniPlayerBar(*m_player);
        const FileItem song = playerTestItem(QStringLiteral("song.mp3"));
        m_player->play({song}, song);
        TrackMetadata md;
        md.isPlayable = true;
        md.title =
            QStringLiteral("A Very Long Song Title Running Well Past the Width of the Player Bar (Extended Mix)");
        md.artist = QStringLiteral("The Quietly Glowing Orchestra of Greater Yarmouth");
        md.duration = 245;
        // The answer goes to the probe's last request, so play() has to come first.
        m_probe->answer(m_probe->last, md);
        return bar;
    }

    // The inspector's "Downloaded from" section of a file with long URLs,
    // with underscores and letters that reach below the baseline.
    QWidget* downloadedFrom()
    {
        m_sources = std::make_unique<SmartDownloadSources>();
        auto* section = new DownloadSourceInspectorSection(*m_sources, {});
        // No such file has to exist: the URLs are put on the item by hand, before setItem() passes
        // it to the section.
        FileItem item = FileItem::fromPath(QStringLiteral("/nonexistent/textfit/quarterly_budget.pdf"));
        item.whereFroms = {QStringLiteral("https://files.example-company.com/shared_documents/finance_team/"
                                          "quarterly_reports/2026_q3/quarterly_budget_summary_gqy.pdf"),
                           QStringLiteral("https://intranet.example-company.com/finance/quarterly_page?year=2026")};
        section->setItem(item);
        return section;
    }

private slots:
    // Qt Test runs this after each data row, also after a failed one. The test function has
    // returned by then and its Host has deleted the widgets, so the bar and the section go before
    // the player and the sources they were given.
    void cleanup()
    {
        m_player.reset();
        m_sources.reset();
    }

    void textFits_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("width");
        // The application's font, as a share of the default.
        QTest::addColumn<double>("scale");
        // Nine rows for each style, 18 in all: three surfaces at the default font, and two
        // surfaces at three font sizes each.
        for (const char* style : {"playful", "minimal"}) {
            // The tray popover's row, as wide as the popover's list.
            QTest::addRow("tray row, %s", style) << QStringLiteral("tray row") << QString(style) << 320 << 1.0;
            QTest::addRow("duplicate card, %s", style)
                << QStringLiteral("duplicate card") << QString(style) << 160 << 1.0;
            QTest::addRow("Live Text bar, %s", style)
                << QStringLiteral("Live Text bar") << QString(style) << 520 << 1.0;
            // The scale is part of the row's name, where %g drops trailing zeros: "font 1", "font
            // 1.1", "font 1.25".
            for (double scale : {1.0, 1.1, 1.25}) {
                // The bar in a window of 900 pixels, beside the sidebar.
                QTest::addRow("mini player, %s, font %g", style, scale)
                    << QStringLiteral("mini player") << QString(style) << 560 << scale;
                // The narrowest inspector, less its padding.
                QTest::addRow("inspector URL, %s, font %g", style, scale)
                    << QStringLiteral("inspector URL") << QString(style) << 208 << scale;
            }
        }
    }

    void textFits()
    {
        QFETCH(QString, surface);
        QFETCH(QString, style);
        QFETCH(int, width);
        QFETCH(double, scale);
        const QFont before = QApplication::font();
        // A failed check returns from the function at once, so the font is put back by a guard.
        // Left in place, a scaled font would become the next row's starting point: 1.1 and then
        // 1.25 would give 1.375.
        auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        font.setPointSizeF(before.pointSizeF() * scale);
        // Set before any surface is built, so that each one measures its texts with the scaled
        // font from the start.
        QApplication::setFont(font);
        const FileItem item = longFile();
        // The last branch below takes any name not listed, so a new surface needs a branch of its
        // own.
        QWidget* content = nullptr;
        if (surface == "tray row")
            content = new MenuBarDownloadRow(item, QStringLiteral("Shared Drive of the Finance Team"),
                                             QStringLiteral("globe"), nullptr);
        else if (surface == "duplicate card")
            content = new DuplicateItemCard(item, false, {}, {});
        else if (surface == "mini player")
            content = miniPlayer();
        else if (surface == "inspector URL")
            content = downloadedFrom();
        else
            content = new LiveTextSheet(item);
        if (auto* sheet = qobject_cast<LiveTextSheet*>(content)) {
            // A sheet is a window of its own.
            sheet->setMinimumSize(0, 0);
            // Deletes the sheet on each way out, a failed check included; no Host owns it.
            std::unique_ptr<LiveTextSheet> owned(sheet);
            TestSupport::PrivateDefaults defaults;
            defaults.setString(VisualStyles::settingsKey, style);
            DesignTokensRoot::apply(sheet, defaults);
            sheet->imageView()->setMinimumSize(0, 0);
            sheet->resize(width, 300);
            sheet->show();
            QVERIFY(TestSupport::windowExposed(sheet));
            const QStringList faults = TestSupport::textFitFaults(sheet);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
            // The hint ends before "Done" begins.
            QLabel* hint = nullptr;
            // A hint that has been cut may no longer show its text in full, so the tool tip is
            // searched too.
            for (QLabel* l : sheet->findChildren<QLabel*>())
                if (l->text().startsWith(QStringLiteral("Drag")) || l->toolTip().contains(QStringLiteral("Drag")))
                    hint = l;
            QVERIFY(hint);
            // QRect::right() is the last pixel inside, not the one after it: a hint at 0 that is
            // 400 wide ends at 399, and a button starting at 400 passes.
            QVERIFY(hint->geometry().right() < sheet->doneButton()->geometry().left());
            QVERIFY(!cutLabels(sheet).isEmpty());
            return;
        }
        Host host(style, content, width);
        QVERIFY(TestSupport::windowExposed(&host.window));
        // Lets layout requests still in the queue run, so that the labels are measured at their
        // final width.
        QCoreApplication::processEvents();
        const QStringList faults = TestSupport::textFitFaults(&host.window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // At this width something is cut (else the row would test nothing).
        QVERIFY(!cutLabels(&host.window).isEmpty());
        // A date gives up its time whole: never "at 5:3…".
        for (const QLabel* l : host.window.findChildren<QLabel*>())
            QVERIFY2(!l->text().contains(QRegularExpression(QStringLiteral("at \\d*:?\\d*\u2026"))),
                     qPrintable(l->text()));
    }

    // The shorter forms: the first that fits, then an ellipsis on the last.
    void shorterFormsBeforeTheEllipsis_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        // Widths come from the font in use and not from fixed pixel counts, so the rows hold on a
        // machine with other fonts.
        const QFontMetrics fm(QApplication::font());
        const QString full = QStringLiteral("1.2 GB · Dec 15, 2026 at 5:30 PM");
        const QString day = QStringLiteral("1.2 GB · Dec 15, 2026");
        // Exactly as wide as the text: a text that fills the width to the last pixel still counts
        // as fitting.
        QTest::newRow("room for all") << fm.horizontalAdvance(full) << full;
        QTest::newRow("room for the day") << fm.horizontalAdvance(day) << day;
        // Ten pixels too few for the shorter form. The ellipsis is then expected on that form, not
        // on the full text with its time.
        QTest::newRow("less") << fm.horizontalAdvance(day) - 10
                              << fm.elidedText(day, Qt::ElideRight, fm.horizontalAdvance(day) - 10);
    }
    void shorterFormsBeforeTheEllipsis()
    {
        QFETCH(int, width);
        QFETCH(QString, shown);
        const QFontMetrics fm(QApplication::font());
        QCOMPARE(ElidingLabel::fitted(QStringLiteral("1.2 GB · Dec 15, 2026 at 5:30 PM"), fm, width, Qt::ElideRight,
                                      {QStringLiteral("1.2 GB · Dec 15, 2026")}),
                 shown);
    }

    // A label of lines: broken at a space, inside a word wider than the line,
    // and, with its lines used up, cut in the middle of the rest. Every line
    // fits.
    void wrappedLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        // 0 sets no limit, as the row that runs to four lines shows.
        QTest::addColumn<int>("maxLines");
        // A QTextOption::WrapMode carried as an int, and cast back in wrappedLines().
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("cut");
        // The lines exactly, where a break at a space decides them.
        QTest::addColumn<QStringList>("lines");
        const QFontMetrics fm(QApplication::font());
        const int words = QTextOption::WrapAtWordBoundaryOrAnywhere;
        QTest::newRow("room for all") << "quarterly report.pdf" << fm.horizontalAdvance("quarterly report.pdf") << 0
                                      << words << 1 << false << QStringList{"quarterly report.pdf"};
        // "report" alone would still fit on the first line, but "report.pdf" is one word and moves
        // down whole. The space at the break belongs to neither line.
        QTest::newRow("broken at the space") << "quarterly report.pdf" << fm.horizontalAdvance("quarterly report") << 0
                                             << words << 2 << false << QStringList{"quarterly", "report.pdf"};
        // Where the break falls inside the word depends on the font, so the list of lines stays
        // empty and only their number, width and joined text are checked.
        QTest::newRow("a word wider than the line")
            << "holidayphotosfinalversion" << fm.horizontalAdvance("holidayphotos") << 0 << words << 2 << false
            << QStringList();
        QTest::newRow("as many lines as it needs") << "holidayphotosfinalversion" << fm.horizontalAdvance("holiday")
                                                   << 0 << words << 4 << false << QStringList();
        QTest::newRow("two lines at most") << "https://example.com/shared_documents/quarterly_reports/summary.pdf"
                                           << fm.horizontalAdvance("https://example.com/") << 2
                                           << int(QTextOption::WrapAnywhere) << 2 << true << QStringList();
    }
    void wrappedLines()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, maxLines);
        QFETCH(int, mode);
        QFETCH(int, count);
        QFETCH(bool, cut);
        QFETCH(QStringList, lines);
        const QFontMetrics fm(QApplication::font());
        const QString shown =
            WrappingLabel::fitted(text, QApplication::font(), width, maxLines, QTextOption::WrapMode(mode));
        const QStringList shownLines = shown.split(u'\n');
        QCOMPARE(shownLines.size(), count);
        for (const QString& line : shownLines)
            QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(line));
        // An empty list means that the row does not say where the lines break.
        if (!lines.isEmpty())
            QCOMPARE(shownLines, lines);
        if (cut) {
            // Only the last line may be altered. It reads as a head, an ellipsis and a tail;
            // section() with -1 takes what follows the last ellipsis, and the text has to end with
            // just that.
            QVERIFY(text.startsWith(shownLines.first()));
            QVERIFY(shownLines.last().contains(QChar(0x2026)));
            QVERIFY(text.endsWith(shownLines.last().section(QChar(0x2026), -1)));
        } else if (!text.contains(u' ')) {
            // Joined lines give back the text only where no space was dropped at a break:
            // "quarterly" and "report.pdf" would join without theirs, so texts with a space are
            // left out.
            QCOMPARE(shownLines.join(QString()), text);
        }
    }

    // What is selected is copied as the text is written, without the breaks
    // the label put in.
    void selectionCopiedAsWritten()
    {
        const QString name = QStringLiteral("holidayphotosfinal and more.jpg");
        WrappingLabel label(name, 0, QTextOption::WrapAtWordBoundaryOrAnywhere);
        label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The first word is wider than this, so the label has to break inside it as well as at a
        // space.
        label.resize(QFontMetrics(label.font()).horizontalAdvance("holidayphotos"), 100);
        label.show();
        QVERIFY(TestSupport::windowExposed(&label));
        QVERIFY2(label.text().count(u'\n') >= 2, qPrintable(label.text()));
        QVERIFY(!label.isCut());
        // The length counts the label's own text, with the breaks put in, and so is longer than
        // the name.
        label.setSelection(0, int(label.text().size()));
        QCOMPARE(label.selectedFullText(), name);
        // From inside the first line to two letters into the second, a word
        // broken between them.
        const int lineEnd = int(label.text().indexOf(u'\n'));
        // Counted in shown characters: the rest of the first line, the break, two letters. With
        // the line ending at 13 that is 11 + 1 + 2 = 14 selected, and 13 copied, "lidayphotosfi",
        // as the break is not part of the name.
        label.setSelection(2, lineEnd - 2 + 1 + 2);
        QCOMPARE(label.selectedFullText(), name.mid(2, lineEnd - 2 + 2));
    }
};

// Creates the QApplication before any test runs; the data functions need it too, as they read its
// font.
QTEST_MAIN(tst_TextFit)
#include "tst_textfit.moc"
