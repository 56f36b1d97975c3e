/*
 * Feeds file names and desktop-entry text to the engine's static functions and compares what comes
 * back. Most slots are table-driven: Qt Test calls the function ending in _data first, then runs
 * the slot of the same name once for each row. The cases follow the way from a download to an
 * installed application: what kind of installer it is, whether its name looks like one, and which
 * indexed application its name begins with. The last slot builds the index from folders and
 * entries laid out in a private home.
 */
#include "features/cleanup/SmartCleanup.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTest>

// Installer recognition and the installed-application index.
class tst_CleanupInstaller : public QObject {
    Q_OBJECT

private slots:
    void installerKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind"); // -1: none
        // The kinds are cast to int so that one column can hold them and -1, which stands for an
        // empty optional.
        const int image = int(SmartCleanup::InstallerKind::diskImage),
                  package = int(SmartCleanup::InstallerKind::package),
                  archive = int(SmartCleanup::InstallerKind::archive);
        QTest::newRow("dmg") << "a.dmg" << image;
        QTest::newRow("DMG in capitals") << "A.DMG" << image;
        QTest::newRow("iso") << "debian.iso" << image;
        QTest::newRow("AppImage") << "Tool-x86_64.AppImage" << image;
        QTest::newRow("pkg") << "a.pkg" << package;
        QTest::newRow("deb") << "tool_1.0_amd64.deb" << package;
        QTest::newRow("rpm") << "tool.rpm" << package;
        QTest::newRow("flatpakref") << "app.flatpakref" << package;
        QTest::newRow("zip") << "a.zip" << archive;
        // The double suffix counts as an archive in either case, while .gz alone, in the next row,
        // does not.
        QTest::newRow("tar.gz") << "a.TAR.GZ" << archive;
        QTest::newRow("gz alone") << "a.gz" << -1;
        QTest::newRow("image") << "a.png" << -1;
        QTest::newRow("no extension") << "dmg" << -1;
    }
    void installerKind()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        // The file is never created: the kind comes from the path alone.
        const auto k = SmartCleanup::installerKind(FileItem::fromPath("/home/u/Downloads/" + name));
        QCOMPARE(k ? int(*k) : -1, kind);
    }

    void installerWords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("looks");
        QTest::newRow("setup") << "Thing-Setup.zip" << true;
        QTest::newRow("arm64") << "tool-ARM64.zip" << true;
        QTest::newRow("linux") << "tool-linux.tar.gz" << true;
        // Being an archive is not enough; without a telling word the name does not pass.
        QTest::newRow("plain") << "holiday photos.zip" << false;
    }
    void installerWords()
    {
        QFETCH(QString, name);
        QFETCH(bool, looks);
        QCOMPARE(SmartCleanup::looksLikeInstallerName(name), looks);
    }

    void normalize()
    {
        QCOMPARE(SmartCleanup::normalize("Zeta Notes 2.1"), QString("zetanotes21"));
        // Letters outside ASCII are lowercased and kept, while the long dash goes like any other
        // punctuation.
        QCOMPARE(SmartCleanup::normalize("Café—Ünïcode"), QString("caféünïcode"));
        // Nothing is left here, and every string begins with an empty one, so an empty key must
        // not count as a match.
        QCOMPARE(SmartCleanup::normalize("-_.!"), QString());
    }

    void matchInstalledApp_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("app"); // empty: none
        // Normalized, the file name begins with both "zeta" and "zetanotes"; the longer key has to
        // win.
        QTest::newRow("longest wins") << "ZetaNotes-3.0.dmg"
                                      << "Zeta Notes";
        QTest::newRow("shorter") << "zeta_2.dmg"
                                 << "Zeta";
        // The match may end inside a word: "omeg" is a prefix of "omegaflow".
        QTest::newRow("four letters match a prefix") << "Omegaflow.dmg"
                                                     << "Omeg";
        // "abc" is a prefix too, but a key this short would hit too many unrelated files.
        QTest::newRow("three letters never") << "Abc-1.dmg"
                                             << "";
        QTest::newRow("punctuation only") << "--.dmg"
                                          << "";
        QTest::newRow("unrelated") << "Other.dmg"
                                   << "";
    }
    void matchInstalledApp()
    {
        QFETCH(QString, file);
        QFETCH(QString, app);
        const auto index = SmartCleanup::indexApps({"Zeta", "Abc", "Zeta Notes", "Omeg"});
        // The names went in with "Zeta" first; the index puts the longest key at the front.
        QCOMPARE(index.first().name, QString("Zeta Notes"));
        const auto m = SmartCleanup::matchInstalledApp(file, index);
        // No match becomes an empty string, as the table writes it.
        QCOMPARE(m.value_or(QString()), app);
    }

    // What a desktop entry's application goes by: its id and the program it
    // runs, never its menu names, nor a program that only runs others.
    void identities_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("identities");
        QTest::newRow("id and program") << "org.gnome.Nautilus.desktop"
                                        << "Name=Files\nGenericName=Files\nExec=nautilus --new-window %U"
                                        << QStringList{"org.gnome.Nautilus", "nautilus"};
        // The folder is dropped from the program's path, but the version stays in its name.
        QTest::newRow("program by its path")
            << "gimp.desktop"
            << "Name=GNU Image Manipulation Program\nExec=/usr/bin/gimp-2.10 %U" << QStringList{"gimp", "gimp-2.10"};
        // Id and program are the same here, and the name is listed once.
        QTest::newRow("program named as the id")
            << "vlc.desktop"
            << "Name=VLC media player\nExec=vlc --started-from-file %U" << QStringList{"vlc"};
        // The quotes hold a path with a space, so splitting at spaces would give "My" instead of
        // "tool".
        QTest::newRow("quoted program") << "tool.desktop"
                                        << "Name=Tool\nExec=\"/opt/My Tool/tool\" %f" << QStringList{"tool"};
        // If flatpak itself were listed, every application it runs would share that identity.
        QTest::newRow("flatpak runs it") << "org.example.Paint.desktop"
                                         << "Name=Paint\nExec=/usr/bin/flatpak run --branch=stable org.example.Paint"
                                         << QStringList{"org.example.Paint"};
        QTest::newRow("env runs it") << "thing.desktop"
                                     << "Name=Videos\nExec=env GDK_BACKEND=x11 thing" << QStringList{"thing"};
        // Only the .AppImage suffix goes; the version stays, as it does for gimp above.
        QTest::newRow("AppImage without its suffix") << "appimagekit-obsidian.desktop"
                                                     << "Name=Obsidian\nExec=/home/u/Apps/Obsidian-1.4.AppImage %u"
                                                     << QStringList{"appimagekit-obsidian", "Obsidian-1.4"};
        // Without a program the id stands alone, with no empty string beside it.
        QTest::newRow("no Exec") << "org.gnome.Settings.desktop"
                                 << "Name=Settings" << QStringList{"org.gnome.Settings"};
    }
    void identities()
    {
        QFETCH(QString, file);
        QFETCH(QString, entry);
        QFETCH(QStringList, identities);
        // The rows hold only the lines that differ; the group header and type are added here.
        const QByteArray contents = "[Desktop Entry]\nType=Application\n" + entry.toUtf8() + "\n";
        QCOMPARE(SmartCleanup::identities(file, contents), identities);
    }

    // Applications folders (one vendor level) and desktop entries are indexed.
    void installedAppKeys()
    {
        // installedAppKeys takes no folder, so the private home must be in place before it is
        // called and stay until it returns.
        TestSupport::PrivateHome home;
        // Hidden.app lies two folders below Applications and must be missed; Tooling.app lies one
        // below and must be found.
        QDir().mkpath(home.filePath("Applications/Vendor/Deep/Hidden.app"));
        QDir().mkpath(home.filePath("Applications/Vendor/Tooling.app"));
        TestSupport::writeFile(home.filePath("Applications/Painter.AppImage"));
        TestSupport::writeFile(home.filePath(".local/share/applications/org.example.Writer.desktop"),
                               "[Desktop Entry]\nName=Word Writer\nExec=writer\n");
        QStringList names, keys;
        // The comma joins both appends into the single statement of the loop. The checks below use
        // contains, so further applications in the index do no harm.
        for (const auto& app : SmartCleanup::installedAppKeys().index)
            names << app.name, keys << app.key;
        QVERIFY(names.contains("Tooling"));
        QVERIFY(names.contains("Painter"));
        QVERIFY(names.contains("Word Writer"));
        QVERIFY(!names.contains("Hidden"));
        // The entry is known by its id and program, shown by its name.
        QVERIFY(keys.contains("orgexamplewriter"));
        QVERIFY(keys.contains("writer"));
        // The menu name is for display only. As a key, it could tie a download to an application
        // that merely has a similar title.
        QVERIFY(!keys.contains("wordwriter"));
    }
};

// No widgets are made here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(tst_CleanupInstaller)
#include "tst_cleanupinstaller.moc"
