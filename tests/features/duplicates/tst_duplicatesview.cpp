// The Duplicates page and its group and file cards, over a finder of the
// test's own and files in a temporary folder.
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicateGroupView.h"
#include "features/duplicates/DuplicateItemCard.h"
#include "features/duplicates/DuplicatesFeature.h"
#include "features/duplicates/DuplicatesView.h"
#include "support/Contrast.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "support/WindowFixture.h"
#include "ui/feature/PageWidth.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Theme.h"
#include "ui/theme/VisualStyle.h"
#include "ui/widgets/EmptyStateView.h"
#include "ui/widgets/ThumbnailView.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <memory>

class tst_DuplicatesView : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    std::unique_ptr<DuplicateFinder> m_finder;
    std::unique_ptr<QTemporaryDir> m_dir;

    PageContext context() { return PageContext{*m_store, *m_state, *m_search}; }

    // Files in the Downloads folder of the test's home.
    FileItem write(const QString& name, const QByteArray& bytes)
    {
        return *FileItem::fromDisk(TestSupport::writeFile(QDir::homePath() + "/Downloads/" + name, bytes));
    }
    void load()
    {
        m_store->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_store->revision() >= 1 && !m_store->isLoading(), TestSupport::kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->downloads().isEmpty(), TestSupport::kDeadlineMs);
    }

    void scan(DuplicatesView& view)
    {
        // The scan's task may wait its turn after startScan returns (a scan
        // the page began itself is superseded first) or end before it does:
        // wait until this scan has closed.
        const QDateTime before = QDateTime::currentDateTime();
        view.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(!m_finder->isScanning() && m_finder->lastScan() && *m_finder->lastScan() >= before,
                                 TestSupport::kDeadlineMs);
    }

