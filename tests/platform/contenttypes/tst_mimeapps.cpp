// Whether the desktop has an application for a kind of file: the desktop
// entries' MIME types and the mimeapps.list associations, over fixture folders.
#include "platform/contenttypes/MimeApps.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class tst_MimeApps : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    void entry(const QString& relative, const QByteArray& body)
    {
        TestSupport::writeFile(path(relative), "[Desktop Entry]\nType=Application\nExec=x %f\n" + body);
    }
    MimeApps::Folders folders() const
    {
        return {{path("config/mimeapps.list"), path("user/mimeapps.list"), path("system/mimeapps.list")},
                {path("user"), path("system")}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        entry("system/viewer.desktop", "MimeType=image/png;application/pdf;\n");
        entry("system/editor.desktop", "MimeType=text/plain;\n");
        // Listing a type by another of its names.
        entry("system/music.desktop", "MimeType=audio/mp3;\n");
        // In a folder of its own: known as "kde-player.desktop".
        entry("system/kde/player.desktop", "MimeType=audio/ogg;\n");
        // Deleted by the user's own entry of the same name.
        entry("system/archiver.desktop", "MimeType=application/zip;\n");
        entry("user/archiver.desktop", "Hidden=true\n");
        // Named only by an association, with no MimeType of its own.
        entry("system/sheets.desktop", "Name=Sheets\n");
        // Types in letters of another case: MIME types are case-insensitive.
        entry("system/shouting.desktop", "MimeType=IMAGE/GIF;image/x-ms-bmp;\n");
        entry("system/photos.desktop", "MimeType=image/jpeg;\n");
        TestSupport::writeFile(path("system/mimeapps.list"),
                               "[Added Associations]\napplication/x-added=sheets.desktop;\n"
                               "Application/X-Spreadsheet=sheets.desktop;\n"
                               "[Default Applications]\napplication/x-gone=missing.desktop;\n");
        // The user took the viewer from PDFs, and the photos from JPEG
        // pictures by another of the type's names.
        TestSupport::writeFile(path("config/mimeapps.list"),
                               "[Removed Associations]\napplication/pdf=viewer.desktop;\n"
                               "image/pjpeg=photos.desktop;\n");
        // A pipe where a list would be is passed over, never waited on.
        QVERIFY(::mkfifo(QFile::encodeName(path("user/mimeapps.list")).constData(), 0600) == 0);
    }

    void hasApplication_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("expected");
        QTest::newRow("named by an entry") << "image/png" << true;
        QTest::newRow("removed by the user") << "application/pdf" << false;
        QTest::newRow("a text type has text/plain's") << "text/x-csrc" << true;
        QTest::newRow("an entry in a subfolder") << "audio/ogg" << true;
        QTest::newRow("a deleted entry") << "application/zip" << false;
        QTest::newRow("an added association") << "application/x-added" << true;
        QTest::newRow("a default that is not installed") << "application/x-gone" << false;
        QTest::newRow("an entry naming it by another name") << "audio/mpeg" << true;
        QTest::newRow("an entry naming it in capitals") << "image/gif" << true;
        QTest::newRow("an entry naming it by another name in other letters") << "image/bmp" << true;
        QTest::newRow("an association naming it in other letters") << "application/x-spreadsheet" << true;
        QTest::newRow("asked for in other letters") << "Image/PNG" << true;
        QTest::newRow("removed by the user under another name") << "image/jpeg" << false;
        QTest::newRow("nobody's") << "application/x-sqlite3" << false;
    }
    void hasApplication()
    {
        QFETCH(QString, type);
        QFETCH(bool, expected);
        QCOMPARE(MimeApps::hasApplication(MimeApps::lookupTypes(type), folders()), expected);
    }

    // A file's kind is told from its name and its first bytes.
    void files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("expected");
        QTest::newRow("a picture") << "a.png" << QByteArray("\x89PNG\r\n\x1a\n") << true;
        QTest::newRow("a picture its application names in capitals") << "b.gif" << QByteArray("GIF89a") << true;
        QTest::newRow("text without an extension") << "README" << QByteArray("plain words\n") << true;
        QTest::newRow("a database") << "notes.sqlite" << QByteArray("SQLite format 3\0", 16) << false;
        QTest::newRow("a folder, no file manager") << "Folder" << QByteArray() << false;
    }
    void files()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(bool, expected);
        const QString file = path("files/" + name);
        if (name == QLatin1String("Folder"))
            QVERIFY(QDir().mkpath(file));
        else
            TestSupport::writeFile(file, contents);
        QCOMPARE(MimeApps::hasApplicationForFile(file, folders()), expected);
    }
};

QTEST_GUILESS_MAIN(tst_MimeApps)
#include "tst_mimeapps.moc"
