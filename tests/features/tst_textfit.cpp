// Texts that do not fit: cut with an ellipsis and whole in a tooltip, never
// cut off mid-word or below the baseline, in both visual styles.
#include "features/duplicates/DuplicateItemCard.h"
#include "features/menubardownloads/MenuBarDownloadRow.h"
#include "features/textindex/LiveTextImageView.h"
#include "features/textindex/LiveTextSheet.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/VisualStyle.h"
#include "ui/widgets/ElidingLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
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
    item.dateAdded = item.modified;
    return item;
}

} // namespace

class tst_TextFit : public QObject {
    Q_OBJECT

    // A window of one visual style, `width` wide, holding `content`.
    struct Host {
        TestSupport::PrivateDefaults defaults;
        QWidget window;
        Host(const QString& style, QWidget* content, int width)
        {
            defaults.setString(VisualStyles::settingsKey, style);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            content->setParent(&window);
            layout->addWidget(content);
            layout->addStretch(1);
            DesignTokensRoot::apply(&window, defaults);
            window.resize(width, 200);
            window.show();
        }
    };

    static QStringList cutLabels(const QWidget* root)
    {
        QStringList out;
        for (const ElidingLabel* l : root->findChildren<ElidingLabel*>())
            if (l->isCut())
                out << l->fullText();
        return out;
    }

private slots:
    void textFits_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("width");
        for (const char* style : {"playful", "minimal"}) {
            // The tray popover's row, as wide as the popover's list.
            QTest::addRow("tray row, %s", style) << QStringLiteral("tray row") << QString(style) << 320;
            QTest::addRow("duplicate card, %s", style) << QStringLiteral("duplicate card") << QString(style) << 160;
            QTest::addRow("Live Text bar, %s", style) << QStringLiteral("Live Text bar") << QString(style) << 520;
        }
    }

    void textFits()
    {
        QFETCH(QString, surface);
        QFETCH(QString, style);
        QFETCH(int, width);
        const FileItem item = longFile();
        QWidget* content = nullptr;
        if (surface == "tray row")
            content = new MenuBarDownloadRow(item, QStringLiteral("Shared Drive of the Finance Team"),
                                             QStringLiteral("globe"), nullptr);
        else if (surface == "duplicate card")
            content = new DuplicateItemCard(item, false, {}, {});
        else
            content = new LiveTextSheet(item);
        if (auto* sheet = qobject_cast<LiveTextSheet*>(content)) {
            // A sheet is a window of its own.
            sheet->setMinimumSize(0, 0);
            std::unique_ptr<LiveTextSheet> owned(sheet);
            TestSupport::PrivateDefaults defaults;
            defaults.setString(VisualStyles::settingsKey, style);
            DesignTokensRoot::apply(sheet, defaults);
            sheet->imageView()->setMinimumSize(0, 0);
            sheet->resize(width, 300);
            sheet->show();
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            const QStringList faults = TestSupport::textFitFaults(sheet);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
            // The hint ends before "Done" begins.
            QLabel* hint = nullptr;
            for (QLabel* l : sheet->findChildren<QLabel*>())
                if (l->text().startsWith(QStringLiteral("Drag")) || l->toolTip().contains(QStringLiteral("Drag")))
                    hint = l;
            QVERIFY(hint);
            QVERIFY(hint->geometry().right() < sheet->doneButton()->geometry().left());
            QVERIFY(!cutLabels(sheet).isEmpty());
            return;
        }
        Host host(style, content, width);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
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
        const QFontMetrics fm(QApplication::font());
        const QString full = QStringLiteral("1.2 GB · Dec 15, 2026 at 5:30 PM");
        const QString day = QStringLiteral("1.2 GB · Dec 15, 2026");
        QTest::newRow("room for all") << fm.horizontalAdvance(full) << full;
        QTest::newRow("room for the day") << fm.horizontalAdvance(day) << day;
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
};

QTEST_MAIN(tst_TextFit)
#include "tst_textfit.moc"
