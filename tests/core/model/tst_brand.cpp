/*
 * Checks the app's fixed facts and the reading of the saved theme. Version and build go through
 * functions that take an info dictionary, so the rows can feed made-up dictionaries, and a
 * separate test ties the no-argument forms to the real one. Theme names are parsed strictly first,
 * then through the stored form, which turns anything unknown into the system theme. The launch
 * test joins both halves by writing to a private defaults store and reading the theme back after
 * each write.
 */
#include "core/model/Brand.h"
#include "core/model/ThemeStyle.h"

#include "platform/defaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QTest>

class tst_Brand : public QObject {
    Q_OBJECT

private slots:
    void websiteIsAFixedAbsoluteAddress();
    void versionAndBuild_data();
    void versionAndBuild();
    void buildFactsOfThisBuild();
    void themeCases();
    void themeFromRawValueIsExact_data();
    void themeFromRawValueIsExact();
    void storedThemeAtLaunch();
};

void tst_Brand::websiteIsAFixedAbsoluteAddress()
{
    const QUrl& url = Brand::website();
    QVERIFY(url.isValid());
    QVERIFY(!url.isRelative());
    QCOMPARE(url.scheme(), QString("https"));
    QVERIFY(!url.host().isEmpty());
    // The same object comes back on each call, so a caller may hold the reference.
    QCOMPARE(&Brand::website(), &url);
}

void tst_Brand::versionAndBuild_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("build");

    QTest::newRow("both") << QVariantMap{{"CFBundleShortVersionString", "2.1.0"}, {"CFBundleVersion", "417"}} << "2.1.0"
                          << "417";
    QTest::newRow("empty dictionary") << QVariantMap{} << "dev"
                                      << "0";
    QTest::newRow("version missing") << QVariantMap{{"CFBundleVersion", "9"}} << "dev"
                                     << "9";
    QTest::newRow("build missing") << QVariantMap{{"CFBundleShortVersionString", "1.0"}} << "1.0"
                                   << "0";
    // A value that is present but not a string counts as missing: the number 417 gives "0", not
    // "417".
    QTest::newRow("numbers, not strings")
        << QVariantMap{{"CFBundleShortVersionString", 2}, {"CFBundleVersion", 417}} << "dev"
        << "0";
    QTest::newRow("other non-strings") << QVariantMap{{"CFBundleShortVersionString", QByteArray("1.0")},
                                                      {"CFBundleVersion", QStringList{"1"}}}
                                       << "dev"
                                       << "0";
    QTest::newRow("invalid values") << QVariantMap{{"CFBundleShortVersionString", QVariant()},
                                                   {"CFBundleVersion", QVariant()}}
                                    << "dev"
                                    << "0";
    // An empty string is still a string and is passed through. The fallbacks "dev" and "0" are for
    // absent or wrongly typed values.
    QTest::newRow("empty strings") << QVariantMap{{"CFBundleShortVersionString", ""}, {"CFBundleVersion", ""}} << ""
                                   << "";
    QTest::newRow("keys differ in case") << QVariantMap{{"cfbundleshortversionstring", "1.0"}, {"CFBUNDLEVERSION", "5"}}
                                         << "dev"
                                         << "0";
}

void tst_Brand::versionAndBuild()
{
    QFETCH(QVariantMap, info);
    QFETCH(QString, version);
    QFETCH(QString, build);
    QCOMPARE(Brand::versionFrom(info), version);
    QCOMPARE(Brand::buildFrom(info), build);
}

void tst_Brand::buildFactsOfThisBuild()
{
    // The build stamps its version and number in; each read asks again and agrees.
    QCOMPARE(Brand::version(), Brand::versionFrom(Brand::infoDictionary()));
    QCOMPARE(Brand::build(), Brand::buildFrom(Brand::infoDictionary()));
    // Needed beside the comparisons above: versionFrom lets an empty string through, so an empty
    // stamp would agree with itself and pass there.
    QVERIFY(!Brand::version().isEmpty());
    QVERIFY(!Brand::build().isEmpty());
}

void tst_Brand::themeCases()
{
    QCOMPARE(ThemeStyles::allCases(), (QList<ThemeStyle>{ThemeStyle::system, ThemeStyle::light, ThemeStyle::dark}));
    QCOMPARE(ThemeStyles::rawValue(ThemeStyle::system), QString("system"));
    QCOMPARE(ThemeStyles::rawValue(ThemeStyle::light), QString("light"));
    QCOMPARE(ThemeStyles::rawValue(ThemeStyle::dark), QString("dark"));
    // A saved choice is found by this exact key and read by the raw values above, so changing
    // either would leave existing choices unread.
    QCOMPARE(ThemeStyles::settingsKey, QString("appearance.theme"));
    for (ThemeStyle s : ThemeStyles::allCases())
        QCOMPARE(ThemeStyles::fromRawValue(ThemeStyles::rawValue(s)), std::optional<ThemeStyle>(s));
}

void tst_Brand::themeFromRawValueIsExact_data()
{
    QTest::addColumn<QString>("raw");
    QTest::newRow("capital D") << "Dark";
    QTest::newRow("upper case") << "LIGHT";
    QTest::newRow("space") << " dark";
    QTest::newRow("trailing newline") << "dark\n";
    QTest::newRow("empty") << "";
    QTest::newRow("other word") << "auto";
}

void tst_Brand::themeFromRawValueIsExact()
{
    QFETCH(QString, raw);
    // The strict parser gives no value for a near miss, while the stored form turns the same text
    // into the system theme.
    QVERIFY(!ThemeStyles::fromRawValue(raw));
    QCOMPARE(ThemeStyles::fromStored(raw), ThemeStyle::system);
}

void tst_Brand::storedThemeAtLaunch()
{
    TestSupport::PrivateDefaults d;
    // Reads the store anew at each call, so every comparison below sees the latest write.
    auto stored = [&d] { return ThemeStyles::fromStored(d.string(ThemeStyles::settingsKey)); };

    QCOMPARE(stored(), ThemeStyle::system); // absent
    d.setString(ThemeStyles::settingsKey, "dark");
    QCOMPARE(stored(), ThemeStyle::dark);
    d.setString(ThemeStyles::settingsKey, "light");
    QCOMPARE(stored(), ThemeStyle::light);
    // The store held "light" just before, so getting system here shows that a bad value does not
    // keep the last good one.
    d.setString(ThemeStyles::settingsKey, "Dark");
    QCOMPARE(stored(), ThemeStyle::system);
    // A value of another type reads as absent.
    d.setBool(ThemeStyles::settingsKey, true);
    QCOMPARE(stored(), ThemeStyle::system);
    d.setStringArray(ThemeStyles::settingsKey, {"dark"});
    QCOMPARE(stored(), ThemeStyle::system);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// the class because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Brand)
#include "tst_brand.moc"
