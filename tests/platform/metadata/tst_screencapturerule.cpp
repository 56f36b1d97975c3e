/*
 * Checks the screen-capture rule with plain calls on names, flags and configuration text, so no
 * image or folder has to exist on disk. Each slot ending in _data fills a table, and Qt Test then
 * runs the slot of the same name once for every row, fetching the columns by name. The slot
 * imagesOnly has no table and calls the combined rule directly.
 */
#include "platform/metadata/ScreenCaptureRule.h"

#include <QTest>

// The one screen-capture rule, shared by the metadata index and the records
// read from disk (the folder walk, FileItem::fromDisk).
class tst_ScreenCaptureRule : public QObject {
    Q_OBJECT

private slots:
    void captureName_data();
    void captureName();
    void captureFolderName_data();
    void captureFolderName();
    void imagesOnly();
    void spectacleFolder_data();
    void spectacleFolder();
};

void tst_ScreenCaptureRule::captureName_data()
{
    // Column names and types must match the QFETCH lines of the test slot, or the fetch aborts the
    // test.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");

    QTest::newRow("Screen Shot") << "Screen Shot 2023-01-01 at 10.00.00.png" << true;
    QTest::newRow("Screenshot") << "Screenshot 2024-05-01 at 09.12.44.png" << true;
    QTest::newRow("CleanShot") << "CleanShot 2024-02-03 at 11.22.33@2x.png" << true;
    QTest::newRow("Bildschirmfoto") << "Bildschirmfoto 2024-01-01 um 10.00.00.png" << true;
    // The apostrophe is the typographic U+2019, and it and the accented letters take several bytes
    // each in UTF-8.
    QTest::newRow("Capture d'ecran") << "Capture d\u2019\u00e9cran 2024-01-01 \u00e0 10.00.00.png" << true;
    QTest::newRow("upper case") << "SCREENSHOT.PNG" << true;
    // With no extension at all the name still counts: the name check leaves file types to
    // isScreenCapture.
    QTest::newRow("mixed case") << "cLeAnShOt x" << true;
    QTest::newRow("GNOME") << "Screenshot from 2026-01-02 10-11-12.png" << true;
    QTest::newRow("Spectacle") << "Screenshot_20260102_101112.png" << true;
    QTest::newRow("prefix alone") << "screenshot" << true;
    // The known wording has to open the name; the next row shows that even one space before it
    // spoils the match.
    QTest::newRow("later in the name") << "my screenshot.png" << false;
    QTest::newRow("leading space") << " Screenshot.png" << false;
    QTest::newRow("hyphenated") << "screen-shot.png" << false;
    QTest::newRow("two spaces") << "Screen  Shot.png" << false;
    QTest::newRow("capture alone") << "capture.png" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_ScreenCaptureRule::captureName()
{
    QFETCH(QString, name);
    QFETCH(bool, expected);
    QCOMPARE(ScreenCaptureRule::looksLikeScreenshot(name.toUtf8()), expected);
}

void tst_ScreenCaptureRule::captureFolderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");

    QTest::newRow("Screenshots") << "Screenshots" << true;
    QTest::newRow("any case") << "SCREENSHOTS" << true;
    // The folder name is matched whole apart from case, so neither a shorter nor a longer name
    // passes.
    QTest::newRow("singular") << "Screenshot" << false;
    QTest::newRow("longer") << "Screenshots old" << false;
    QTest::newRow("Pictures") << "Pictures" << false;
}

void tst_ScreenCaptureRule::captureFolderName()
{
    QFETCH(QString, name);
    QFETCH(bool, expected);
    QCOMPARE(ScreenCaptureRule::isCaptureFolderName(name.toUtf8()), expected);
}

void tst_ScreenCaptureRule::imagesOnly()
{
    // The first flag is required; after that either the name or the second flag is enough. So
    // window.png passes with (true, true) and fails with (true, false).
    QVERIFY(ScreenCaptureRule::isScreenCapture("Screenshot 1.png", true, false));
    QVERIFY(ScreenCaptureRule::isScreenCapture("window.png", true, true));
    QVERIFY(!ScreenCaptureRule::isScreenCapture("window.png", true, false));
    QVERIFY(!ScreenCaptureRule::isScreenCapture("Screenshot 1.pdf", false, false));
    QVERIFY(!ScreenCaptureRule::isScreenCapture("notes.pdf", false, true));
}

// The folder KDE Spectacle saves into, read from its configuration.
void tst_ScreenCaptureRule::spectacleFolder_data()
{
    // The rows wrap their text in QByteArray because Qt Test stores a bare literal as a QString,
    // which would not fit this column.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("folder");

    QTest::newRow("path") << QByteArray("[General]\nDirectory=/home/u/Shots\n") << "/home/u/Shots";
    // The scheme and the final slash go, and %20 becomes a space.
    QTest::newRow("file URL") << QByteArray("[General]\nDirectory=file:///home/u/My%20Shots/\n") << "/home/u/My Shots";
    QTest::newRow("tilde") << QByteArray("[General]\nDirectory=~/Shots\n") << "/home/u/Shots";
    // Blanks around key and value are dropped and x/.. cancels out, leaving /home/u/Shots.
    QTest::newRow("spaces around") << QByteArray("[General]\n  Directory = /home/u/x/../Shots  \n") << "/home/u/Shots";
    QTest::newRow("after other keys") << QByteArray("[General]\nonLaunchAction=x\nDirectory=/s\n") << "/s";
    QTest::newRow("other group") << QByteArray("[GuiConfig]\nDirectory=/home/u/Shots\n") << "";
    QTest::newRow("longer key") << QByteArray("[General]\nDirectoryOld=/home/u/Shots\n") << "";
    QTest::newRow("relative") << QByteArray("[General]\nDirectory=Shots\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void tst_ScreenCaptureRule::spectacleFolder()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, folder);
    // The home folder is passed in, so the tilde row gives /home/u/Shots whoever runs the test.
    QCOMPARE(ScreenCaptureRule::spectacleFolder(config, QStringLiteral("/home/u")), folder);
}

QTEST_GUILESS_MAIN(tst_ScreenCaptureRule)
#include "tst_screencapturerule.moc"
