#include "platform/defaults/UserDefaults.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/ThemeFixtures.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QtTest>

// The appearance setting applied to the whole application.
class tst_Theme : public QObject {
    Q_OBJECT

    QPalette m_platform;

private slots:
    void initTestCase() { m_platform = QApplication::palette(); }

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
        // The platform's palette as the test found it, before any function
        // applied a style.
        const QPalette& platform = m_platform;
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

    // The setting is followed without any settings window: what another
    // process writes into the file is applied, and a change chosen here is
    // stored.
    void followsTheSettingsFile()
    {
        TestSupport::PrivateDefaults mine;
        mine.setString(ThemeStyles::settingsKey, QStringLiteral("light"));
        mine.flush();
        Theme::applyStored(mine);
        QCOMPARE(Theme::shared().style(), ThemeStyle::light);
        QCOMPARE(TestSupport::paletteNow(m_platform), QStringLiteral("light"));

        // Another store over the same file stands in for another process.
        UserDefaults other(mine.filePath());
        other.setString(ThemeStyles::settingsKey, QStringLiteral("dark"));
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::paletteNow(m_platform), QStringLiteral("dark"),
                                  TestSupport::kDeadlineMs);
        QCOMPARE(Theme::shared().style(), ThemeStyle::dark);

        // The file rewritten by hand; then the key taken out of it.
        TestSupport::writeFile(mine.filePath(),
                               R"({"format": 1, "values": {"appearance.theme": {"t": "string", "v": "light"}}})");
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::paletteNow(m_platform), QStringLiteral("light"),
                                  TestSupport::kDeadlineMs);
        TestSupport::writeFile(mine.filePath(), R"({"format": 1, "values": {}})");
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::paletteNow(m_platform), QStringLiteral("platform"),
                                  TestSupport::kDeadlineMs);
        QCOMPARE(Theme::shared().style(), ThemeStyle::system);

        // Chosen here: stored, applied at once, and seen by the other writer.
        Theme::shared().choose(ThemeStyle::dark);
        QCOMPARE(mine.string(ThemeStyles::settingsKey), std::optional<QString>("dark"));
        QCOMPARE(TestSupport::paletteNow(m_platform), QStringLiteral("dark"));
        QTRY_COMPARE_WITH_TIMEOUT(other.string(ThemeStyles::settingsKey), std::optional<QString>("dark"),
                                  TestSupport::kDeadlineMs);

        // An unrelated key changes nothing.
        QSignalSpy applied(&Theme::shared(), &Theme::applied);
        other.setString(QStringLiteral("some.other.key"), QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(mine.contains(QStringLiteral("some.other.key")), TestSupport::kDeadlineMs);
        QCOMPARE(applied.count(), 0);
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
