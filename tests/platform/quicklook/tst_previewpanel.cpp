// The preview window: what it shows for each kind of file, stepping with the
// arrow keys, turning PDF pages and closing with Space and Escape.
#include "platform/quicklook/PreviewPanel.h"
#include "platform/quicklook/PreviewPanelDataSource.h"
#include "platform/quicklook/PreviewWindow.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A source over a plain list that the tests fill and swap. The panel is given its address, so a
// ListSource must stay alive for as long as it is the panel's source.
class ListSource : public PreviewPanelDataSource {
public:
    QList<PreviewItem> items;
    int numberOfPreviewItems(PreviewPanel*) const override { return int(items.size()); }
    std::optional<PreviewItem> previewItemAt(PreviewPanel*, int index) const override
    {
        // Positions outside the list, -1 included, give nullopt and never reach items.at(), which
        // asserts on a bad index.
        if (index < 0 || index >= items.size())
            return std::nullopt;
        return items.at(index);
    }
};

// Kind and size are texts handed over as they are, not measured: the default "1 kB" goes with
// files of other lengths too.
PreviewItem item(const QString& path, const QString& kind = "Document", const QString& size = "1 kB")
{
    return PreviewItem{QUrl::fromLocalFile(path), QFileInfo(path).fileName(), kind, size};
}

} // namespace

