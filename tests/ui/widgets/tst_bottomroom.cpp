#include "core/model/BrowserState.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileGridView.h"
#include "ui/browser/FileListView.h"
#include "ui/widgets/BottomRoom.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

QList<FileItem> manyFiles(int count)
{
    QList<FileItem> items;
    for (int i = 0; i < count; ++i)
        items << FileItem::fromPath(QStringLiteral("/nowhere/photo-%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
    return items;
}

// A page of tall content in a scroll area, with a sideways strip at its top
// that scrolls by itself (as the found-in-text cards do).
QWidget* cardsPage(QWidget** last, QScrollArea** strip)
{
    auto* area = new QScrollArea;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    *strip = new QScrollArea;
    (*strip)->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    (*strip)->setWidget(new QLabel(QStringLiteral("a long row of cards that scrolls sideways by itself")));
    column->addWidget(*strip);
    for (int i = 0; i < 30; ++i) {
        auto* card = new QLabel(QStringLiteral("Card %1").arg(i));
        card->setFixedHeight(60);
        column->addWidget(card);
        *last = card;
    }
    area->setWidget(content);
    area->setWidgetResizable(true);
    return area;
}

} // namespace

// A bar floating over the bottom of a page (the mini player) leaves the end of
// every scrolling page in sight.
class tst_BottomRoom : public QObject {
    Q_OBJECT

    struct Window {
        BrowserState state;
        QWidget host;
        QWidget* page = nullptr;
        QPushButton* bar = nullptr;
        BottomRoom* room = nullptr;
        Window() { host.resize(900, 600); }
        void place(QWidget* content)
        {
            page = content;
            auto* layout = new QVBoxLayout(&host);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(page);
            bar = new QPushButton(QStringLiteral("Now playing"), &host);
            room = new BottomRoom(&host);
            room->setPage(page);
        }
        // The bar as the window floats it: 64 high, 12 above the bottom.
        void showBar()
        {
            bar->setGeometry(200, host.height() - 76, 500, 64);
            bar->show();
            bar->raise();
            room->setCovered(76 + 8);
        }
        int barTop() const { return bar->geometry().top(); }
    };

    // The bottom of `w`, in the host's coordinates.
    static int bottomIn(QWidget* host, QWidget* w) { return w->mapTo(host, QPoint(0, w->height())).y(); }

private slots:
    void lastRowScrollsClearOfTheBar_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("grid") << QStringLiteral("grid");
        QTest::newRow("list") << QStringLiteral("list");
        QTest::newRow("cards in a scroll area (Home)") << QStringLiteral("cards");
    }

    void lastRowScrollsClearOfTheBar()
    {
        QFETCH(QString, page);
        Window w;
        QWidget* lastCard = nullptr;
        QScrollArea* strip = nullptr;
        FileBrowserView* browser = nullptr;
        if (page == QLatin1String("cards")) {
            w.place(cardsPage(&lastCard, &strip));
        } else {
            w.state.setViewMode(page == QLatin1String("grid") ? ViewMode::grid : ViewMode::list);
            browser = new FileBrowserView(w.state, manyFiles(120), QString(), QString(), QString(), false);
            w.place(browser);
        }
        w.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        w.showBar();

        QAbstractScrollArea* area = browser ? (page == QLatin1String("grid")
                                                   ? static_cast<QAbstractScrollArea*>(browser->gridView())
                                                   : static_cast<QAbstractScrollArea*>(browser->listView()))
                                            : qobject_cast<QAbstractScrollArea*>(w.page);
        QTRY_VERIFY(BottomRoom::roomOf(area) > 0);
        QCoreApplication::processEvents();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();

        // At the end of the scroll the last row ends above the bar, and so
        // does the scroll bar.
        if (browser) {
            auto* view = static_cast<QAbstractItemView*>(area);
            const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
            const QRect r = view->visualRect(last);
            QVERIFY(r.isValid());
            const int lastBottom = view->viewport()->mapTo(&w.host, r.bottomLeft()).y();
            QVERIFY2(lastBottom <= w.barTop(), qPrintable(QStringLiteral("last row ends at %1, the bar starts at %2")
                                                              .arg(lastBottom).arg(w.barTop())));
        } else {
            QVERIFY2(bottomIn(&w.host, lastCard) <= w.barTop(),
                     qPrintable(QStringLiteral("last card ends at %1, the bar starts at %2")
                                    .arg(bottomIn(&w.host, lastCard)).arg(w.barTop())));
            // The strip inside scrolls sideways: it keeps no room of its own.
            QCOMPARE(BottomRoom::roomOf(strip), 0);
        }
        QVERIFY(bottomIn(&w.host, area->verticalScrollBar()) <= w.barTop());

        // Hidden, the bar gives the room back, and the area's own margin stays.
        w.bar->hide();
        w.room->setCovered(0);
        QCOMPARE(BottomRoom::roomOf(area), 0);
        QCOMPARE(area->contentsMargins().bottom(), 0);
    }

    void ownMarginIsKeptAndStateSwitchesAreCovered()
    {
        Window w;
        w.state.setViewMode(ViewMode::grid);
        auto* browser = new FileBrowserView(w.state, manyFiles(60), QString(), QString(), QString(), false);
        w.place(browser);
        browser->gridView()->setContentsMargins(0, 0, 0, 5);
        w.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.host));
        w.showBar();
        const int room = BottomRoom::roomOf(browser->gridView());
        QVERIFY(room > 0);
        QCOMPARE(browser->gridView()->contentsMargins().bottom(), 5 + room);

        // The list, shown only now, keeps the same room as it shows.
        w.state.setViewMode(ViewMode::list);
        QTRY_VERIFY(browser->listView()->isVisible());
        QTRY_COMPARE(BottomRoom::roomOf(browser->listView()), room);

        w.room->setCovered(0);
        QCOMPARE(browser->gridView()->contentsMargins().bottom(), 5);
    }
};

QTEST_MAIN(tst_BottomRoom)
#include "tst_bottomroom.moc"
