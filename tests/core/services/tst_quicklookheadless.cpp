// Without a widget application there is no preview panel: the controller
// keeps the list and position and opens nothing.
#include "core/services/QuickLookController.h"
#include "platform/quicklook/PreviewPanel.h"

#include <QtTest>

class tst_QuickLookHeadless : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showWithoutPanelKeepsTheList()
    {
        const QList<FileItem> items{FileItem::fromPath("/tmp/a.png"), FileItem::fromPath("/tmp/b.png")};
        QuickLookController c;
        c.show(items, items[1]);
        QCOMPARE(c.index(), 1);
        QCOMPARE(c.urls().size(), 2);
        c.toggle(items, items[0]);
        QCOMPARE(c.index(), 0);
        QVERIFY(!PreviewPanel::shared());
        QVERIFY(!PreviewPanel::sharedPreviewPanelExists());
    }
};

QTEST_GUILESS_MAIN(tst_QuickLookHeadless)
#include "tst_quicklookheadless.moc"
