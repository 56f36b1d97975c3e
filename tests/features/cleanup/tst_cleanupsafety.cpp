/*
 * Checks which paths the clean-up code agrees to move to the Trash. One set of tests builds a real
 * folder tree with links in a private home and asks about paths on disk, both directly and through
 * a resolved home kept for the whole run. The other tables hand over plain strings, so homes such
 * as "/" or "/usr" can be tried without touching them. Each table pairs an input with its expected
 * answer, and the function of the same name runs once per row. The tree is built once and shared,
 * so no row may change it.
 */
#include "features/cleanup/CleanupSafety.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTest>

// The safety rule of every clean-up removal, against a home of the test's own.
class tst_CleanupSafety : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_home;
    // Absolute name of a file made in the temporary folder. It outlives the object that created
    // it, so cleanupTestCase has to remove it by this name.
    QString m_outside;
    // Filled once at the end of initTestCase and then reused by every row, so an answer that
    // depended on earlier rows would show up as a mismatch.
    CleanupSafety::Resolved m_resolved;

    QString at(const QString& relative) const { return m_home->filePath(relative); }
    void file(const QString& relative) { TestSupport::writeFile(at(relative), "x"); }
    void folder(const QString& relative) { QVERIFY(QDir().mkpath(at(relative))); }
    // QFile::link takes the target first and the new link's name second. The target need not
    // exist, which is what makes the dangling link possible.
    void link(const QString& relative, const QString& target) { QVERIFY(QFile::link(target, at(relative))); }

