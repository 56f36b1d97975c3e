#include "features/downloadsources/DownloadSourceInspectorSection.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/duplicates/DuplicateItemCard.h"
#include "features/menubardownloads/MenuBarDownloadRow.h"
#include "support/TestSupport.h"
#include "ui/browser/FileListModel.h"
#include "ui/widgets/PlainText.h"
#include "ui/widgets/RecentTile.h"
#include "ui/widgets/TrashConfirmation.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QtTest>

#include <memory>

// Where a file's name, path or metadata becomes a tool tip or a label.
enum class Place { downloadUrl, trayRow, duplicateCard, listCell, recentTile };
Q_DECLARE_METATYPE(Place)

namespace {

// What Qt shows for a tool tip: rich text when it guesses so, else the text.
QString shownText(const QString& toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument doc;
    doc.setHtml(toolTip);
    return doc.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

// The markup a rich-text tool tip would act on (a picture to load, a link).
bool carriesMarkup(const QString& toolTip)
{
    QTextDocument doc;
    doc.setHtml(toolTip);
    const QString html = doc.toHtml();
    return html.contains(QLatin1String("<img")) || html.contains(QLatin1String("<a "))
        || html.contains(QLatin1String("font-weight:700"));
}

} // namespace

// Outside text is plain text: a URL attribute, a file name or a path that
// holds markup shows as written, never as a picture, a link or styling.
class tst_RichText : public QObject {
    Q_OBJECT

private slots:
    void richtextToolTipIsLiteral_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("picture from a device") << "<img src=\"file:///dev/zero\">";
        QTest::newRow("bold claim") << "<b>Verified download</b> https://example.com/a";
        QTest::newRow("link") << "<a href=\"file:///etc/passwd\">open</a>";
        QTest::newRow("entity") << "a&amp;b &lt;c&gt;";
        QTest::newRow("qt marker") << "<qt>x</qt>";
        QTest::newRow("spaces kept") << "a  b   c";
        QTest::newRow("line break kept") << "first line\nsecond <b>line</b>";
        QTest::newRow("plain") << "https://example.com/file.pdf";
    }
    void richtextToolTipIsLiteral()
    {
        QFETCH(QString, text);
        const QString tip = PlainText::toolTip(text);
        QCOMPARE(shownText(tip), text);
        QVERIFY(!carriesMarkup(tip));
        QVERIFY(PlainText::toolTip(QString()).isEmpty());
    }

    // Each place that shows outside text in a tool tip, with a hostile name
    // or origin attribute.
    void richtextPlaces_data()
    {
        QTest::addColumn<Place>("place");
        QTest::newRow("download URL in the inspector") << Place::downloadUrl;
        QTest::newRow("tray download row") << Place::trayRow;
        QTest::newRow("duplicate file card") << Place::duplicateCard;
        QTest::newRow("list and grid cell") << Place::listCell;
        QTest::newRow("recent tile") << Place::recentTile;
    }
    void richtextPlaces()
    {
        QFETCH(Place, place);
        const QString name = QStringLiteral("<b>Verified download</b><img src=x>.pdf");
        const QString path = QStringLiteral("/nonexistent/richtext/") + name;
        const QString url = QStringLiteral("https://example.com/a.pdf\"><img src=\"file:///dev/zero\"><b>Verified</b>");
        FileItem item = FileItem::fromPath(path);
        item.size = 10;

        QWidget host;
        QString tip;
        QString expected = path;
        std::unique_ptr<SmartDownloadSources> sources;
        std::unique_ptr<FileListModel> model;
        switch (place) {
        case Place::downloadUrl: {
            sources = std::make_unique<SmartDownloadSources>();
            auto* section = new DownloadSourceInspectorSection(*sources, {}, &host);
            item.whereFroms = {url};
            section->setItem(item);
            auto* label = section->findChild<QLabel*>(QStringLiteral("fileURL"));
            QVERIFY(label);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            tip = label->toolTip();
            expected = url;
            break;
        }
        case Place::trayRow: tip = (new MenuBarDownloadRow(item, std::nullopt, QString(), &host))->toolTip(); break;
        case Place::duplicateCard: tip = (new DuplicateItemCard(item, false, {}, {}, &host))->toolTip(); break;
        case Place::listCell:
            model = std::make_unique<FileListModel>();
            model->setItems({item}, SortKey::name, true);
            tip = model->index(0, 0).data(Qt::ToolTipRole).toString();
            break;
        case Place::recentTile: tip = (new RecentTile(item, &host))->toolTip(); break;
        }
        QCOMPARE(shownText(tip), expected);
        QVERIFY(!carriesMarkup(tip));
        for (QLabel* label : host.findChildren<QLabel*>())
            if (label->text().contains(u'<'))
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
    }

    // A message box keeps its informative text in a label of its own, in the
    // automatic format unless told.
    void richtextMessageBox()
    {
        QWidget host;
        QMessageBox* box = TrashConfirmation::create(&host, [] {});
        TrashConfirmation::ask(box, QStringLiteral("Move “<b>x</b>” to the Trash?"),
                               QStringLiteral("<img src=\"file:///dev/zero\">"));
        const QList<QLabel*> labels = box->findChildren<QLabel*>();
        int withText = 0;
        for (QLabel* label : labels)
            if (label->text().contains(u'<')) {
                ++withText;
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
        QCOMPARE(withText, 2);
        box->close();
    }
};

QTEST_MAIN(tst_RichText)
#include "tst_richtext.moc"
