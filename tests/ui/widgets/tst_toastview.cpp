/*
 * Drives a toast in a real window through empty, showing and empty again, checking its visibility
 * and text.
 */
#include "ui/widgets/ToastView.h"

#include <QtTest>

// The toast: hidden until there is a message, hidden again when it goes.
class tst_ToastView : public QObject {
    Q_OBJECT
private slots:
    void showsTheMessageWhileThereIsOne()
    {
        QWidget window;
        auto* toast = new ToastView(&window);
        // A child counts as visible only while its window is shown, so without this the first
        // hidden check would prove nothing.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!toast->isVisible());
        QCOMPARE(toast->alignment(), Qt::AlignCenter);
        QCOMPARE(toast->textFormat(), Qt::PlainText);

        toast->showToast(AppState::Toast{QUuid::createUuid(), QStringLiteral("Moved to Trash"), QStringLiteral("trash")});
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->text(), QStringLiteral("Moved to Trash"));

        toast->showToast(std::nullopt);
        QVERIFY(!toast->isVisible());
    }
};

QTEST_MAIN(tst_ToastView)
#include "tst_toastview.moc"
