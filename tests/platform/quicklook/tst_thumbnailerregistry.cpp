// Reading the desktop's thumbnailer key files and building their commands.
#include "platform/quicklook/FreedesktopThumbnailCache.h"
#include "platform/quicklook/ThumbnailerRegistry.h"
#include "support/TestSupport.h"

#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

class tst_ThumbnailerRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows marked false expect no result at all, not the arguments read up to the mistake.
    void splitExec_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "thumb -s %s %u %o" << QStringList{"thumb", "-s", "%s", "%u", "%o"} << true;
        QTest::newRow("extra spaces") << "  thumb   %i  " << QStringList{"thumb", "%i"} << true;
        QTest::newRow("quoted with space")
            << "\"/opt/my tools/thumb\" --in=%i" << QStringList{"/opt/my tools/thumb", "--in=%i"} << true;
        // Without the C++ escapes the argument is "a \"b\" \$c \\d \`e". Within quotes a backslash
        // may stand before a quote, a dollar sign, a backslash or a backtick, and is then dropped.
        QTest::newRow("escapes in quotes")
            << "thumb \"a \\\"b\\\" \\$c \\\\d \\`e\"" << QStringList{"thumb", "a \"b\" $c \\d `e"} << true;
        // An empty pair of quotes is an argument of its own and must not vanish like extra spaces.
        QTest::newRow("empty quoted argument") << "thumb \"\" %o" << QStringList{"thumb", "", "%o"} << true;
        QTest::newRow("unterminated quote") << "thumb \"abc" << QStringList{} << false;
        QTest::newRow("bad escape") << "thumb \"\\q\"" << QStringList{} << false;
    }
    void splitExec()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, args);
        QFETCH(bool, valid);
        const auto result = ThumbnailerRegistry::splitExec(exec);
        // Compared first: a mismatch leaves the function here, so the result is only dereferenced
        // when it holds a value.
        QCOMPARE(result.has_value(), valid);
        if (valid)
            QCOMPARE(*result, args);
    }

    void parseKeyFile()
    {
        // The Exec of the other group must be ignored. In the file, \s stands for a space and is
        // replaced before the command is split, so "thumb\s%o" becomes two arguments.
        const QByteArray file = "# comment\n[Desktop Entry]\nExec=wrong\n"
                                "[Thumbnailer Entry]\nTryExec=sh\nExec=sh -c thumb\\s%o %u\n"
                                "MimeType=video/mp4;video/x-matroska;\n";
        const auto t = ThumbnailerRegistry::parse(file, "v.thumbnailer");
        QVERIFY(t);
        QCOMPARE(t->tryExec, QStringLiteral("sh"));
        QCOMPARE(t->exec, (QStringList{"sh", "-c", "thumb", "%o", "%u"}));
        // The semicolon at the end closes the last type and does not add an empty one.
        QCOMPARE(t->mimeTypes, (QStringList{"video/mp4", "video/x-matroska"}));
        // Both Exec and MimeType are required; each of these two files lacks one of them.
        QVERIFY(!ThumbnailerRegistry::parse("[Thumbnailer Entry]\nMimeType=a/b;\n", "x"));
        QVERIFY(!ThumbnailerRegistry::parse("[Thumbnailer Entry]\nExec=sh %u\n", "x"));
    }

    void commandKeepsEachArgumentWhole()
    {
        ThumbnailerRegistry::Thumbnailer t;
        // The command is already split when the placeholders are filled in, so a value cannot
        // break into several arguments. "%%" gives one percent sign, the unknown "%k" is dropped
        // from "x%ky", and "%f", which leaves nothing, is left out altogether.
        t.exec = {"sh", "--size=%s", "%i", "%u", "%o", "100%%", "%f", "x%ky"};
        // Spaces, a semicolon and $(id) would mean something to a shell; here they must arrive
        // unchanged inside one argument.
        const QString input = "/tmp/my file; rm -rf ~ $(id).mkv";
        const auto cmd = t.command("file:///x", input, "/out/t.png", 256);
        QVERIFY(cmd);
        QCOMPARE(cmd->first, QStandardPaths::findExecutable("sh"));
        QCOMPARE(cmd->second, (QStringList{"--size=256", input, "file:///x", "/out/t.png", "100%", "xy"}));
    }

    void missingProgramsAreNotInstalled()
    {
        ThumbnailerRegistry::Thumbnailer t;
        t.exec = {"selvane-no-such-thumbnailer", "%i"};
        QVERIFY(!t.isInstalled());
        QVERIFY(!t.command("u", "i", "o", 1));
        t.exec = {"sh", "%i"};
        QVERIFY(t.isInstalled());
        // TryExec decides as well: sh is still found, but a missing TryExec program makes the
        // entry count as not installed. Left empty, as above, it is no obstacle.
        t.tryExec = "/nonexistent/tool";
        QVERIFY(!t.isInstalled());
    }

    void earlierFoldersWin()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("home/thumbnailers");
        const QString second = dir.filePath("system/thumbnailers");
        TestSupport::writeFile(first + "/a.thumbnailer", "[Thumbnailer Entry]\nExec=sh first\nMimeType=video/mp4;\n");
        TestSupport::writeFile(second + "/a.thumbnailer",
                               "[Thumbnailer Entry]\nExec=sh second\nMimeType=video/mp4;image/png\n");
        TestSupport::writeFile(second + "/b.thumbnailer",
                               "[Thumbnailer Entry]\nExec=sh b\nMimeType=video/mp4;image/png;\n");
        TestSupport::writeFile(second + "/c.thumbnailer",
                               "[Thumbnailer Entry]\nExec=selvane-missing %u\nMimeType=text/x-csrc;\n");
        const ThumbnailerRegistry reg({first, second});
        // Four files give three entries, because the second a.thumbnailer is hidden by the first
        // of the same name. The entry in c.thumbnailer counts although its program is missing.
        QCOMPARE(reg.thumbnailers().size(), 3);

        auto t = reg.thumbnailerFor(QString("video/mp4"));
        QVERIFY(t);
        QCOMPARE(t->exec.last(), QStringLiteral("first"));
        // The hidden a.thumbnailer of the second folder does not count.
        t = reg.thumbnailerFor(QString("image/png"));
        QVERIFY(t);
        QCOMPARE(t->name, QStringLiteral("b.thumbnailer"));
        // The entry for this type is listed, but its program is not installed, so the lookup
        // passes it over.
        QVERIFY(!reg.thumbnailerFor(QString("text/x-csrc")));
        // Aliases of a type find the thumbnailer too.
        const QMimeType mime = QMimeDatabase().mimeTypeForName("video/mp4");
        QVERIFY(reg.thumbnailerFor(mime));
    }

    void defaultFoldersFollowXdg()
    {
        // The relative entry is dropped and the slash after /opt/a is not doubled. The home folder
        // comes first, so a user's own files win over the system's.
        qputenv("XDG_DATA_DIRS", "/opt/a/:relative:/usr/share");
        qputenv("XDG_DATA_HOME", "/home/u/.local/share");
        QCOMPARE(ThumbnailerRegistry::defaultSearchFolders(),
                 (QStringList{"/home/u/.local/share/thumbnailers", "/opt/a/thumbnailers", "/usr/share/thumbnailers"}));
        qputenv("XDG_DATA_DIRS", "");
        // mid(1) skips the home folder, which is still set from above; what remains are the two
        // standard system folders.
        QCOMPARE(ThumbnailerRegistry::defaultSearchFolders().mid(1),
                 (QStringList{"/usr/local/share/thumbnailers", "/usr/share/thumbnailers"}));
    }

    // The exact spelling matters because cache entries are named after a hash of the URI: one
    // character escaped differently would lead to another file name. Escapes use capital hex
    // digits, and other letters are escaped byte by byte in UTF-8, so "ü" becomes %C3%BC.
    void fileUris_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("uri");
        QTest::newRow("plain") << "/home/u/a.png"
                               << "file:///home/u/a.png";
        QTest::newRow("space and hash") << "/a b/c#1.png"
                                        << "file:///a%20b/c%231.png";
        QTest::newRow("kept punctuation") << "/x/(1)+a,b=c&d@e~f!$'*:-_.png"
                                          << "file:///x/(1)+a,b=c&d@e~f!$'*:-_.png";
        QTest::newRow("escaped punctuation") << "/x/a;b?c%d[e]\"<>"
                                             << "file:///x/a%3Bb%3Fc%25d%5Be%5D%22%3C%3E";
        QTest::newRow("utf-8") << QString::fromUtf8("/Bilder/Grüße.jpg") << "file:///Bilder/Gr%C3%BC%C3%9Fe.jpg";
    }
    void fileUris()
    {
        QFETCH(QString, path);
        QFETCH(QString, uri);
        QCOMPARE(FreedesktopThumbnailCache::fileUri(path), uri);
    }

    void pngTextChunks()
    {
        // Builds a PNG chunk: four bytes of length, highest first, the type, the data and four
        // bytes for the CRC. The length counts the data alone.
        auto chunk = [](const char* type, const QByteArray& data) {
            QByteArray out(4, '\0');
            qToBigEndian<quint32>(quint32(data.size()), out.data());
            return out + type + data + QByteArray(4, '\0'); // the CRC is not checked here
        };
        // qCompress puts four bytes with the original length in front of the zlib stream; a PNG
        // chunk holds just the stream, so they are cut off.
        auto zlib = [](const QByteArray& text) { return qCompress(text).mid(4); };
        // Eight MiB of one letter shrink to a few thousand bytes. The reader must not hand out
        // such a text, yet keep those read before it.
        const QByteArray bomb = zlib(QByteArray(8 * 1024 * 1024, 'a'));
        QVERIFY(bomb.size() > 4096);
        // Lengths are given explicitly because the data contains zero bytes: "Thumb::MTime" has 12
        // letters, and the zero that ends the keyword makes 13. The last text follows IEND, where
        // reading has to stop.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8)
            + chunk("tEXt", QByteArray("Thumb::MTime\0", 13) + "1700000000")
            + chunk("zTXt", QByteArray("Thumb::URI\0\0", 12) + zlib("file:///long/path.png"))
            + chunk("iTXt", QByteArray("Title\0\0\0en\0\0", 12) + "Gr\xc3\xbc\xc3\x9f")
            + chunk("zTXt", QByteArray("Bomb\0\0", 6) + bomb) + chunk("IEND", {})
            + chunk("tEXt", QByteArray("After\0end", 9));
        const QHash<QString, QString> texts = FreedesktopThumbnailCache::pngTexts(png);
        QCOMPARE(texts.value("Thumb::MTime"), QStringLiteral("1700000000"));
        QCOMPARE(texts.value("Thumb::URI"), QStringLiteral("file:///long/path.png"));
        QCOMPARE(texts.value("Title"), QString::fromUtf8("Grüß"));
        QVERIFY(texts.value("Bomb").isEmpty());
        QVERIFY(!texts.contains("After"));
        // A chunk claiming more bytes than the file has ends the reading.
        QByteArray cut = png.left(40);
        QVERIFY(FreedesktopThumbnailCache::pngTexts(cut).size() <= 1);
        QVERIFY(FreedesktopThumbnailCache::pngTexts("not a png").isEmpty());
    }

    void entryNameIsTheMd5OfTheUri()
    {
        // The thumbnail standard's own example.
        QCOMPARE(FreedesktopThumbnailCache::entryFileName("file:///home/jens/photos/me.png"),
                 QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png"));
    }
};

// No part of this test needs a window, so it runs with a plain QCoreApplication and without a
// display.
QTEST_GUILESS_MAIN(tst_ThumbnailerRegistry)
#include "tst_thumbnailerregistry.moc"
