#include "features/duplicates/DuplicateFinder.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Kind = DuplicateGroup::Kind;
using KeepRule = DuplicateFinder::KeepRule;

namespace {

QDateTime day(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }

FileItem file(const QString& path, qint64 size, std::optional<QDateTime> modified = {},
              std::optional<QDateTime> added = {})
{
    FileItem f = FileItem::fromPath(path);
    f.size = size;
    f.modified = modified;
    f.dateAdded = added;
    return f;
}

DuplicateGroup group(Kind kind, const QList<FileItem>& items)
{
    return DuplicateFinder::makeGroups({items}, kind).first();
}

QStringList pathsOf(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& f : items)
        out << f.path;
    return out;
}

// A photo the test draws: a few shapes from a seed, so that different seeds
// give unrelated pictures.
QImage drawnPhoto(int seed, QSize size = QSize(400, 300))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((seed * 47) % 360, 120, 200));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 6; ++i) {
        const int h = (seed * 131 + i * 71) % 360;
        p.setBrush(QColor::fromHsv(h, 200, 60 + (i * 37 + seed * 13) % 190));
        p.setPen(Qt::NoPen);
        const int x = (seed * 53 + i * 97) % size.width();
        const int y = (seed * 29 + i * 61) % size.height();
        p.drawEllipse(QPoint(x, y), 40 + (i * 17 + seed) % 90, 30 + (i * 23 + seed) % 70);
    }
    return img;
}

} // namespace

struct DuplicateFinderTestAccess {
    static void setGroups(DuplicateFinder& f, QList<DuplicateGroup> exact, QList<DuplicateGroup> similar)
    {
        f.setExactGroups(std::move(exact));
        f.setSimilarGroups(std::move(similar));
    }
};

class tst_DuplicateFinder : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;