private slots:
    // Runs once before the tests. The home has to come first because every helper below builds its
    // path from it.
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_home->isValid());
        file("loose.txt");
        file("Downloads/a.dmg");
        file("Desktop/shot.png");
        file("Documents/doc.txt");
        file("Documents/.hidden/secret.txt");
        file("Documents/sub/.dotfile");
        file(".bashrc");
        file(".ssh/id_rsa");
        file("Library/Caches/cache.db");
        file("Library/Mobile Documents/com~apple~CloudDocs/notes.txt");
        folder("Applications/Zeta.app/Contents");
        file("Applications/Zeta.app/Contents/Info.plist");
        // Three depths are laid out below Applications: directly inside (Zeta.app), one folder
        // down (Vendor/Tool.app) and two down (A/B/Deep.app). Utilities is also one folder down,
        // yet its row expects the opposite answer to Vendor's.
        folder("Applications/Vendor/Tool.app");
        folder("Applications/Utilities/Util.app");
        folder("Applications/A/B/Deep.app");
        file("Applications/readme.txt");
        file("Applications/Editor.AppImage");
        file(".local/share/applications/mine.desktop");
        file(".local/share/applications/sub/nested.desktop");
        file(".local/share/applications/notes.txt");
        folder("Downloads/folder.iso");
        link("Downloads/to-hidden", at(".ssh/id_rsa"));
        link("Downloads/to-library", at("Library/Caches/cache.db"));
        link("Downloads/to-etc", QStringLiteral("/etc/hostname"));
        link("Downloads/to-doc", at("Documents/doc.txt"));
        // Documents/gone.txt is never created, so this link points at nothing.
        link("Downloads/dangling", at("Documents/gone.txt"));
        QTemporaryFile outside(QDir::tempPath() + QStringLiteral("/cleanup-safety-XXXXXX"));
        // Without this the file would vanish when the local object goes out of scope, and the
        // later check would meet a missing path, not an existing one outside the home.
        outside.setAutoRemove(false);
        QVERIFY(outside.open());
        // QTemporaryFile has its final name, with the X's replaced, only once it has been opened.
        m_outside = outside.fileName();
        m_resolved = CleanupSafety::resolving(m_home->path());
    }
    void cleanupTestCase()
    {
        QFile::remove(m_outside);
        m_home.reset();
    }

    void againstHome_data()
    {
        QTest::addColumn<QString>("path"); // relative to the home, or absolute when it starts with "/"
        QTest::addColumn<bool>("safe");
        QTest::newRow("file in Downloads") << "Downloads/a.dmg" << true;
        QTest::newRow("file on the Desktop") << "Desktop/shot.png" << true;
        QTest::newRow("dot segment") << "Downloads/./a.dmg" << true;
        // Becomes loose.txt directly in the home once ".." is followed, so the leading
        // "Downloads/" must not count in its favour.
        QTest::newRow("dot-dot to a loose file") << "Downloads/../loose.txt" << false;
        QTest::newRow("loose file in home") << "loose.txt" << false;
        QTest::newRow("home itself") << "" << false;
        QTest::newRow("Downloads itself") << "Downloads" << false;
        QTest::newRow("dot-file in home") << ".bashrc" << false;
        QTest::newRow("hidden folder in Documents") << "Documents/.hidden/secret.txt" << false;
        QTest::newRow("hidden file in a subfolder") << "Documents/sub/.dotfile" << false;
        QTest::newRow("Library caches") << "Library/Caches/cache.db" << false;
        // An exception inside Library: this folder is accepted while Library/Caches in the row
        // before is refused.
        QTest::newRow("iCloud Drive") << "Library/Mobile Documents/com~apple~CloudDocs/notes.txt" << true;
        QTest::newRow("application") << "Applications/Zeta.app" << true;
        // A bundle goes as a whole or not at all: Zeta.app is accepted, a file within it is not.
        QTest::newRow("inside a bundle") << "Applications/Zeta.app/Contents/Info.plist" << false;
        QTest::newRow("vendor folder app") << "Applications/Vendor/Tool.app" << true;
        QTest::newRow("Utilities app") << "Applications/Utilities/Util.app" << false;
        QTest::newRow("two folders down") << "Applications/A/B/Deep.app" << false;
        QTest::newRow("text in Applications") << "Applications/readme.txt" << false;
        QTest::newRow("AppImage in Applications") << "Applications/Editor.AppImage" << true;
        // Accepted although .local is a hidden folder. The exception is narrow: the next two rows
        // refuse an entry one folder deeper and a file that is not a .desktop entry.
        QTest::newRow("own desktop entry") << ".local/share/applications/mine.desktop" << true;
        QTest::newRow("nested desktop entry") << ".local/share/applications/sub/nested.desktop" << false;
        QTest::newRow("other file among entries") << ".local/share/applications/notes.txt" << false;
        // Links are judged by where they lead. All of them sit in Downloads, but those leading to
        // .ssh, Library or /etc are refused and the one leading to Documents/doc.txt is accepted.
        QTest::newRow("link into hidden folder") << "Downloads/to-hidden" << false;
        QTest::newRow("link into Library") << "Downloads/to-library" << false;
        QTest::newRow("link outside home") << "Downloads/to-etc" << false;
        QTest::newRow("link to a document") << "Downloads/to-doc" << true;
        QTest::newRow("dangling link") << "Downloads/dangling" << false;
        QTest::newRow("missing file") << "Downloads/missing.txt" << false;
        // The "@" marks a path to pass on without the home in front: the check receives
        // "Downloads/a.dmg" and must refuse it, though the same file is accepted by its full path.
        QTest::newRow("relative path") << "@Downloads/a.dmg" << false;
        QTest::newRow("system file") << "/etc/hostname" << false;
        QTest::newRow("system program") << "/usr/bin/env" << false;
        QTest::newRow("system folder") << "/usr" << false;
        QTest::newRow("root") << "/" << false;
    }
    void againstHome()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QString full;
        // An empty path stands for the home itself, and anything without a leading "@" or "/" is
        // placed below the home.
        if (path.startsWith(QLatin1Char('@')))
            full = path.mid(1);
        else if (path.startsWith(QLatin1Char('/')))
            full = path;
        else
            full = path.isEmpty() ? m_home->path() : at(path);
        QCOMPARE(CleanupSafety::isSafeToTrash(full), safe);
        // The same through the form that resolves each folder once per run
        // (its folders kept from the rows before).
        QCOMPARE(CleanupSafety::isSafeToTrash(full, m_resolved), safe);
    }

    // A file in the temporary folder lies outside this home.
    void temporaryFolderOutsideHome()
    {
        // The file exists, so the refusal comes from its place and not from its absence.
        QVERIFY(!CleanupSafety::isSafeToTrash(m_outside));
        QVERIFY(!CleanupSafety::isSafeToTrash(m_outside, m_resolved));
    }

    // The rule on resolved paths, for homes that cannot be made here.
    void resolved_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<bool>("safe");
        QTest::newRow("ordinary") << "/home/al/Downloads/x.dmg"
                                  << "/home/al" << true;
        QTest::newRow("another user's home") << "/home/bob/Downloads/x.dmg"
                                             << "/home/al" << false;
        // "/home/alice" begins with the text "/home/al", so comparing bare prefixes would accept
        // it. The match has to end at a path separator.
        QTest::newRow("same prefix, other user") << "/home/alice/Downloads/x.dmg"
                                                 << "/home/al" << false;
        QTest::newRow("home is /") << "/home/al/Downloads/x.dmg"
                                   << "/" << false;
        QTest::newRow("home is /usr") << "/usr/share/x"
                                      << "/usr" << false;
        // Refused although the file is in the home's own Downloads, because the home itself is
        // unfit. Compare "/tmp/h" below, which has the same shape and is accepted.
        QTest::newRow("home inside /var") << "/var/lib/app/Downloads/x"
                                          << "/var/lib/app" << false;
        QTest::newRow("home is /lib64") << "/lib64/x/y"
                                        << "/lib64" << false;
        QTest::newRow("home is /root") << "/root/Downloads/x"
                                       << "/root" << false;
        QTest::newRow("home under /tmp") << "/tmp/h/Downloads/x"
                                         << "/tmp/h" << true;
        // An empty path or an empty home must give a refusal, never match everything.
        QTest::newRow("empty path") << ""
                                    << "/home/al" << false;
        QTest::newRow("empty home") << "/home/al/Downloads/x"
                                    << "" << false;
        QTest::newRow("Applications outside home") << "/Applications/Zeta.app"
                                                   << "/home/al" << false;
    }
    void resolved()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(bool, safe);
        // Both arguments are strings, path first and home second, so swapping them would still
        // compile.
        QCOMPARE(CleanupSafety::allowsResolved(path, home), safe);
    }

    void unfitHome_data()
    {
        QTest::addColumn<QString>("home");
        // True means refused here, the reverse of the "safe" column in the other tables.
        QTest::addColumn<bool>("unfit");
        QTest::newRow("/") << "/" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("/usr/local") << "/usr/local" << true;
        QTest::newRow("/opt") << "/opt" << true;
        QTest::newRow("/snap/x") << "/snap/x" << true;
        QTest::newRow("/libx32") << "/libx32" << true;
        QTest::newRow("/home/al") << "/home/al" << false;
        QTest::newRow("/tmp/h") << "/tmp/h" << false;
        // Shares its first letters with /srv but is a different folder, so whole path components
        // must be compared.
        QTest::newRow("/srvdata (not /srv)") << "/srvdata" << false;
    }
    void unfitHome()
    {
        QFETCH(QString, home);
        QFETCH(bool, unfit);
        QCOMPARE(CleanupSafety::isUnfitHome(home), unfit);
    }
};

// Runs with a core application and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(tst_CleanupSafety)
#include "tst_cleanupsafety.moc"