private slots:
    void init()
    {
        makeWindow({.search = true});
        m_defaults->setBool(DuplicateFinder::includeSimilarKey, false);
        m_finder = std::make_unique<DuplicateFinder>(*m_defaults);
        m_dir = std::make_unique<QTemporaryDir>();
        QDir(QDir::homePath() + "/Downloads").removeRecursively();
        QDir().mkpath(QDir::homePath() + "/Downloads");
    }
    void cleanup()
    {
        m_finder.reset();
        dropWindow();
        m_dir.reset();
    }

    void scanSetTakesEachPathOnce()
    {
        write("a.txt", "1");
        write("b.txt", "2");
        load();
        // The Downloads files are also in their categories: each comes once.
        QStringList paths;
        for (const FileItem& f : DuplicatesFeature::scanItems(*m_store))
            paths << f.path;
        QCOMPARE(paths.removeDuplicates(), 0);
        QVERIFY(paths.contains(QDir::homePath() + "/Downloads/a.txt"));
        QVERIFY(paths.contains(QDir::homePath() + "/Downloads/b.txt"));
    }

    void firstShowing()
    {
        write("only.txt", "x");
        load();
        DuplicatesView view(context(), *m_finder);
        QCOMPARE(view.scanButton()->text(), QStringLiteral("Scan"));
        QVERIFY(view.subtitle().startsWith(QStringLiteral("Find identical files")));
        QVERIFY(view.toolsRow()->isHidden());
        QVERIFY(view.footer()->isHidden());
        QCOMPARE(view.content()->currentWidget(), view.noScanView());
        const qsizetype n = DuplicatesFeature::scanItems(*m_store).size();
        QCOMPARE(view.noScanView()->message(),
                 QStringLiteral("Click Scan to compare %1 file%2 by size and content. Hashing runs in the background.")
                     .arg(n)
                     .arg(n == 1 ? "" : "s"));
        QCOMPARE(view.progressText(), QStringLiteral("Preparing…"));
    }

    // A scan, the cards, a keep rule, a click, and the move to the Trash with
    // its toast.
    void scanSelectAndTrash()
    {
        const QByteArray big(3000, 'q');
        for (const char* n : {"a1.pdf", "a2.pdf", "a3.pdf"})
            write(n, big);
        write("u.txt", "z");
        load();
        DuplicatesView view(context(), *m_finder);
        scan(view);
        QCOMPARE(view.scanButton()->text(), QStringLiteral("Scan Again"));
        QVERIFY(view.subtitle().startsWith(QStringLiteral("1 duplicate group · ")));
        QVERIFY(view.subtitle().endsWith(QStringLiteral(" reclaimable")));
        QVERIFY(!view.toolsRow()->isHidden());
        const QList<DuplicateGroupView*> groups = view.listView()->findChildren<DuplicateGroupView*>();
        QCOMPARE(groups.size(), 1);
        QVERIFY(groups[0]->title().startsWith(QStringLiteral("3 copies · a")));
        QVERIFY(groups[0]->amount().endsWith(QStringLiteral(" reclaimable")));
        QCOMPARE(groups[0]->cards().size(), 3);

        // Keep newest on the Exact tab: two of three selected.
        m_finder->autoSelect(DuplicateFinder::KeepRule::newest, {view.tab()});
        QVERIFY(!view.footer()->isHidden());
        QVERIFY(view.footerSummary().startsWith(QStringLiteral("2 files selected · ")));
        QCOMPARE(view.trashTitle(), QStringLiteral("Move 2 files to the Trash?"));

        // Clicking the kept card selects it too: every copy ticked, one stays.
        DuplicateItemCard* kept = nullptr;
        for (DuplicateItemCard* c : groups[0]->cards())
            if (!c->isSelected())
                kept = c;
        QVERIFY(kept);
        QCOMPARE(kept->menuTitles().first(), QStringLiteral("Mark for Trash"));
        QTest::mouseClick(kept, Qt::LeftButton);
        QVERIFY(kept->isSelected());
        QCOMPARE(kept->menuTitles().first(), QStringLiteral("Keep This File"));
        QCOMPARE(m_finder->fullySelectedGroups(), 1);
        QVERIFY(!view.warningText().isEmpty());
        QCOMPARE(view.trashTitle(), QStringLiteral("Move 2 files to the Trash?"));

        // The question before the move: Escape and Enter (Cancel is the
        // default) leave every copy; only "Move to Trash" moves.
        const auto copiesLeft = [] {
            int left = 0;
            for (const char* n : {"a1.pdf", "a2.pdf", "a3.pdf"})
                left += QFile::exists(QDir::homePath() + "/Downloads/" + n) ? 1 : 0;
            return left;
        };
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            view.confirmTrash();
            QVERIFY(view.confirmation() && view.confirmation()->isVisible());
            QCOMPARE(view.confirmation()->text(), QStringLiteral("Move 2 files to the Trash?"));
            QTest::keyClick(view.confirmation(), key);
            QTRY_VERIFY(!view.confirmation()->isVisible());
            QCOMPARE(copiesLeft(), 3);
        }
        view.confirmTrash();
        QAbstractButton* move = nullptr;
        for (QAbstractButton* b : view.confirmation()->buttons())
            if (b->text() == QStringLiteral("Move to Trash"))
                move = b;
        QVERIFY(move);
        move->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_state->toast().has_value(), TestSupport::kDeadlineMs);
        QVERIFY(m_state->toast()->message.startsWith(QStringLiteral("Moved 2 files to Trash · ")));
        QCOMPARE(m_state->toast()->symbol, QStringLiteral("trash.fill"));
        QVERIFY(m_finder->exactGroups().isEmpty());
        // The first copy of the group stayed.
        QCOMPARE(copiesLeft(), 1);
        QCOMPARE(view.content()->currentWidget(), view.nothingFoundView());
        // Every duplicate gone: said in words, not weighed at nothing.
        QCOMPARE(view.subtitle(), QStringLiteral("No duplicates"));
        QCOMPARE(view.footerSummary(), QStringLiteral("No files selected"));
    }

    // The keys stay where the user left them: on Scan (on Cancel, in its
    // place, while the scan runs), and on the page when the footer they were
    // on goes. Never on a field after the page in the tab chain, as the
    // window's search field is, where typing would search and leave the page.
    void keysStayOnThePage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Scan clicked") << "click";
        QTest::newRow("Scan pressed with Space") << "space";
        QTest::newRow("the footer's files moved to the Trash") << "trash";
    }
    void keysStayOnThePage()
    {
        QFETCH(QString, how);
        for (const char* n : {"a1.pdf", "a2.pdf"})
            write(n, QByteArray(3000, 'q'));
        load();
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* view = new DuplicatesView(context(), *m_finder, &window);
        auto* field = new QLineEdit(&window);
        column->addWidget(view);
        column->addWidget(field);
        window.resize(900, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(TestSupport::windowActive(&window));
        QAbstractButton* scan = view->scanButton();
        const QDateTime before = QDateTime::currentDateTime();
        if (how == "space") {
            scan->setFocus(Qt::TabFocusReason);
            QTest::keyClick(scan, Qt::Key_Space);
        } else {
            QTest::mouseClick(scan, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_finder->isScanning() && m_finder->lastScan() && *m_finder->lastScan() >= before,
                                 TestSupport::kDeadlineMs);
        QCOMPARE(m_finder->exactGroups().size(), 1);
        if (how == "trash") {
            m_finder->autoSelect(DuplicateFinder::KeepRule::newest, {view->tab()});
            auto* move = view->footer()->findChild<QAbstractButton*>(QStringLiteral("moveToTrash"));
            QVERIFY(move && move->isVisible());
            move->setFocus(Qt::TabFocusReason);
            view->trash();
            QTRY_VERIFY_WITH_TIMEOUT(m_finder->exactGroups().isEmpty() && view->footer()->isHidden(),
                                     TestSupport::kDeadlineMs);
        }
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), scan);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        QVERIFY(field->text().isEmpty());
    }

    void lookAlikeTabTexts()
    {
        const QByteArray big(300, 'q');
        write("a.txt", big);
        write("b.txt", big);
        load();
        DuplicatesView view(context(), *m_finder);
        scan(view);
        view.setTab(DuplicateGroup::Kind::similar);
        QVERIFY(!view.thresholdSlider()->isHidden());
        QCOMPARE(view.content()->currentWidget(), view.nothingFoundView());
        QCOMPARE(view.nothingFoundView()->title(), QStringLiteral("No look-alike photos"));
        QCOMPARE(view.nothingFoundView()->message(), QStringLiteral("Turn on “Look-alike photos” and scan again."));
        view.similarCheck()->setChecked(true);
        QVERIFY(m_finder->includeSimilar());
        QCOMPARE(view.nothingFoundView()->message(), QStringLiteral("Nothing to clean up here."));
        QVERIFY(view.subtitle().contains(QStringLiteral(" · no look-alike sets")));
    }

    // Photos that get no print are said in the subtitle with why, from what
    // the scan knows: the decoder's answer, a file changed while read, a
    // picture of one shade. The decoder stands in by the file's name: "bad"
    // reads as no picture, "flat" as one grey, "moving" grows its file while
    // it is read; with none, the decoding helper is not installed.
    void skippedPhotosSayWhy_data()
    {
        QTest::addColumn<QStringList>("photos");
        QTest::addColumn<bool>("decoder");
        QTest::addColumn<QString>("said");
        QTest::newRow("no picture") << QStringList{"bad-1.png", "bad-2.png", "sea.png"} << true
                                    << "2 photos skipped (not readable as pictures)";
        QTest::newRow("two reasons") << QStringList{"bad-1.png", "flat.png", "sea.png"} << true
                                     << "2 photos skipped (1 not readable as a picture, 1 of one flat shade)";
        QTest::newRow("changed while read")
            << QStringList{"moving.png", "sea.png"} << true << "1 photo skipped (changed while being read)";
        QTest::newRow("no decoder") << QStringList{"sea.png", "harbour.png"} << false
                                    << "2 photos skipped (no picture decoder installed)";
    }
    void skippedPhotosSayWhy()
    {
        QFETCH(QStringList, photos);
        QFETCH(bool, decoder);
        QFETCH(QString, said);
        for (const QString& name : std::as_const(photos))
            write(name, "not decoded here: " + name.toUtf8()); // no two alike
        load();
        m_finder->setIncludeSimilar(true);
        if (decoder)
            m_finder->setPhotoDecoder([](QString path, int side) -> QCoro::Task<DuplicateFinder::DecodedPhoto> {
                const QString name = QFileInfo(path).fileName();
                if (name.startsWith(QLatin1String("bad")))
                    co_return {QImage(), DuplicateFinder::SkipReason::notAPicture};
                QImage picture(side, side, QImage::Format_RGB32);
                picture.fill(Qt::gray);
                if (name.startsWith(QLatin1String("moving"))) {
                    QFile file(path);
                    if (file.open(QIODevice::Append))
                        file.write("more");
                }
                if (!name.startsWith(QLatin1String("flat"))) {
                    QPainter painter(&picture);
                    painter.fillRect(QRect(0, 0, side / 2, side / 3), Qt::darkBlue);
                    painter.fillRect(QRect(side / 3, side / 2, side / 2, side / 3), Qt::yellow);
                }
                co_return {picture};
            });
        else
            m_finder->setPrintHelper(m_dir->filePath(QStringLiteral("no-such-helper")), {});
        DuplicatesView view(context(), *m_finder);
        scan(view);
        QVERIFY2(view.subtitle().endsWith(QStringLiteral(" · ") + said), qPrintable(view.subtitle()));
    }

    // The header's description keeps the page's width: a few lines, not a
    // thin column beside the controls, in a narrow window at a larger font
    // too; nothing in the header is cut.
    void headerDescriptionKeepsThePageWidth_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width"); // 0: the page column's least width
        QTest::newRow("least width") << 1.0 << 0;
        QTest::newRow("least width at 1.25x") << 1.25 << 0;
        QTest::newRow("a window of 730 at 1.25x") << 1.25 << 544;
        QTest::newRow("wide") << 1.0 << 1100;
    }
    void headerDescriptionKeepsThePageWidth()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        const QFont before = QApplication::font();
        auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        font.setPointSizeF(before.pointSizeF() * scale);
        QApplication::setFont(font);
        DuplicatesView view(context(), *m_finder);
        view.resize(width > 0 ? width : PageWidth::least(font), 600);
        view.show();
        QVERIFY(TestSupport::windowExposed(&view));
        QCoreApplication::processEvents();
        QLabel* description = nullptr;
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == view.subtitle())
                description = label;
        QVERIFY(description);
        const int lines = description->height() / description->fontMetrics().lineSpacing();
        QVERIFY2(lines <= 3, qPrintable(QStringLiteral("%1 lines").arg(lines)));
        const QStringList faults = TestSupport::layoutFaults(&view) + TestSupport::textFitFaults(&view);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // Each tab opens at its own place in its list: the Look-alike tab at its
    // top, not where the Exact tab was scrolled to, and back on the Exact
    // tab the list is where it was left, or as near as the list allows when
    // the window grew meanwhile, even when the list is made anew (results
    // arriving) before it is laid out.
    void eachTabKeepsItsOwnScrollPosition_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << QString();
        QTest::newRow("the window grew on the other tab") << "grow";
        QTest::newRow("the list made anew before its layout") << "rebuild";
    }
    void eachTabKeepsItsOwnScrollPosition()
    {
        QFETCH(QString, meanwhile);
        for (int i = 0; i < 14; ++i) {
            const QByteArray bytes = QByteArray::number(i).repeated(200);
            write(QStringLiteral("copy-%1-a.txt").arg(i), bytes);
            write(QStringLiteral("copy-%1-b.txt").arg(i), bytes);
        }
        // Two scenes, each with a lightly edited copy.
        for (int i = 0; i < 2; ++i) {
            QImage photo(200, 150, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(40 + 150 * i, 120, 200));
            QPainter painter(&photo);
            painter.setPen(Qt::NoPen);
            for (int k = 0; k < 5; ++k) {
                painter.setBrush(QColor::fromHsv((i * 131 + k * 71) % 360, 200, 60 + (k * 37) % 190));
                painter.drawEllipse(QPoint((i * 53 + k * 47) % 200, (i * 29 + k * 31) % 150), 30 + k * 7, 20 + k * 5);
            }
            painter.end();
            QVERIFY(photo.save(QDir::homePath() + QStringLiteral("/Downloads/scene-%1.png").arg(i)));
            QPainter(&photo).fillRect(QRect(0, 0, 6, 6), Qt::white); // a light edit
            QVERIFY(photo.save(QDir::homePath() + QStringLiteral("/Downloads/scene-%1-edit.png").arg(i)));
        }
        load();
        m_finder->setIncludeSimilar(true);
        m_finder->setPhotoDecoder([](QString path, int side) -> QCoro::Task<DuplicateFinder::DecodedPhoto> {
            QImage img(path);
            co_return {img.isNull() ? img : img.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)};
        });
        DuplicatesView view(context(), *m_finder);
        view.resize(900, 500);
        view.show();
        QVERIFY(TestSupport::windowExposed(&view));
        scan(view);
        QCOMPARE(m_finder->exactGroups().size(), 14);
        QCOMPARE(m_finder->similarGroups().size(), 2);
        const auto bar = [&view] {
            return qobject_cast<QScrollArea*>(view.listView()->parentWidget()->parentWidget())->verticalScrollBar();
        };
        QTRY_VERIFY(bar()->maximum() > 0);
        // At the bottom: the end of the page's own layout (the progress
        // block going away) may still grow the list's window after this.
        bar()->setValue(bar()->maximum());
        const int exactAt = bar()->value();
        QVERIFY(exactAt > 0);
        // The same groups at the same width are as tall again.
        const int listHeight = view.listView()->height();
        view.setTab(DuplicateGroup::Kind::similar);
        QCoreApplication::processEvents();
        QCOMPARE(bar()->value(), 0);
        if (meanwhile == "grow") {
            const int page = bar()->pageStep();
            view.resize(900, 700);
            QTRY_VERIFY(bar()->pageStep() > page);
        }
        view.setTab(DuplicateGroup::Kind::exact);
        if (meanwhile == "rebuild")
            emit m_finder->similarGroupsChanged();
        QTRY_COMPARE(view.listView()->height(), listHeight);
        QCOMPARE(bar()->value(), std::min(exactAt, bar()->maximum()));
        QVERIFY(bar()->value() > 0);
    }

    void cardShowsTheKeys_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("appearance");
        QTest::newRow("playful, light") << QStringLiteral("playful") << QStringLiteral("light");
        QTest::newRow("playful, dark") << QStringLiteral("playful") << QStringLiteral("dark");
        QTest::newRow("minimal, light") << QStringLiteral("minimal") << QStringLiteral("light");
        QTest::newRow("minimal, dark") << QStringLiteral("minimal") << QStringLiteral("dark");
    }
    // A file card reached with Tab shows that it has the keys whatever its
    // picture: round a picture of the accent's own colour, a ring that stands
    // out at 3:1 from what was there, all round.
    void cardShowsTheKeys()
    {
        QFETCH(QString, style);
        QFETCH(QString, appearance);
        Theme::shared().apply(appearance == QLatin1String("dark") ? ThemeStyle::dark : ThemeStyle::light);
        const auto light = qScopeGuard([] { Theme::shared().apply(ThemeStyle::light); });
        m_defaults->setString(VisualStyles::settingsKey, style);
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(DesignColors::accent(QApplication::palette()));
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        write("sky.png", png);
        write("sky copy.png", png);
        load();

        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* view = new DuplicatesView(context(), *m_finder, &window);
        column->addWidget(view);
        DesignTokensRoot::apply(&window, *m_defaults);
        window.resize(900, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(TestSupport::windowActive(&window));
        scan(*view);
        QCOMPARE(m_finder->exactGroups().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(window.findChildren<DuplicateItemCard*>().size() == 2, TestSupport::kDeadlineMs);
        // The pictures in, faded in whole.
        const auto pictured = [&window] {
            const QList<ThumbnailView*> thumbnails = window.findChildren<ThumbnailView*>();
            const QList<QVariantAnimation*> fades = window.findChildren<QVariantAnimation*>();
            return thumbnails.size() == 2
                && std::all_of(thumbnails.cbegin(), thumbnails.cend(),
                               [](const ThumbnailView* t) { return t->image().has_value(); })
                && std::none_of(fades.cbegin(), fades.cend(),
                                [](const QVariantAnimation* a) { return a->state() == QAbstractAnimation::Running; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(pictured(), TestSupport::kDeadlineMs);

        const auto focusedCard = [] { return qobject_cast<DuplicateItemCard*>(QApplication::focusWidget()); };
        for (int i = 0; i < 20 && !focusedCard(); ++i)
            QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QVERIFY(focusedCard());
        const QString path = focusedCard()->item().path;
        const int reach = 6;
        const QRect thumbnail = focusedCard()->findChild<ThumbnailView*>()->geometry();
        const QRect place = thumbnail.adjusted(-reach, -reach, reach, reach);
        const auto card = [&window, &path]() -> DuplicateItemCard* {
            for (DuplicateItemCard* c : window.findChildren<DuplicateItemCard*>())
                if (c->item().path == path)
                    return c;
            return nullptr;
        };
        // The same place without the keys, then with them again.
        QTest::keyClick(window.windowHandle(), Qt::Key_Backtab);
        QVERIFY(card() && !card()->hasFocus());
        const QImage before = TestSupport::shownPixels(card(), place);
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QVERIFY(card() && card()->hasFocus());
        const QImage after = TestSupport::shownPixels(card(), place);
        const double change =
            TestSupport::ringChange(before, after, QRect(QPoint(reach, reach), thumbnail.size()), reach);
        QVERIFY2(change >= 3.0, qPrintable(QString::number(change, 'f', 2)));
    }

    void cardTexts()
    {
        FileItem item = FileItem::fromPath(QDir::homePath() + QStringLiteral("/Downloads/a very long name.pdf"));
        item.size = 2048;
        DuplicateItemCard card(item, false, {}, {});
        QCOMPARE(card.folderText(), QStringLiteral("~/Downloads"));
        FileItem outside = FileItem::fromPath(QStringLiteral("/srv/data/x.pdf"));
        QCOMPARE(DuplicateItemCard(outside, true, {}, {}).folderText(), QStringLiteral("/srv/data"));
        // A folder whose name merely starts with the home's name is not in the home.
        const QString neighbour = QDir::homePath() + QStringLiteral("ice/Photos");
        QCOMPARE(DuplicateItemCard(FileItem::fromPath(neighbour + QStringLiteral("/x.jpg")), true, {}, {}).folderText(),
                 neighbour);
        QVERIFY(card.sizeAndDate().contains(QStringLiteral(" · ")));

        DuplicateGroup similar{QStringLiteral("similar:/a"), DuplicateGroup::Kind::similar, {item, outside}};
        DuplicateGroupView view(similar, *m_finder);
        QCOMPARE(view.title(), QStringLiteral("2 similar photos"));
        QVERIFY(view.amount().startsWith(QStringLiteral("up to ")));
    }
};

QTEST_MAIN(tst_DuplicatesView)
#include "tst_duplicatesview.moc"
