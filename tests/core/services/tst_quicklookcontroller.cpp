// The preview panel's data source: the list, the start position and toggling.
#include "core/model/Fmt.h"
#include "core/services/QuickLookController.h"
#include "platform/quicklook/PreviewPanel.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

// Drives QuickLookController against the real shared PreviewPanel and compares what the controller
// holds with what the panel shows. The file items are built once on disk and reused, while the
// panel outlives each test, so it has to be closed between tests. Tests that use a local
// controller also detach it from the panel before it goes out of scope.
class tst_QuickLookController : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QList<FileItem> m_items;

    // Writes the file before reading it back, because the result of fromDisk is dereferenced
    // unchecked.
    FileItem make(const QString& name, const QByteArray& contents)
    {
        return *FileItem::fromDisk(TestSupport::writeFile(m_dir.filePath(name), contents));
    }
    PreviewPanel* panel() const { return PreviewPanel::shared(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_items = {make("a.txt", "alpha"), make("b.txt", "beta"), make("c.md", "# gamma"),
                   make("d.bin", QByteArray(2500, 'x'))};
    }

    // Runs after every test and every data row. toggle() depends on it, since its first call must
    // find the panel closed. The existence check comes first so that panel() is asked only for a
    // panel already there.
    void cleanup()
    {
        if (PreviewPanel::sharedPreviewPanelExists())
            panel()->orderOut();
    }

    void startPosition_data()
    {
        QTest::addColumn<QList<FileItem>>("items");
        QTest::addColumn<std::optional<FileItem>>("start");
        QTest::addColumn<int>("index");
        QTest::newRow("no start") << m_items << std::optional<FileItem>() << 0;
        QTest::newRow("start in list") << m_items << std::optional<FileItem>(m_items[2]) << 2;
        // The list holds only a.txt and b.txt, so d.bin is not found and the position falls back
        // to 0.
        QTest::newRow("start not in list") << m_items.mid(0, 2) << std::optional<FileItem>(m_items[3]) << 0;
        // b.txt stands at 1 and 3; the first match wins.
        QTest::newRow("start listed twice") << QList<FileItem>{m_items[0], m_items[1], m_items[3], m_items[1]}
                                            << std::optional<FileItem>(m_items[1]) << 1;
    }
    void startPosition()
    {
        QFETCH(QList<FileItem>, items);
        QFETCH(std::optional<FileItem>, start);
        QFETCH(int, index);
        QuickLookController c;
        c.show(items, start);
        QCOMPARE(c.index(), index);
        QCOMPARE(c.urls().size(), items.size());
        QCOMPARE(c.urls().first(), items.first().url());
        QVERIFY(panel()->isVisible());
        QCOMPARE(panel()->dataSource(), &c);
        QCOMPARE(panel()->currentPreviewItemIndex(), index);
        QCOMPARE(panel()->window()->windowTitle(), items.at(index).name);
        // The panel still points at c, which is destroyed on return.
        panel()->setDataSource(nullptr);
    }

    void showWhileOpenReplacesTheList()
    {
        auto& c = QuickLookController::shared();
        c.show(m_items, m_items[1]);
        QVERIFY(panel()->isVisible());
        // The new list is c.md and d.bin, so d.bin, at 3 in m_items, is expected at 1.
        c.show(m_items.mid(2), m_items[3]);
        QVERIFY(panel()->isVisible());
        QCOMPARE(c.urls(), (QList<QUrl>{m_items[2].url(), m_items[3].url()}));
        QCOMPARE(panel()->currentPreviewItemIndex(), 1);
        QCOMPARE(panel()->numberOfPreviewItems(), 2);
    }

    void toggle()
    {
        auto& c = QuickLookController::shared();
        c.toggle(m_items, m_items[1]);
        QVERIFY(panel()->isVisible());
        QCOMPARE(panel()->currentPreviewItemIndex(), 1);
        // An empty list neither closes nor opens the panel.
        c.toggle({}, std::nullopt);
        QVERIFY(panel()->isVisible());
        c.toggle(m_items, std::nullopt);
        QVERIFY(!panel()->isVisible());
        // Closing keeps the list.
        QCOMPARE(c.urls().size(), m_items.size());
        c.toggle({}, std::nullopt);
        QVERIFY(!panel()->isVisible());
        // After closing, the panel opens again with the new list.
        c.toggle(m_items.mid(3), std::nullopt);
        QVERIFY(panel()->isVisible());
        QCOMPARE(c.urls(), QList<QUrl>{m_items[3].url()});
        QCOMPARE(panel()->currentPreviewItemIndex(), 0);
    }

    void dataSource()
    {
        QuickLookController c;
        c.show(m_items, std::nullopt);
        QCOMPARE(c.numberOfPreviewItems(nullptr), 4);
        // Four items make 0 to 3 valid; -1 and 4 are the nearest positions outside and give no
        // item.
        QVERIFY(!c.previewItemAt(nullptr, -1));
        QVERIFY(!c.previewItemAt(nullptr, 4));
        const auto item = c.previewItemAt(nullptr, 3);
        QVERIFY(item);
        QCOMPARE(item->url, m_items[3].url());
        QCOMPARE(item->title, QStringLiteral("d.bin"));
        QCOMPARE(item->kind, m_items[3].kindDescription());
        QCOMPARE(item->sizeText, Fmt::bytes(2500));

        // A file gone since it was listed still has a name, and no size.
        const FileItem gone = make("gone.txt", "soon gone");
        c.show({gone}, std::nullopt);
        // Removed only after show(), so the placeholder size below proves that the size is looked
        // up when the item is requested.
        QVERIFY(QFile::remove(gone.path));
        const auto goneItem = c.previewItemAt(nullptr, 0);
        QVERIFY(goneItem);
        QCOMPARE(goneItem->title, QStringLiteral("gone.txt"));
        QCOMPARE(goneItem->sizeText, Fmt::placeholder);
        panel()->setDataSource(nullptr);
    }
};

// The panel is a widget, so this needs the full application object, not the guiless one.
QTEST_MAIN(tst_QuickLookController)
#include "tst_quicklookcontroller.moc"
