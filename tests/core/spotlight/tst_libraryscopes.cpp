/*
 * Pins down which paths count as noise, which folders are covered by default, how two settings
 * lists alter that cover and which application folders are found. Before each test and each data
 * row, init() builds a fresh home, and the expected URLs are mostly derived from its path. Qt Test
 * runs a data function before init(), so rows write "$H" or home-relative names and the test
 * bodies put in the real path. Folder lists are compared whole or by index, so their order is
 * checked along with their content.
 */
#include "core/spotlight/LibraryScopes.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

// Each test runs in a private home of its own, so the standard folders are
// under the test's control.
class tst_LibraryScopes : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_private;
    // Valid from init() to the end of the same row; a _data function must not use it, since init()
    // has not yet run for its rows.
    QString m_home;

    // Pass `relative` without a slash at either end: QUrl keeps a trailing slash, and the
    // comparison with a folder URL would then fail.
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(m_home + '/' + relative); }
    QList<QUrl> standardSix() const
    {
        // The order matters: other tests rely on Downloads being at index 2 and Videos at index 4.
        return {url("Desktop"), url("Documents"), url("Downloads"), url("Pictures"), url("Videos"), url("Music")};
    }

private slots:
    void init()
    {
        m_private = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_private->isValid());
        m_home = m_private->path();
    }
    // Dropping the home here means the old one is gone before init() makes the next; the
    // assignment in init() alone would build the new home before destroying the old.
    void cleanup() { m_private.reset(); }

    // Three rules are covered: a name with a leading dot anywhere in the path, anything below the
    // home's Library except Mobile Documents, and anything inside a package folder. Most have a
    // near miss beside them that must stay visible.
    void isNoise_data()
    {
        QTest::addColumn<QString>("path"); // "$H" stands for the home folder
        QTest::addColumn<bool>("noise");
        QTest::newRow("plain file") << "$H/Documents/report.pdf" << false;
        QTest::newRow("hidden file") << "$H/Documents/.secret.txt" << true;
        QTest::newRow("inside hidden folder (Trash)") << "$H/.Trash/old.pdf" << true;
        QTest::newRow("hidden deep down") << "/data/a/.git/objects/ab/cd" << true;
        QTest::newRow("Library caches") << "$H/Library/Caches/app/x.png" << true;
        QTest::newRow("iCloud Drive") << "$H/Library/Mobile Documents/com~apple~CloudDocs/a.pdf" << false;
        QTest::newRow("other cloud container") << "$H/Library/Mobile Documents/iCloud~app/Documents/b.txt" << false;
        QTest::newRow("hidden inside iCloud Drive") << "$H/Library/Mobile Documents/com~apple~CloudDocs/.x/a" << true;
        QTest::newRow("the Library folder itself") << "$H/Library" << false;
        // The Library rule is bound to the user's own home, so a folder merely named Library
        // elsewhere is ordinary.
        QTest::newRow("another user's Library") << "/srv/other/Library/Caches/x" << false;
        QTest::newRow("inside photos library") << "$H/Pictures/Photos Library.photoslibrary/originals/1.heic" << true;
        QTest::newRow("photos library itself") << "$H/Pictures/Photos Library.photoslibrary" << false;
        QTest::newRow("inside Xcode project") << "$H/Code/App.xcodeproj/project.pbxproj" << true;
        QTest::newRow("inside Pages package") << "$H/Documents/Letter.pages/Index.zip" << true;
        QTest::newRow("inside app bundle") << "/Applications/Tool.app/Contents/Info.plist" << true;
        QTest::newRow("app bundle itself") << "/Applications/Tool.app" << false;
        // The slash leaves nothing after the bundle's name, so the path still means the bundle and
        // not something inside it.
        QTest::newRow("app bundle with trailing slash") << "/Applications/Tool.app/" << false;
        QTest::newRow("dSYM in mixed case") << "$H/Build/App.dSYM/Contents/x" << true;
        QTest::newRow("PhotosLibrary in mixed case") << "$H/Pictures/Old.PhotosLibrary/db/y" << true;
        QTest::newRow("version folder") << "$H/Downloads/Release 1.2/notes.txt" << false;
        // A folder name ending in a dot has an empty extension, which must not match as a package
        // type.
        QTest::newRow("dot at the end of a folder") << "$H/Downloads/odd./notes.txt" << false;
        QTest::newRow("hidden folder at the root") << "/.snapshots/a.txt" << true;
        QTest::newRow("dots inside names only") << "/data/a.b/c..d/e.f" << false;
        // Only a parent folder's extension makes a package; the last component is the item itself
        // and is not tested.
        QTest::newRow("package extension on the file only") << "$H/Documents/keynote.key" << false;
    }
    void isNoise()
    {
        QFETCH(QString, path);
        QFETCH(bool, noise);
        path.replace("$H", m_home);
        QCOMPARE(LibraryScopes::isNoise(path), noise);
        // The form that is handed the home folder must agree with the one that is not.
        QCOMPARE(LibraryScopes::isNoise(path, QDir::homePath()), noise);
    }

    void defaultFoldersFollowTheXdgUserDirectories()
    {
        // Without iCloud Drive: the six XDG folders, Movies being Videos.
        QCOMPARE(LibraryScopes::defaultFolders(), standardSix());
        QCOMPARE(LibraryScopes::downloads(), url("Downloads"));

        // Renamed user folders come from user-dirs.dirs.
        TestSupport::writeFile(m_home + "/.config/user-dirs.dirs",
                               "XDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
        // Second call in the same process: a list remembered from the first call would still say
        // Downloads and Videos and fail here.
        const QList<QUrl> renamed = LibraryScopes::defaultFolders();
        QCOMPARE(renamed.size(), 6);
        // A renamed folder keeps the place of its role: Herunterladen stands at index 2, where
        // Downloads was, and is not sorted by name.
        QCOMPARE(renamed[2], url("Herunterladen"));
        QCOMPARE(renamed[4], url("Filme"));
        QCOMPARE(LibraryScopes::downloads(), url("Herunterladen"));
    }

    // A user-dirs.dirs that is no small file (a pipe nobody writes to, 200
    // MB, a link to an endless device) is not read: the folders have their
    // usual names, at once, with one line in the log.
    void aUserDirsFileThatIsNoSmallFileGivesTheUsualFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("200 MB") << "large";
        QTest::newRow("link to /dev/zero") << "zero";
    }
    void aUserDirsFileThatIsNoSmallFileGivesTheUsualFolders()
    {
        QFETCH(QString, kind);
        const QString file = m_home + "/.config/user-dirs.dirs";
        // Neither mkfifo nor QFile::link creates parent folders, so .config has to exist first.
        QVERIFY(QDir().mkpath(m_home + "/.config"));
        if (kind == "pipe") {
            // Opening a pipe for reading normally blocks until a writer appears, so a plain open
            // would hang the test here.
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == "large") {
            // Its entry is at the start: only its size refuses it.
            TestSupport::writeFile(file, "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
            // Growing the file to 209,715,200 bytes keeps the valid entry at its start. Code that
            // read just the first part would return Herunterladen and fail the comparison below.
            QVERIFY(QFile::resize(file, qint64(200) * 1024 * 1024));
        } else {
            QVERIFY(QFile::link("/dev/zero", file));
        }
        // Must be registered before the first lookup. Qt Test fails the test if the expected
        // warning never arrives, so this also checks that it is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^User folders: .*user-dirs.dirs is not a regular file"));
        QCOMPARE(LibraryScopes::defaultFolders(), standardSix());
        QCOMPARE(LibraryScopes::downloads(), url("Downloads"));
    }

    void iCloudDriveIsSeventhWhenItExists()
    {
        QVERIFY(QDir().mkpath(m_home + "/Library/Mobile Documents/com~apple~CloudDocs"));
        const QList<QUrl> folders = LibraryScopes::defaultFolders();
        QCOMPARE(folders.size(), 7);
        // The iCloud folder is appended; the six standard folders keep their places.
        QCOMPARE(folders.mid(0, 6), standardSix());
        QCOMPARE(folders[6], url("Library/Mobile Documents/com~apple~CloudDocs"));
    }

    void current_data()
    {
        QTest::addColumn<QVariant>("disabled"); // invalid: key absent
        QTest::addColumn<QVariant>("extras");
        QTest::addColumn<QStringList>("expected"); // relative to home

        const QStringList six{"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"};
        QTest::newRow("no settings") << QVariant() << QVariant() << six;
        QTest::newRow("disabled folder left out") << QVariant(QStringList{"$H/Documents", "$H/Music"}) << QVariant()
                                                  << QStringList{"Desktop", "Downloads", "Pictures", "Videos"};
        QTest::newRow("extras appended in order") << QVariant() << QVariant(QStringList{"$H/Projects", "$H/Archive"})
                                                  << six + QStringList{"Projects", "Archive"};
        // Desktop leaves index 0 as a disabled default, then returns as an extra behind Music, so
        // extras are not filtered by the disabled list.
        QTest::newRow("disabled Desktop added back as extra moves to the end")
            << QVariant(QStringList{"$H/Desktop"}) << QVariant(QStringList{"$H/Desktop"})
            << QStringList{"Documents", "Downloads", "Pictures", "Videos", "Music", "Desktop"};
        // All three spellings name one folder, so paths are compared in cleaned form and the
        // result carries no trailing slash.
        QTest::newRow("same extra twice covered once")
            << QVariant() << QVariant(QStringList{"$H/Projects", "$H/Projects/", "$H/./Projects"})
            << six + QStringList{"Projects"};
        // Pictures stays at its default place, index 3; the trailing slash does not make the extra
        // a different folder.
        QTest::newRow("extra equal to an enabled default is dropped")
            << QVariant() << QVariant(QStringList{"$H/Pictures/"}) << six;
        // QVariant would turn the single string into a one-element list, which would disable
        // Desktop. Expecting all six shows that the stored type itself counts.
        QTest::newRow("settings of the wrong type count as empty")
            << QVariant(QString("$H/Desktop")) << QVariant(qint64(3)) << six;
    }
    void current()
    {
        QFETCH(QVariant, disabled);
        QFETCH(QVariant, extras);
        QFETCH(QStringList, expected);
        // Puts the home into strings and lists while keeping the variant's type, so the wrong-type
        // row reaches the settings still wrong. Invalid variants and numbers pass through
        // unchanged.
        auto expand = [&](QVariant v) {
            if (v.metaType().id() == QMetaType::QStringList) {
                QStringList l = v.toStringList();
                for (QString& s : l)
                    s.replace("$H", m_home);
                return QVariant(l);
            }
            if (v.metaType().id() == QMetaType::QString)
                return QVariant(v.toString().replace("$H", m_home));
            return v;
        };
        TestSupport::PrivateDefaults defaults;
        defaults.setValue("library.disabledDefaultFolders", expand(disabled));
        defaults.setValue("library.extraFolders", expand(extras));

        QList<QUrl> want;
        for (const QString& rel : expected)
            want << url(rel);
        const LibraryScopes scopes = LibraryScopes::current(defaults);
        QCOMPARE(scopes.urls, want);
        QVERIFY(scopes == LibraryScopes{want});
    }

    void applicationFolders()
    {
        // Only folders that exist; the hidden user data folder is noise.
        QVERIFY(QDir().mkpath(m_home + "/.local/share/applications"));
        const QString shared = m_home + "/share";
        const QString hiddenShared = m_home + "/.hidden/share";
        QVERIFY(QDir().mkpath(shared + "/applications"));
        QVERIFY(QDir().mkpath(hiddenShared + "/applications"));
        // The three entries are a folder that exists but is hidden, one that is listed and one
        // that does not exist. The hidden one comes first, so skipping it must not end the search.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(hiddenShared + ":" + shared + ":" + m_home + "/missing"));

        // Builds the list in the required order. /Applications and the flatpak and snap folders
        // lie outside the private home, so whether they are expected is decided by looking at the
        // machine running the test.
        auto expected = [&](bool withHomeApps) {
            QList<QUrl> out;
            if (QFileInfo::exists("/Applications"))
                out << QUrl::fromLocalFile("/Applications");
            if (withHomeApps)
                out << url("Applications");
            out << QUrl::fromLocalFile(shared + "/applications");
            for (const char* system :
                 {"/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"})
                if (QFileInfo::exists(system))
                    out << QUrl::fromLocalFile(system);
            return out;
        };
        QCOMPARE(LibraryScopes::applicationFolders(), expected(false));

        // Creating the folder between the calls shows that existence is checked anew each time;
        // the new entry goes ahead of the shared folder.
        QVERIFY(QDir().mkpath(m_home + "/Applications"));
        QCOMPARE(LibraryScopes::applicationFolders(), expected(true));
    }
};

QTEST_GUILESS_MAIN(tst_LibraryScopes)
#include "tst_libraryscopes.moc"
