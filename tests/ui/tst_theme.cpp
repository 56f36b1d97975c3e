#include "platform/defaults/UserDefaults.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QtTest>

// The appearance setting applied to the whole application.
class tst_Theme : public QObject {
    Q_OBJECT
private slots:
    void appliesStoredStyle_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected"); // which palette the window colour comes from
        QTest::newRow("absent") << QVariant() << "platform";
        QTest::newRow("light") << QVariant(QStringLiteral("light")) << "light";
        QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << "dark";
        QTest::newRow("capitalised Dark is system") << QVariant(QStringLiteral("Dark")) << "platform";
        QTest::newRow("not a string") << QVariant(true) << "platform";
    }
    void appliesStoredStyle()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        static const QPalette platform = QApplication::palette();
        // Start from the platform's palette each time.
        Theme::shared().apply(ThemeStyle::system);
        QCOMPARE(QApplication::palette().color(QPalette::Window), platform.color(QPalette::Window));

        UserDefaults::standard().setValue(ThemeStyles::settingsKey, stored);
        Theme::applyStored();
        const QColor window = QApplication::palette().color(QPalette::Window);
        if (expected == "light")
            QCOMPARE(window, Theme::lightPalette().color(QPalette::Window));
        else if (expected == "dark")
            QCOMPARE(window, Theme::darkPalette().color(QPalette::Window));
        else
            QCOMPARE(window, platform.color(QPalette::Window));
    }

    void palettesDiffer()
    {
        QVERIFY(Theme::lightPalette().color(QPalette::Window).lightness() > 128);
        QVERIFY(Theme::darkPalette().color(QPalette::Window).lightness() < 128);
        QVERIFY(Theme::darkPalette().color(QPalette::Text).lightness() > 128);
    }
};

int main(int argc, char** argv)
{
    // No desktop portal: "system" keeps the platform's own palette.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QApplication app(argc, argv);
    tst_Theme t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_theme.moc"