// The slots share one panel and run in the order they are declared. initTestCase makes the files
// and the five items, and later slots rely on their positions, 0 for photo.png up to 4 for
// broken.png.
class tst_PreviewPanel : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    ListSource m_source;
    PreviewPanel* m_panel = nullptr;
    // Null if the panel's window is of another class, since qobject_cast checks the real type.
    PreviewWindow* window() const { return qobject_cast<PreviewWindow*>(m_panel->window()); }

    void key(Qt::Key k) { QTest::keyClick(m_panel->window(), k); }
    // A label that is not there reads as empty text, so the comparison fails with a message and
    // does not crash on a null pointer.
    QString label(const char* name) const
    {
        auto* l = m_panel->window()->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QVERIFY(img.save(m_dir.filePath("photo.png")));
        {
            // The painter is declared after the writer, so it is destroyed first and ends its
            // painting while the writer still exists. Leaving the block finishes the PDF before a
            // test opens it.
            QPdfWriter writer(m_dir.filePath("two pages.pdf"));
            QPainter p(&writer);
            p.fillRect(QRect(0, 0, 100, 100), Qt::black);
            writer.newPage();
            p.fillRect(QRect(0, 0, 100, 100), Qt::black);
        }
        TestSupport::writeFile(m_dir.filePath("main.cpp"), "int main() { return 0; }\n");
        // The length is given because the first byte is zero: without it QByteArray would stop
        // there and the file would be empty.
        TestSupport::writeFile(m_dir.filePath("blob.bin"), QByteArray("\x00\x01\x02\xff", 4));
        // The eight bytes of a PNG signature followed by "nope", 12 bytes in all: name and start
        // promise a picture, but there is none to decode.
        TestSupport::writeFile(m_dir.filePath("broken.png"), QByteArray("\x89PNG\r\n\x1a\nnope", 12));

        m_source.items = {item(m_dir.filePath("photo.png"), "PNG image"), item(m_dir.filePath("two pages.pdf")),
                          item(m_dir.filePath("main.cpp")), item(m_dir.filePath("blob.bin"), "BIN File", "4 bytes"),
                          item(m_dir.filePath("broken.png"), "PNG image", "12 bytes")};
        m_panel = PreviewPanel::shared();
        QVERIFY(m_panel);
        QVERIFY(PreviewPanel::sharedPreviewPanelExists());
        QCOMPARE(PreviewPanel::shared(), m_panel);
        m_panel->setDataSource(&m_source);
        m_panel->reloadData();
    }

    void eachKindOfFileShowsItsContents()
    {
        m_panel->setCurrentPreviewItemIndex(0);
        m_panel->makeKeyAndOrderFront();
        QVERIFY(m_panel->isVisible());
        // The contents may come after the call returns, so the page is polled; the index and the
        // visibility are checked at once.
        QTRY_COMPARE(window()->page(), PreviewWindow::Page::image);
        QCOMPARE(window()->caption(), QString::fromUtf8("300 × 200"));
        QCOMPARE(m_panel->window()->windowTitle(), QStringLiteral("photo.png"));

        key(Qt::Key_Right);
        QCOMPARE(m_panel->currentPreviewItemIndex(), 1);
        QTRY_COMPARE(window()->page(), PreviewWindow::Page::pdf);
        QCOMPARE(window()->caption(), QStringLiteral("Page 1 of 2"));
        key(Qt::Key_PageDown);
        QTRY_COMPARE(window()->caption(), QStringLiteral("Page 2 of 2"));
        // Already on the last page, so this press must leave the index, which counts from 0, at 1.
        key(Qt::Key_PageDown);
        QCOMPARE(window()->pdfPageIndex(), 1);

        key(Qt::Key_Down);
        QCOMPARE(m_panel->currentPreviewItemIndex(), 2);
        QTRY_COMPARE(window()->page(), PreviewWindow::Page::text);
        QCOMPARE(m_panel->window()->findChild<QPlainTextEdit*>("text")->toPlainText(),
                 QStringLiteral("int main() { return 0; }\n"));

        // Contents may arrive before keyClick returns: count, do not wait.
        QSignalSpy shown(window(), &PreviewWindow::contentShown);
        key(Qt::Key_Right);
        // blob.bin and broken.png both end on Page::other, so at the second step the page alone
        // would match before anything new was shown. The count of contentShown tells the two
        // apart.
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(window()->page(), PreviewWindow::Page::other);
        QCOMPARE(label("name"), QStringLiteral("blob.bin"));
        QCOMPARE(label("kind"), QStringLiteral("BIN File"));
        QCOMPARE(label("size"), QStringLiteral("4 bytes"));
        QVERIFY(!m_panel->window()->findChild<QLabel*>("icon")->pixmap().isNull());

        // An image that cannot be read shows as any other file.
        key(Qt::Key_Right);
        QTRY_COMPARE(shown.count(), 2);
        QCOMPARE(window()->page(), PreviewWindow::Page::other);
        QCOMPARE(label("size"), QStringLiteral("12 bytes"));
    }

    void arrowKeysStopAtTheEnds()
    {
        m_panel->setCurrentPreviewItemIndex(4);
        key(Qt::Key_Right);
        QCOMPARE(m_panel->currentPreviewItemIndex(), 4);
        // Left and Up both step back by one: 4 to 3, then 3 to 2.
        key(Qt::Key_Left);
        key(Qt::Key_Up);
        QCOMPARE(m_panel->currentPreviewItemIndex(), 2);
        m_panel->setCurrentPreviewItemIndex(0);
        key(Qt::Key_Left);
        QCOMPARE(m_panel->currentPreviewItemIndex(), 0);
        // Out-of-range positions are held within the list.
        m_panel->setCurrentPreviewItemIndex(99);
        QCOMPARE(m_panel->currentPreviewItemIndex(), 4);
    }

    void spaceAndEscapeClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("escape") << int(Qt::Key_Escape);
    }
    void spaceAndEscapeClose()
    {
        QFETCH(int, key);
        m_panel->makeKeyAndOrderFront();
        QVERIFY(m_panel->isVisible());
        // Made after the panel is opened, so that it records the closing alone: one signal,
        // carrying false.
        QSignalSpy visibility(m_panel, &PreviewPanel::visibilityChanged);
        // The local key from QFETCH hides the member function of that name, hence this->.
        this->key(Qt::Key(key));
        QVERIFY(!m_panel->isVisible());
        QCOMPARE(visibility.count(), 1);
        QCOMPARE(visibility.at(0).at(0).toBool(), false);
    }

    void reloadFollowsTheSource()
    {
        m_panel->setCurrentPreviewItemIndex(4);
        ListSource shorter;
        shorter.items = m_source.items.mid(0, 2);
        m_panel->setDataSource(&shorter);
        m_panel->reloadData();
        // Position 4 no longer exists in a list of two, so the panel moves to the last item, 1.
        QCOMPARE(m_panel->currentPreviewItemIndex(), 1);
        ListSource empty;
        m_panel->setDataSource(&empty);
        m_panel->reloadData();
        // With no items there is no valid position: the index is -1, and an arrow key must not
        // move it.
        QCOMPARE(m_panel->currentPreviewItemIndex(), -1);
        QCOMPARE(window()->page(), PreviewWindow::Page::none);
        key(Qt::Key_Right);
        QCOMPARE(m_panel->currentPreviewItemIndex(), -1);
        // The two local sources go away when this slot returns, so the panel gets the member
        // source back first.
        m_panel->setDataSource(&m_source);
        m_panel->reloadData();
    }
};

QTEST_MAIN(tst_PreviewPanel)
#include "tst_previewpanel.moc"
