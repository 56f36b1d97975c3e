// The user's folders as user-dirs.dirs names them: an entry is "$HOME/…" or
// an absolute path, and anything else stands for the usual folder.
#include "platform/files/UserFolders.h"

#include <QtTest>

// Checks how UserFolders::pathIn turns the contents of a user-dirs.dirs file into the downloads
// folder. Qt Test runs entries() once for each row that entries_data() adds. The contents and the
// home folder are passed in as values, so the result is compared with fixed paths and no file has
// to be written first.
class tst_UserFolders : public QObject {
    Q_OBJECT

private slots:
    void entries_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        const QString home = QStringLiteral("/home/ana");
        const QString usual = home + QStringLiteral("/Downloads");
        QTest::newRow("no file") << QByteArray() << usual;
        QTest::newRow("the usual entry") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n") << usual;
        // The bytes c3 a9 are é in UTF-8. The c after the second é is written \x63 because a hex
        // escape takes in every hex digit that follows, so a plain c would become part of \xa9.
        QTest::newRow("renamed") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9\x63hargements\"\n")
                                 << home + QStringLiteral("/Téléchargements");
        QTest::newRow("an absolute path") << QByteArray("XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n") << "/srv/incoming";
        QTest::newRow("the home folder itself, as written when turned off")
            << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/\"\n") << home;
        QTest::newRow("a slash at the end") << QByteArray("XDG_DOWNLOAD_DIR=\"/srv/incoming/\"\n") << "/srv/incoming";
        QTest::newRow("empty") << QByteArray("XDG_DOWNLOAD_DIR=\"\"\n") << usual;
        QTest::newRow("a relative path") << QByteArray("XDG_DOWNLOAD_DIR=\"Downloads\"\n") << usual;
        // Only a whole $HOME is replaced: this must not give /home/anaWORK/x.
        QTest::newRow("another variable that begins as $HOME")
            << QByteArray("XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"\n") << usual;
        // A lone e9 is é in Latin-1 but malformed UTF-8 here; the entry is dropped whole, not
        // decoded with replacement characters.
        QTest::newRow("a name that is not UTF-8")
            << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/T\xe9l\xe9\x63hargements\"\n") << usual;
        QTest::newRow("a quote never closed") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\n") << usual;
        QTest::newRow("characters kept by a backslash")
            << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/say \\\"hi\\\" \\$5 \\\\ \\`\"\n")
            << home + QStringLiteral("/say \"hi\" $5 \\ `");
        QTest::newRow("without quotes") << QByteArray("XDG_DOWNLOAD_DIR=$HOME/Incoming\n")
                                        << home + QStringLiteral("/Incoming");
        QTest::newRow("blanks around, a carriage return at the end")
            << QByteArray("  XDG_DOWNLOAD_DIR = \"$HOME/Incoming\"\r\n") << home + QStringLiteral("/Incoming");
        QTest::newRow("the last entry counts")
            << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Old\"\nXDG_DOWNLOAD_DIR=\"$HOME/New\"\n")
            << home + QStringLiteral("/New");
        // An unusable entry leaves the earlier good one standing; it does not bring back the usual
        // folder.
        QTest::newRow("a later entry that names no folder")
            << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\nXDG_DOWNLOAD_DIR=\"Downloads\"\n")
            << home + QStringLiteral("/Incoming");
        // Each near miss has its own path, so a failure shows which line was wrongly taken.
        QTest::newRow("other keys and comments") << QByteArray(
            "# XDG_DOWNLOAD_DIR=\"/srv/a\"\nXDG_DOWNLOAD_DIR_OLD=\"/srv/b\"\nXDG_DESKTOP_DIR=\"/srv/c\"\n")
                                                 << usual;
    }
    void entries()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        // The home given here must equal the one the expected paths are built from in
        // entries_data().
        QCOMPARE(UserFolders::pathIn(file, UserFolders::Folder::downloads, QStringLiteral("/home/ana")), expected);
    }
};

QTEST_GUILESS_MAIN(tst_UserFolders)
#include "tst_userfolders.moc"