private slots:
    void init() { m_defaults = std::make_unique<TestSupport::PrivateDefaults>(); }
    void cleanup() { m_defaults.reset(); }

    void settingsAtCreation_data()
    {
        QTest::addColumn<QVariant>("includeSimilar"); // invalid: absent
        QTest::addColumn<QVariant>("threshold");
        QTest::addColumn<bool>("expectedInclude");
        QTest::addColumn<double>("expectedThreshold");

        QTest::newRow("nothing stored") << QVariant() << QVariant() << true << 0.18;
        QTest::newRow("include off") << QVariant(false) << QVariant() << false << 0.18;
        QTest::newRow("include as text") << QVariant("no") << QVariant() << true << 0.18;
        QTest::newRow("threshold in range") << QVariant() << QVariant(0.3) << true << 0.3;
        QTest::newRow("threshold too small") << QVariant() << QVariant(0.01) << true << 0.05;
        QTest::newRow("threshold too large") << QVariant() << QVariant(0.9) << true << 0.5;
        QTest::newRow("threshold integer") << QVariant() << QVariant(qint64(1)) << true << 0.5;
        QTest::newRow("threshold zero") << QVariant() << QVariant(0.0) << true << 0.18;
        QTest::newRow("threshold negative") << QVariant() << QVariant(-1.0) << true << 0.18;
        QTest::newRow("threshold as text") << QVariant() << QVariant("0.3") << true << 0.18;
    }
    void settingsAtCreation()
    {
        QFETCH(QVariant, includeSimilar);
        QFETCH(QVariant, threshold);
        QFETCH(bool, expectedInclude);
        QFETCH(double, expectedThreshold);
        m_defaults->setValue(DuplicateFinder::includeSimilarKey, includeSimilar);
        m_defaults->setValue(DuplicateFinder::similarThresholdKey, threshold);
        DuplicateFinder finder(*m_defaults);
        QCOMPARE(finder.includeSimilar(), expectedInclude);
        QCOMPARE(finder.similarThreshold(), expectedThreshold);
        QVERIFY(finder.exactGroups().isEmpty() && finder.similarGroups().isEmpty() && !finder.isScanning());
    }

    void settingsWrittenOnEverySet()
    {
        DuplicateFinder finder(*m_defaults);
        QSignalSpy includeSpy(&finder, &DuplicateFinder::includeSimilarChanged);
        finder.setIncludeSimilar(true); // the current value
        QCOMPARE(includeSpy.count(), 0);
        QCOMPARE(m_defaults->boolValue(DuplicateFinder::includeSimilarKey), std::optional<bool>(true));

        // A value set later is stored and used unchanged; the limits apply at the next creation.
        finder.setSimilarThreshold(0.9);
        QCOMPARE(finder.similarThreshold(), 0.9);
        QCOMPARE(m_defaults->doubleValue(DuplicateFinder::similarThresholdKey), std::optional<double>(0.9));
        QCOMPARE(DuplicateFinder(*m_defaults).similarThreshold(), 0.5);
    }

    // Group order: by reclaimable bytes, largest first, stable; files newest
    // first; the identifier is the kind and the smallest path.
    void makeGroupsOrders()
    {
        const qint64 mb = 1000 * 1000;
        const QList<QList<FileItem>> raw{
            {file("/b/2", 15 * mb, {}, day("2024-01-01T00:00:00")),
             file("/a/1", 15 * mb, {}, day("2024-02-01T00:00:00"))},
            {file("/c/1", 10 * mb), file("/c/2", 10 * mb), file("/c/0", 10 * mb)},
            {file("/d/1", 1), file("/d/2", 1)},
            {file("/e/1", 1), file("/e/2", 1)},
        };
        const QList<DuplicateGroup> groups = DuplicateFinder::makeGroups(raw, Kind::exact);
        QCOMPARE(groups.size(), 4);
        QCOMPARE(groups[0].id, QStringLiteral("exact:/c/0"));
        QCOMPARE(groups[1].id, QStringLiteral("exact:/a/1"));
        QCOMPARE(pathsOf(groups[1].items), (QStringList{"/a/1", "/b/2"}));
        QCOMPARE(groups[2].id, QStringLiteral("exact:/d/1"));
        QCOMPARE(groups[3].id, QStringLiteral("exact:/e/1"));
        QCOMPARE(DuplicateFinder::makeGroups({{file("/x", 1), file("/y", 1)}}, Kind::similar).first().id,
                 QStringLiteral("similar:/x"));
    }

    void keeper_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QList<FileItem>>("items");
        QTest::addColumn<QString>("kept");

        const QList<FileItem> dated{file("/1", 1, day("2024-01-01T00:00:00")),
                                    file("/2", 1, day("2024-03-01T00:00:00")),
                                    file("/3", 1, day("2024-03-01T00:00:00"))};
        QTest::newRow("newest keeps the first of equal dates") << int(KeepRule::newest) << dated << "/2";
        QTest::newRow("oldest") << int(KeepRule::oldest) << dated << "/1";
        // The keep date prefers the modification date; the group's order the date added.
        const QList<FileItem> mixed{file("/A", 1, day("2020-01-01T00:00:00"), day("2024-06-01T00:00:00")),
                                    file("/B", 1, day("2024-05-01T00:00:00"), day("2023-01-01T00:00:00"))};
        QTest::newRow("newest by modification") << int(KeepRule::newest) << mixed << "/B";
        const QList<FileItem> undated{file("/u", 1), file("/d", 1, day("2024-01-01T00:00:00"))};
        QTest::newRow("no dates never newest") << int(KeepRule::newest) << undated << "/d";
        QTest::newRow("no dates oldest") << int(KeepRule::oldest) << undated << "/u";
        FileItem lower = file("/x/3", 7);
        lower.name = "beta";
        FileItem upper = file("/x/3", 7);
        upper.name = "Zeta";
        FileItem second = file("/x/2", 7);
        second.name = "alpha";
        QTest::newRow("largest, later name loses")
            << int(KeepRule::largest) << QList<FileItem>{file("/x/1", 5), second, lower} << "/x/2";
        QTest::newRow("largest, upper case first")
            << int(KeepRule::largest) << QList<FileItem>{file("/x/1", 5), second, upper} << "/x/3";
    }
    void keeper()
    {
        QFETCH(int, rule);
        QFETCH(QList<FileItem>, items);
        QFETCH(QString, kept);
        DuplicateGroup g{QStringLiteral("exact:x"), Kind::exact, items};
        QCOMPARE(DuplicateFinder::keeper(g, KeepRule(rule))->path, kept);
        QCOMPARE(DuplicateFinder::keeper(DuplicateGroup{}, KeepRule(rule)), std::nullopt);
        QCOMPARE(DuplicateFinder::keepRuleFromRawValue(DuplicateFinder::rawValue(KeepRule(rule))), KeepRule(rule));
    }

    // Auto-select across kinds, the derived lists, and the copy that always stays.
    void autoSelectAndSelectionCounts()
    {
        DuplicateFinder finder(*m_defaults);
        const FileItem p = file("/p.jpg", 10, day("2024-02-01T00:00:00"));
        const FileItem pCopy = file("/p-copy.jpg", 10, day("2024-01-01T00:00:00"));
        const FileItem q = file("/q.jpg", 12, day("2024-03-01T00:00:00"));
        // P is kept in its exact group but not in the look-alike group with Q.
        DuplicateFinderTestAccess::setGroups(finder, {group(Kind::exact, {p, pCopy})}, {group(Kind::similar, {q, p})});

        finder.autoSelect(KeepRule::newest, {Kind::exact, Kind::similar});
        QCOMPARE(finder.selection(), QSet<QString>{pCopy.path});
        QCOMPARE(finder.fullySelectedGroups(), 0);

        finder.autoSelect(KeepRule::newest, {Kind::similar});
        QCOMPARE(finder.selection(), QSet<QString>{p.path});
        // Shared by both kinds, listed once at its exact place.
        QCOMPARE(pathsOf(finder.selectedItems()), QStringList{p.path});

        finder.autoSelect(KeepRule::newest, {});
        QVERIFY(finder.selection().isEmpty());

        // Everything ticked: one copy of each group always stays.
        finder.setSelection({p.path, pCopy.path, q.path, QStringLiteral("/gone")});
        QCOMPARE(finder.fullySelectedGroups(), 2);
        const QStringList moving = pathsOf(finder.itemsToTrash());
        QVERIFY(!moving.contains(p.path) || !moving.contains(pCopy.path));
        QVERIFY(!moving.contains(q.path) || !moving.contains(p.path));
        QVERIFY(!moving.contains(QStringLiteral("/gone")));
        QCOMPARE(moving.size(), 2); // P stays: a copy in both of its groups
    }

    // A scan of real files: exact groups, what it records, and the move to the
    // Trash that checks each file again and never takes every copy.
    void scanAndTrash()
    {
        QTemporaryDir dir;
        auto make = [&](const QString& name, const QByteArray& bytes) {
            return *FileItem::fromDisk(TestSupport::writeFile(dir.filePath(name), bytes));
        };
        const QByteArray a(70'000, 'a');
        const QByteArray b(5'000, 'b');
        QList<FileItem> items{make("a1", a), make("a2", a), make("a3", a),
                              make("b1", b), make("b2", b), make("alone", "x")};
        m_defaults->setBool(DuplicateFinder::includeSimilarKey, false);
        DuplicateFinder finder(*m_defaults);
        QSignalSpy scanning(&finder, &DuplicateFinder::isScanningChanged);
        QCoro::waitFor(finder.scan(items));
        QCOMPARE(scanning.count(), 2);
        QVERIFY(!finder.isScanning() && !finder.wasCancelled() && finder.lastScan().has_value());
        QCOMPARE(finder.scannedCount(), 6);
        QCOMPARE(finder.exactGroups().size(), 2);
        QCOMPARE(finder.exactGroups()[0].items.size(), 3); // 140,000 reclaimable before 5,000
        QCOMPARE(finder.totalReclaimable(), qint64(2 * 70'000 + 5'000));
        QVERIFY(!finder.progress());

        // a2 changes after the scan: it is not moved. b1 and b2 are both
        // ticked: one of them stays.
        const QString a2 = dir.filePath("a2");
        const QString a3 = dir.filePath("a3");
        TestSupport::writeFile(a2, QByteArray(70'000, 'z'));
        TestSupport::setTimes(a2, 1'000'000);
        finder.setSelection({a2, a3, dir.filePath("b1"), dir.filePath("b2")});
        QCOMPARE(finder.itemsToTrash().size(), 3);
        const DuplicateFinder::TrashOutcome outcome = QCoro::waitFor(finder.trashSelected(nullptr));
        QCOMPARE(outcome.trashed, 2);
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(outcome.bytes, qint64(70'000 + 5'000));
        QVERIFY(QFile::exists(a2) && !QFile::exists(a3));
        QCOMPARE(int(QFile::exists(dir.filePath("b1"))) + int(QFile::exists(dir.filePath("b2"))), 1);
        // The exact group keeps a1 and the unmoved a2; the other group is gone.
        QCOMPARE(finder.exactGroups().size(), 1);
        QCOMPARE(finder.exactGroups()[0].items.size(), 2);
        QCOMPARE(finder.selection(), QSet<QString>{a2});
    }

    // Cancel stops a running stage; a newer scan alone closes the scan.
    void cancelAndSupersede()
    {
        QTemporaryDir dir;
        QList<FileItem> items;
        const QByteArray big(8 << 20, 'q');
        for (int i = 0; i < 6; ++i)
            items << *FileItem::fromDisk(TestSupport::writeFile(dir.filePath(QString::number(i)), big));
        m_defaults->setBool(DuplicateFinder::includeSimilarKey, false);
        DuplicateFinder finder(*m_defaults);

        auto first = finder.scan(items);
        QVERIFY(finder.isScanning());
        finder.cancel();
        QCoro::waitFor(std::move(first));
        QVERIFY(!finder.isScanning() && finder.wasCancelled() && !finder.lastScan());

        // The first scan is superseded: its end leaves the second running.
        auto older = finder.scan(items);
        auto newer = finder.scan(items.mid(0, 2));
        QCoro::waitFor(std::move(older));
        QVERIFY(finder.isScanning());
        QTRY_COMPARE_WITH_TIMEOUT(finder.scannedCount(), 2, TestSupport::kDeadlineMs);
        QCoro::waitFor(std::move(newer));
        QVERIFY(!finder.isScanning() && !finder.wasCancelled());
        QCOMPARE(finder.exactGroups().size(), 1);
        QCOMPARE(finder.exactGroups()[0].items.size(), 2);
    }

    // Cancel once the files are being read stops the reading: four copies
    // of 1 TiB (holes: no disk used) would take far longer than the wait
    // below to read, so a scan that ran on would be caught there.
    void cancelWhileHashing()
    {
        QTemporaryDir dir;
        QList<FileItem> items;
        for (int i = 0; i < 4; ++i) {
            QFile f(dir.filePath(QString("big%1").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(qint64(1) << 40));
            f.close();
            items << *FileItem::fromDisk(f.fileName());
        }
        m_defaults->setBool(DuplicateFinder::includeSimilarKey, false);
        DuplicateFinder finder(*m_defaults);

        auto scan = finder.scan(items);
        QTRY_VERIFY_WITH_TIMEOUT(finder.progress()
                                     && finder.progress()->phase == DuplicateScanner::Progress::Phase::hashing,
                                 TestSupport::kDeadlineMs);
        finder.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!finder.isScanning(), TestSupport::kDeadlineMs);
        QCoro::waitFor(std::move(scan));
        QVERIFY(!finder.isScanning() && finder.wasCancelled() && !finder.lastScan());
        QVERIFY(finder.exactGroups().isEmpty());
    }

    // Look-alike photos with the decoder replaced by an in-process one (the
    // pictures are the test's own): candidates, skipped photos, the threshold
    // regrouping and a move to the Trash while a regrouping is pending.
    void similarPhotosAndRegrouping()
    {
        QTemporaryDir dir;
        auto photo = [&](const QString& name, const QImage& img, const char* added) {
            const QString path = dir.filePath(name);
            img.save(path, "PNG");
            FileItem f = *FileItem::fromDisk(path);
            f.categories = FileCategorySet{FileCategory::images};
            f.dateAdded = day(added);
            return f;
        };
        const QImage base = drawnPhoto(1);
        QImage edited = base.copy();
        QPainter(&edited).fillRect(QRect(0, 0, 12, 12), Qt::white); // a light edit
        QList<FileItem> items{photo("new.png", base, "2024-05-01T00:00:00"),
                              photo("edit.png", edited, "2024-04-01T00:00:00"),
                              photo("other.png", drawnPhoto(7), "2024-03-01T00:00:00")};
        FileItem heic = *FileItem::fromDisk(TestSupport::writeFile(dir.filePath("x.heic"), "not a picture"));
        heic.categories = FileCategorySet{FileCategory::images};
        items << heic;

        DuplicateFinder finder(*m_defaults);
        finder.setPhotoDecoder([](QString path, int side) -> QCoro::Task<DuplicateFinder::DecodedPhoto> {
            QImage img(path);
            co_return {img.isNull() ? img : img.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)};
        });
        QCoro::waitFor(finder.scan(items));
        QCOMPARE(finder.skippedPhotos(), 1);
        QCOMPARE(finder.similarGroups().size(), 1);
        QCOMPARE(pathsOf(finder.similarGroups()[0].items), (QStringList{items[0].path, items[1].path}));

        // Three changes regroup once, with the last value: at 0.5 the
        // unrelated picture still stays alone.
        QSignalSpy regrouped(&finder, &DuplicateFinder::similarGroupsChanged);
        finder.setSimilarThreshold(0.06);
        finder.setSimilarThreshold(0.3);
        finder.setSimilarThreshold(1e-4);
        QTRY_COMPARE_WITH_TIMEOUT(regrouped.count(), 1, TestSupport::kDeadlineMs);
        QVERIFY(finder.similarGroups().isEmpty());

        // A regrouping pending when the edited photo goes to the Trash never
        // brings it back.
        finder.setSimilarThreshold(0.5);
        QTRY_COMPARE_WITH_TIMEOUT(finder.similarGroups().size(), 1, TestSupport::kDeadlineMs);
        finder.setSelection({items[1].path});
        // The move tells of the selection once, and so does the end of the
        // regrouping (before the move ends or after it).
        QSignalSpy selectionChanges(&finder, &DuplicateFinder::selectionChanged);
        finder.setSimilarThreshold(0.49);
        QCOMPARE(QCoro::waitFor(finder.trashSelected(nullptr)).trashed, 1);
        QVERIFY(finder.similarGroups().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(selectionChanges.size() >= 2, TestSupport::kDeadlineMs);
        QVERIFY(finder.similarGroups().isEmpty());
    }

    // A photo that crashes its decoding helper or makes it hang costs that
    // photo alone: the worker's helper is started again and the photos after
    // it get their prints. The stand-in helper serves each request through
    // the real one-file helper, except for the photos named to misbehave: a
    // hung one never answers. The three newest photos hang, one for each
    // worker, so every worker reads its next photos with a helper started
    // after its own was given up on; the crash comes next. The time a photo
    // may take is far above what a good one needs on a busy machine, and
    // nothing but the hung photos ever reaches it.
    void aBadPhotoCostsOnlyItself()
    {
        QTemporaryDir dir;
        const QString helper =
            TestSupport::writeFile(dir.filePath("serving-helper"),
                                   "#!/bin/sh\n"
                                   "while header=$(head -c 24 | od -An -tu4 -w24) && [ -n \"$header\" ]; do\n"
                                   "  set -- $header\n" // magic, magic, mode, width, height, path bytes
                                   "  path=$(head -c \"$6\")\n"
                                   "  case \"${path##*/}\" in\n"
                                   "    crash*) kill -SEGV $$ ;;\n"
                                   "    hang*) exec sleep 100000 ;;\n"
                                   "  esac\n"
                                   "  '"
                                       + QFile::encodeName(qEnvironmentVariable("SELVANE_DECODER"))
                                       + "' -- image \"$path\" \"$4x$5\" 0 </dev/null\n"
                                         "done\n");
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto photo = [&](const QString& name, const QImage& img, int daysOld) {
            const QString path = dir.filePath(name);
            img.save(path, "PNG");
            FileItem f = *FileItem::fromDisk(path);
            f.categories = FileCategorySet{FileCategory::images};
            f.dateAdded = day("2024-06-01T00:00:00").addDays(-daysOld);
            return f;
        };
        auto edited = [](QImage img) {
            QPainter(&img).fillRect(QRect(0, 0, 12, 12), Qt::white);
            return img;
        };
        // The newest first: the misbehaving photos are the first read.
        QList<FileItem> items;
        for (int i = 0; i < DuplicateFinder::printingWidth; ++i)
            items << photo(QStringLiteral("hang %1.png").arg(i), drawnPhoto(31 + 2 * i), i);
        items << photo("crash.png", drawnPhoto(3), 10);
        const qsizetype bad = items.size();
        items << photo("a.png", drawnPhoto(1), 11) << photo("a edited.png", edited(drawnPhoto(1)), 12)
              << photo("b.png", drawnPhoto(7), 13) << photo("b edited.png", edited(drawnPhoto(7)), 14);
        for (int i = 0; i < 6; ++i)
            items << photo(QStringLiteral("other %1.png").arg(i), drawnPhoto(11 + 2 * i), 15 + i);

        DuplicateFinder finder(*m_defaults);
        ServingDecoder::Limits limits;
        limits.time = std::chrono::seconds(20);
        finder.setPrintHelper(helper, limits);
        QCoro::waitFor(finder.scan(items));
        QCOMPARE(finder.skippedPhotos(), int(bad));
        QStringList grouped;
        for (const DuplicateGroup& g : finder.similarGroups())
            grouped << pathsOf(g.items).join(u'|');
        QVERIFY(grouped.contains(items[bad].path + u'|' + items[bad + 1].path));
        QVERIFY(grouped.contains(items[bad + 2].path + u'|' + items[bad + 3].path));
    }

    void toggleSelectsAndUnselects()
    {
        DuplicateFinder finder(*m_defaults);
        QSignalSpy spy(&finder, &DuplicateFinder::selectionChanged);
        const FileItem item = FileItem::fromPath(QStringLiteral("/photos/a.jpg"));
        finder.toggle(item);
        QCOMPARE(finder.selection(), QSet<QString>{item.path});
        finder.toggle(item);
        QVERIFY(finder.selection().isEmpty());
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_MAIN(tst_DuplicateFinder)
#include "tst_duplicatefinder.moc"
