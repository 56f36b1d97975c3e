/*
 * Checks that file names with bidirectional controls are shown with those controls spelled out,
 * and that names in right-to-left scripts are wrapped in an isolating pair. The table tests
 * Fmt::shownName directly. The second test sends one such name through the list model, a download
 * row and a duplicate card, to see that each of them shows the converted form.
 */
#include "core/model/Fmt.h"
#include "features/duplicates/DuplicateItemCard.h"
#include "features/menubardownloads/MenuBarDownloadRow.h"
#include "support/TestSupport.h"
#include "ui/browser/FileListModel.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Covers the embeddings, overrides and their pop (202A to 202E), the isolates and their pop (2066
// to 2069) and the three single marks. All lie below U+10000, so looking at one UTF-16 unit at a
// time misses none.
bool hasBidiControl(const QString& s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C)
            return true;
    }
    return false;
}

} // namespace

// A name with bidirectional controls cannot disguise itself
// ("invoice-\u202Efdp.exe" must not read "invoice-exe.pdf"), and a
// right-to-left name cannot reorder the text drawn around it.
class tst_BidiNames : public QObject {
    Q_OBJECT

private slots:
    void bidiShownName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "report.pdf"
                               << "report.pdf";
        QTest::newRow("accents") << "café déjà.txt"
                                 << "café déjà.txt";
        // The control becomes a visible tag at the same position, and the letters after it keep
        // their stored order.
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("invoice-\u202Efdp.exe") << "invoice-[U+202E]fdp.exe";
        QTest::newRow("left-to-right override and pop")
            << QString::fromUtf8("a\u202Db\u202Cc") << "a[U+202D]b[U+202C]c";
        QTest::newRow("embeddings") << QString::fromUtf8("\u202A\u202Bx") << "[U+202A][U+202B]x";
        QTest::newRow("isolates") << QString::fromUtf8("x\u2066y\u2067z\u2068w\u2069")
                                  << "x[U+2066]y[U+2067]z[U+2068]w[U+2069]";
        QTest::newRow("direction marks") << QString::fromUtf8("\u200Fname\u200E.txt") << "[U+200F]name[U+200E].txt";
        QTest::newRow("Arabic letter mark") << QString::fromUtf8("\u061Cx.txt") << "[U+061C]x.txt";
        QTest::newRow("Hebrew name isolated")
            << QString::fromUtf8("שלום.txt") << QString::fromUtf8("\u2068שלום.txt\u2069");
        // Both rules apply at once: the override turns into a tag, and the Arabic letters cause
        // the whole result to be wrapped.
        QTest::newRow("Arabic name with an override")
            << QString::fromUtf8("ملف\u202E.txt") << QString::fromUtf8("\u2068ملف[U+202E].txt\u2069");
        QTest::newRow("empty") << ""
                               << "";
    }
    void bidiShownName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(Fmt::shownName(name), shown);
        // Only the isolating pair around the whole name is left.
        QString inner = Fmt::shownName(name);
        // Takes off one character at each end, and only when both are there. A lone isolate would
        // stay in and fail the check below.
        if (inner.startsWith(QChar(0x2068)) && inner.endsWith(QChar(0x2069)))
            inner = inner.mid(1, inner.size() - 2);
        QVERIFY(!hasBidiControl(inner));
    }

    // Where names are drawn: list and grid cells, the tray's rows, the
    // duplicate cards.
    void bidiPlaces()
    {
        // Short enough for a card's width: nothing of it is cut.
        const QString name = QString::fromUtf8("x-\u202Efdp.exe");
        // The path need not exist: the item is built from it, and the size is set by hand.
        FileItem item = FileItem::fromPath(QStringLiteral("/nonexistent/bidi/") + name);
        item.size = 10;

        FileListModel model;
        model.setItems({item}, SortKey::name, true);
        QCOMPARE(model.index(0, FileListModel::nameColumn).data(Qt::DisplayRole).toString(),
                 QStringLiteral("x-[U+202E]fdp.exe"));

        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        // The host owns both widgets and the layout, so they are deleted with it when the test
        // returns.
        layout->addWidget(new MenuBarDownloadRow(item, std::nullopt, QString(), &host));
        layout->addWidget(new DuplicateItemCard(item, false, {}, {}, &host));
        host.resize(800, 500);
        host.show();
        QVERIFY(TestSupport::windowExposed(&host));
        // Counts labels, not tags, so a label showing the tag twice still adds 1.
        auto named = [&] {
            int n = 0;
            for (QLabel* label : host.findChildren<QLabel*>())
                n += label->text().contains(QLatin1String("[U+202E]")) ? 1 : 0;
            return n;
        };
        // One label in the row and one in the card. The retry runs the event loop, which leaves
        // room for text that is set only after the window is laid out.
        QTRY_COMPARE(named(), 2);
        // Looks at every label and not just the two counted, so a raw name drawn elsewhere in
        // either widget fails as well.
        for (QLabel* label : host.findChildren<QLabel*>())
            QVERIFY2(!hasBidiControl(label->text()), qPrintable(label->text()));
    }
};

QTEST_MAIN(tst_BidiNames)
#include "tst_bidinames.moc"
