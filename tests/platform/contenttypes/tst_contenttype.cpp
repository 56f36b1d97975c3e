/*
 * Checks the content type table and the reading of desktop entries against fixed expectations.
 * Types are found by identifier, extension or file name, and answers are compared as identifiers,
 * with an empty string standing for no type. Two cases walk the table by index, so a type added to
 * it is checked without a new row here. Desktop entries are passed in as raw bytes and need no
 * installed applications, while the program lookup uses a temporary folder and changes PATH for
 * its duration. Some file name cases depend on the machine's shared MIME database.
 */
#include "platform/contenttypes/ContentType.h"
#include "platform/contenttypes/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// A slot ending in _data fills a table, and Qt Test then runs the slot of the same name without
// that ending once for each row. Column names and types there must match the QFETCH lines here.
class tst_ContentType : public QObject {
    Q_OBJECT

private slots:
    void identifiersAreExact();
    void everyTypeIsConsistent();
    void conformance_data();
    void conformance();
    void treeListsSelfThenAncestors();
    void fromExtension_data();
    void fromExtension();
    void forFileName_data();
    void forFileName();
    void aNamePatternDoesNotSpeakForItsExtension();
    void describedAndPreferredExtension();
    void desktopEntryName_data();
    void desktopEntryName();
    void desktopEntryLaunch_data();
    void desktopEntryLaunch();
    void desktopEntryProgramIsResolved();
};

void tst_ContentType::identifiersAreExact()
{
    QVERIFY(ContentType::fromIdentifier(u"public.image"));
    QCOMPARE(ContentType::fromIdentifier(u"public.image")->identifier(), QString("public.image"));
    // Lookup neither folds case nor trims, unlike the lookup by extension, which ignores case.
    QVERIFY(!ContentType::fromIdentifier(u"Public.Image"));
    QVERIFY(!ContentType::fromIdentifier(u"public.image "));
    QVERIFY(!ContentType::fromIdentifier(u""));
    QVERIFY(!ContentType::fromIdentifier(u"com.example.unknown"));
    // Valid indexes run from 0 to count() - 1, and both neighbours of that range give no type.
    QVERIFY(!ContentType::fromIndex(-1));
    QVERIFY(!ContentType::fromIndex(ContentType::count()));

    // The named types the category rules use are the ones their identifiers give.
    QCOMPARE(ContentType::image().identifier(), QString("public.image"));
    // A named accessor pointing at the wrong table entry would give wrong categories without any
    // lookup failing, so the identifiers are compared.
    QCOMPARE(ContentType::diskImage().identifier(), QString("public.disk-image"));
    QCOMPARE(ContentType::applicationBundle().identifier(), QString("com.apple.application-bundle"));
    QCOMPARE(ContentType::epub().identifier(), QString("org.idpf.epub-container"));
}

void tst_ContentType::everyTypeIsConsistent()
{
    // Identifiers seen so far. Two entries sharing one would make the lookup by identifier
    // ambiguous.
    QSet<QString> ids;
    for (int i = 0; i < ContentType::count(); ++i) {
        const auto t = ContentType::fromIndex(i);
        QVERIFY(t);
        const QString id = t->identifier();
        QVERIFY2(!ids.contains(id), qPrintable("duplicate identifier " + id));
        ids.insert(id);
        // Index to identifier and back must end at the same entry.
        QCOMPARE(ContentType::fromIdentifier(id)->index(), i);
        QVERIFY2(!t->localizedDescription().isEmpty(), qPrintable(id));
        // Conformance includes the type itself, so a rule that tests for a type also accepts
        // exactly that type.
        QVERIFY2(t->conformsTo(*t), qPrintable(id));
        // Everything is an item or content (or both), as on the platform the identifiers come from.
        QVERIFY2(t->conformsTo(ContentType::item()) || t->conformsTo(ContentType::content()), qPrintable(id));
        // The preferred extension leads back to the type.
        if (!t->preferredExtension().isEmpty())
            QCOMPARE(ContentType::fromExtension(t->preferredExtension())->identifier(), id);
    }
}

// Conformance goes one way, from the special to the general, and passes through intermediate
// types. The rows pair each kind with a parent it must have or one it must not have.
void tst_ContentType::conformance_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("conforms");

    QTest::newRow("png image") << "public.png"
                               << "public.image" << true;
    QTest::newRow("png data") << "public.png"
                              << "public.data" << true;
    QTest::newRow("png content") << "public.png"
                                 << "public.content" << true;
    QTest::newRow("png item") << "public.png"
                              << "public.item" << true;
    QTest::newRow("png not movie") << "public.png"
                                   << "public.movie" << false;
    // The reverse of the first row: a parent does not conform to its child.
    QTest::newRow("image not png") << "public.image"
                                   << "public.png" << false;
    QTest::newRow("heic image") << "public.heic"
                                << "public.image" << true;
    QTest::newRow("cr2 raw image") << "com.canon.cr2-raw-image"
                                   << "public.image" << true;
    QTest::newRow("mp3 audio") << "public.mp3"
                               << "public.audio" << true;
    QTest::newRow("mp3 audiovisual") << "public.mp3"
                                     << "public.audiovisual-content" << true;
    QTest::newRow("mp3 not movie") << "public.mp3"
                                   << "public.movie" << false;
    QTest::newRow("mkv movie") << "org.matroska.mkv"
                               << "public.movie" << true;
    QTest::newRow("movie not audio") << "public.movie"
                                     << "public.audio" << false;
    QTest::newRow("zip archive") << "public.zip-archive"
                                 << "public.archive" << true;
    // A compressed tar file counts as gzip data as well, so a test for gzip accepts it.
    QTest::newRow("tgz gzip") << "org.gnu.gnu-zip-tar-archive"
                              << "org.gnu.gnu-zip-archive" << true;
    // A docx file is a zip container inside, but the table keeps it apart, or documents would pass
    // for archives. The epub row guards the same line.
    QTest::newRow("docx not zip") << "org.openxmlformats.wordprocessingml.document"
                                  << "public.zip-archive" << false;
    QTest::newRow("epub not archive") << "org.idpf.epub-container"
                                      << "public.archive" << false;
    QTest::newRow("xlsx spreadsheet") << "org.openxmlformats.spreadsheetml.sheet"
                                      << "public.spreadsheet" << true;
    QTest::newRow("keynote presentation") << "com.apple.iwork.keynote.key"
                                          << "public.presentation" << true;
    QTest::newRow("dmg disk image") << "com.apple.disk-image-udif"
                                    << "public.disk-image" << true;
    QTest::newRow("iso disk image") << "public.iso-image"
                                    << "public.disk-image" << true;
    // The word archive in the identifier means nothing; conformance comes from the table's
    // parents.
    QTest::newRow("pkg not archive") << "com.apple.installer-package-archive"
                                     << "public.archive" << false;
    // Linux package formats hang below the installer type, so a test for that one type covers them
    // too.
    QTest::newRow("deb installer") << "org.debian.deb-archive"
                                   << "com.apple.installer-package-archive" << true;
    QTest::newRow("appimage installer") << "org.appimage.appimage"
                                        << "com.apple.installer-package-archive" << true;
    // A desktop entry is a plain file, yet it counts as an application here, as a bundle folder
    // does.
    QTest::newRow("desktop entry app") << "org.freedesktop.desktop-entry"
                                       << "com.apple.application-bundle" << true;
    QTest::newRow("app bundle package") << "com.apple.application-bundle"
                                        << "com.apple.package" << true;
    QTest::newRow("app bundle directory") << "com.apple.application-bundle"
                                          << "public.directory" << true;
    QTest::newRow("c source code") << "public.c-source"
                                   << "public.source-code" << true;
    QTest::newRow("c plain text") << "public.c-source"
                                  << "public.plain-text" << true;
    QTest::newRow("python source code") << "public.python-script"
                                        << "public.source-code" << true;
    QTest::newRow("markdown plain text") << "net.daringfireball.markdown"
                                         << "public.plain-text" << true;
    // HTML is markup and stays outside plain text, while Markdown and source code are inside it.
    QTest::newRow("html not plain text") << "public.html"
                                         << "public.plain-text" << false;
    QTest::newRow("csv text") << "public.comma-separated-values-text"
                              << "public.text" << true;
    QTest::newRow("pdf not text") << "com.adobe.pdf"
                                  << "public.text" << false;
    // A parent the table does not know answers false and is no error.
    QTest::newRow("unknown parent") << "public.png"
                                    << "com.example.unknown" << false;
}

void tst_ContentType::conformance()
{
    QFETCH(QString, type);
    QFETCH(QString, parent);
    QFETCH(bool, conforms);
    const auto t = ContentType::fromIdentifier(type);
    QVERIFY(t);
    // The same question is asked in three ways, by identifier, by type and through the tree, and
    // the answers must agree.
    QCOMPARE(t->conformsTo(parent), conforms);
    // Skipped for the row with the unknown parent, as there is no type to pass.
    if (const auto p = ContentType::fromIdentifier(parent))
        QCOMPARE(t->conformsTo(*p), conforms);
    QCOMPARE(t->tree().contains(parent), conforms);
}

void tst_ContentType::treeListsSelfThenAncestors()
{
    const QStringList tree = ContentType::fromIdentifier(u"public.png")->tree();
    QCOMPARE(tree.first(), QString("public.png"));
    // Compared as sets, because just the first place is fixed and the order of the ancestors is
    // left open.
    QCOMPARE(QSet<QString>(tree.begin(), tree.end()),
             (QSet<QString>{"public.png", "public.image", "public.data", "public.content", "public.item"}));

    for (int i = 0; i < ContentType::count(); ++i) {
        const auto t = ContentType::fromIndex(i);
        const QStringList tr = t->tree();
        QCOMPARE(tr.first(), t->identifier());
        // An ancestor reached through several parents is listed once: a repeated one would make
        // the set smaller than the list.
        QCOMPARE(QSet<QString>(tr.begin(), tr.end()).size(), tr.size());
        // Ties the list to the conformance test for the whole table: nothing may appear in a tree
        // that the type does not conform to.
        for (const QString& a : tr)
            QVERIFY2(t->conformsTo(a), qPrintable(t->identifier() + " -> " + a));
    }
}

void tst_ContentType::fromExtension_data()
{
    QTest::addColumn<QString>("extension");
    // Limits the answer to types that conform to this one.
    QTest::addColumn<QString>("conformingTo"); // empty: no condition
    QTest::addColumn<QString>("expected");     // empty: none

    QTest::newRow("png") << "png"
                         << ""
                         << "public.png";
    QTest::newRow("upper case") << "PNG"
                                << ""
                                << "public.png";
    QTest::newRow("mixed case") << "JpEg"
                                << ""
                                << "public.jpeg";
    QTest::newRow("AppImage") << "AppImage"
                              << ""
                              << "org.appimage.appimage";
    QTest::newRow("deb") << "deb"
                         << ""
                         << "org.debian.deb-archive";
    QTest::newRow("desktop") << "desktop"
                             << ""
                             << "org.freedesktop.desktop-entry";
    QTest::newRow("unknown") << "xyz"
                             << ""
                             << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    // The extension is expected without its dot, and a leading dot is not removed.
    QTest::newRow("with dot") << ".png"
                              << ""
                              << "";
    QTest::newRow("conforming") << "png"
                                << "public.data"
                                << "public.png";
    // A condition the type fails gives no type at all, not the type without the condition.
    QTest::newRow("not conforming") << "png"
                                    << "public.movie"
                                    << "";
}

void tst_ContentType::fromExtension()
{
    QFETCH(QString, extension);
    QFETCH(QString, conformingTo);
    QFETCH(QString, expected);
    std::optional<ContentType> cond;
    // An identifier missing from the table would leave the condition unset, and the row would then
    // pass without testing it. Rows must therefore name known types.
    if (!conformingTo.isEmpty())
        cond = ContentType::fromIdentifier(conformingTo);
    const auto t = ContentType::fromExtension(extension, cond);
    // Turns no type into an empty string, so one comparison serves both kinds of row.
    QCOMPARE(t ? t->identifier() : QString(), expected);
}

// Names are given without a folder, and the directory flag is passed in, so no row needs a real
// file.
void tst_ContentType::forFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDirectory");
    QTest::addColumn<QString>("expected"); // empty: none

    QTest::newRow("plain") << "photo.png" << false << "public.png";
    QTest::newRow("upper case extension") << "IMG_0001.JPG" << false << "public.jpeg";
    // Only the part after the last dot is looked up: "backup.tar.gz" is taken as "gz" and gives
    // gzip, not the compressed tar type.
    QTest::newRow("last extension counts") << "backup.tar.gz" << false << "org.gnu.gnu-zip-archive";
    QTest::newRow("spaces") << "My Holiday Photo.heic" << false << "public.heic";
    // A line break is legal in a Linux file name and must not cut it short before the extension.
    QTest::newRow("newline") << "two\nlines.pdf" << false << "com.adobe.pdf";
    QTest::newRow("leading dashes") << "--rf.mp3" << false << "public.mp3";
    QTest::newRow("non-ASCII") << "r\u00e9sum\u00e9 \u65e5\u672c.docx" << false
                               << "org.openxmlformats.wordprocessingml.document";
    // U+FFFD is what Qt's decoding leaves in place of bytes that are not valid text. Such a name
    // still gets its type from the extension.
    QTest::newRow("replacement character") << "bad\ufffd\ufffd.png" << false << "public.png";
    // Without an extension there is no type, even where the MIME database has a name pattern for
    // such a file.
    QTest::newRow("no extension") << "README" << false << "";
    // The leading dot marks a hidden file and starts no extension, so "bashrc" is not looked up.
    // In ".hidden.png" the second dot counts.
    QTest::newRow("hidden file") << ".bashrc" << false << "";
    QTest::newRow("hidden file with extension") << ".hidden.png" << false << "public.png";
    QTest::newRow("trailing dot") << "notes." << false << "";
    QTest::newRow("unknown extension") << "data.xyzzy" << false << "";
    QTest::newRow("Linux installer") << "Tool-1.2-x86_64.AppImage" << false << "org.appimage.appimage";
    QTest::newRow("desktop entry") << "org.gnome.Files.desktop" << false << "org.freedesktop.desktop-entry";
    // A bundle type is only for folders; a plain file with that extension gets no bundle type.
    QTest::newRow("app as a file") << "Fake.app" << false << "";
    // The same extension as in the row above, now with the directory flag: the flag decides
    // whether bundle types may be given.
    QTest::newRow("app folder") << "Calculator.app" << true << "com.apple.application-bundle";
    QTest::newRow("rtfd folder") << "Letter.rtfd" << true << "com.apple.rtfd";
    QTest::newRow("plain folder") << "Photos" << true << "public.folder";
    // A folder gets no file type from its name and falls back to the general folder type.
    QTest::newRow("folder with a file extension") << "holiday.png" << true << "public.folder";
    // Extensions the table lacks come from the shared MIME database's name patterns.
    QTest::newRow("MIME image") << "icon.xpm" << false << "public.image";
    // The MIME database leads to a general type here, plain text, and not to one for the extension
    // itself.
    QTest::newRow("MIME text") << "fix.patch" << false << "public.plain-text";
}

void tst_ContentType::forFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, isDirectory);
    QFETCH(QString, expected);
    // Asked twice with equal arguments, so that the first call's path and the path of a remembered
    // answer are both compared with the row.
    const auto t = ContentType::forFileName(name, isDirectory);
    QCOMPARE(t ? t->identifier() : QString(), expected);
    // The cached answer for the extension is the same the second time.
    const auto again = ContentType::forFileName(name, isDirectory);
    QCOMPARE(again ? again->identifier() : QString(), expected);
}

void tst_ContentType::aNamePatternDoesNotSpeakForItsExtension()
{
    // "readme*" is a name pattern of the shared MIME database (a text file);
    // other files with the same unknown extension are no text, whichever name
    // comes first.
    if (QMimeDatabase().mimeTypeForFile(QStringLiteral("README.qqa"), QMimeDatabase::MatchExtension).name()
        != QLatin1String("text/x-readme"))
        QSKIP("the shared MIME database does not know read-me files here");
    // Gives the identifier for a plain file, or an empty string for no type.
    auto id = [](const QString& name) {
        const auto t = ContentType::forFileName(name, false);
        return t ? t->identifier() : QString();
    };
    const QString text = QStringLiteral("public.plain-text");
    // The matching name comes first here. If its answer were remembered for the extension "qqa",
    // the next two names would wrongly become text.
    QCOMPARE(id(QStringLiteral("README.qqa")), text);
    QCOMPARE(id(QStringLiteral("data.qqa")), QString());
    QCOMPARE(id(QStringLiteral("more.qqa")), QString());
    // The pattern ignores case, and the answers of none before it must not hide the match.
    QCOMPARE(id(QStringLiteral("ReadMe.qqa")), text);

    // The opposite order, with an extension not asked for before, so that nothing remembered from
    // "qqa" can help: an answer of none comes first and must not stop the read-me name from
    // matching.
    QCOMPARE(id(QStringLiteral("data.qqb")), QString());
    QCOMPARE(id(QStringLiteral("readme.qqb")), text);
    QCOMPARE(id(QStringLiteral("data.qqb")), QString());
}

void tst_ContentType::describedAndPreferredExtension()
{
    QCOMPARE(ContentType::fromIdentifier(u"public.png")->localizedDescription(), QString("PNG image"));
    // Several extensions lead to JPEG, and this is the one to use when a name has to be made.
    QCOMPARE(ContentType::fromIdentifier(u"public.jpeg")->preferredExtension(), QString("jpg"));
    // A general type stands for many formats and so has no extension of its own, which is why the
    // walk over the table skips empty ones.
    QCOMPARE(ContentType::image().preferredExtension(), QString());
}

// Each row is a whole entry as bytes, a locale in the form the environment gives it, and the name
// to show.
void tst_ContentType::desktopEntryName_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected"); // "" for none

    // GenericName is there as a near miss that must not be taken for Name. The Serbian keys exist
    // with and without a modifier, to show which one wins.
    const QByteArray localized = "[Desktop Entry]\nType=Application\nName=Image Viewer\nName[de]=Bildbetrachter\n"
                                 "Name[de_AT]=Bildanzeige\nName[sr@latin]=Preglednik\nName[sr]=\xd0\x9f\xd1\x80\n"
                                 "GenericName=Viewer\nExec=viewer %f\n";
    QTest::newRow("plain Name in C") << localized << "C"
                                     << "Image Viewer";
    QTest::newRow("no locale") << localized << ""
                               << "Image Viewer";
    // The encoding after the dot is ignored. There is no key for de_DE, so the search goes on to
    // plain "de".
    QTest::newRow("language") << localized << "de_DE.UTF-8"
                              << "Bildbetrachter";
    // The key with the country is tried before the one with the language alone.
    QTest::newRow("language and country") << localized << "de_AT.UTF-8"
                                          << "Bildanzeige";
    // There is no key for sr_RS, and the modifier is preferred to the bare language: "sr@latin"
    // wins over "sr".
    QTest::newRow("modifier") << localized << "sr_RS.UTF-8@latin"
                              << "Preglednik";
    QTest::newRow("unknown language") << localized << "fr_FR.UTF-8"
                                      << "Image Viewer";
    QTest::newRow("first of a repeated key") << QByteArray("[Desktop Entry]\nName=First\nName=Second\n") << "C"
                                             << "First";
    // Spaces around the key and the value are dropped, then the escapes are resolved: \t becomes a
    // tab, \s a space and a double backslash a single one.
    QTest::newRow("escapes and spaces") << QByteArray("[Desktop Entry]\n  Name  =  Tab\\tand\\sspace\\\\  \n") << "C"
                                        << "Tab\tand space\\";
    // A translation made of spaces counts as missing, so the plain name is used and not an empty
    // one.
    QTest::newRow("blank localized name falls back")
        << QByteArray("[Desktop Entry]\nName=Files\nName[de]=  \n") << "de_DE"
        << "Files";
    // Covers three near misses: a key before any group, a key in an action's group, and a key that
    // merely begins with "Name".
    QTest::newRow("other groups do not count")
        << QByteArray("Name=Before\n[Desktop Action new]\nName=New Window\n[Desktop Entry]\nNameless=x\nName=Browser\n")
        << "C"
        << "Browser";
    QTest::newRow("comments and CRLF") << QByteArray("# Name=Comment\r\n[Desktop Entry]\r\nName=Terminal\r\n") << "C"
                                       << "Terminal";
    QTest::newRow("no name") << QByteArray("[Desktop Entry]\nExec=rm -rf ~\n") << "C"
                             << "";
    // The literal is split because a hex escape takes every hex digit that follows, and the E
    // would become part of it. QByteArray reads up to the first zero byte, so the trailing zeros
    // are not part of the contents.
    QTest::newRow("not an entry") << QByteArray("\x7f"
                                                "ELF\x02\x01\x01\0\0\0")
                                  << "C"
                                  << "";
    // The name is returned as written, so whoever shows it has to treat it as plain text.
    QTest::newRow("markup stays text") << QByteArray("[Desktop Entry]\nName=<b>Bold</b>\n") << "C"
                                       << "<b>Bold</b>";
}

void tst_ContentType::desktopEntryName()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    // An entry without a name and one with an empty name look the same here.
    QCOMPARE(DesktopEntry::localizedName(contents, locale).value_or(QString()), expected);
}

// What the clean-up reads of an entry: whether menus hide it, and the program
// its Exec line starts.
void tst_ContentType::desktopEntryLaunch_data()
{
    // The contents go to two separate readers, so each row states both answers, even where just
    // one is of interest.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("program"); // empty: none

    // The program is the first word of the line; field codes such as %F and other arguments are
    // left out.
    QTest::newRow("plain") << QByteArray("[Desktop Entry]\nName=Editor\nExec=editor %F\n") << false << "editor";
    QTest::newRow("no display") << QByteArray("[Desktop Entry]\nExec=tool\nNoDisplay=true\n") << true << "tool";
    QTest::newRow("hidden, spaced and CRLF")
        << QByteArray("[Desktop Entry]\r\n  Hidden = true \r\nExec = /opt/x/run --a\r\n") << true << "/opt/x/run";
    // Either key is enough to hide an entry, but its value must be true: being present with false,
    // in either case of the first letter, does not count.
    QTest::newRow("false is shown") << QByteArray("[Desktop Entry]\nNoDisplay=false\nHidden=False\n") << false << "";
    QTest::newRow("any hiding key hides")
        << QByteArray("[Desktop Entry]\nNoDisplay=false\nHidden=true\n") << true << "";
    // Quotes keep a path with spaces together and are not part of the result.
    QTest::newRow("quoted program with a space")
        << QByteArray("[Desktop Entry]\nExec=\"/opt/My App/app\" --x\n") << false << "/opt/My App/app";
    // Without a closing quote, the rest of the line is taken as the program.
    QTest::newRow("unclosed quote") << QByteArray("[Desktop Entry]\nExec=\"/opt/app\n") << false << "/opt/app";
    QTest::newRow("first Exec decides") << QByteArray("[Desktop Entry]\nExec=one\nExec=two\n") << false << "one";
    // A key with no value gives no program, the same as a missing key.
    QTest::newRow("blank Exec") << QByteArray("[Desktop Entry]\nExec=\n") << false << "";
    // Keys of an action's group must neither hide the entry nor supply its program, even when they
    // come first.
    QTest::newRow("other groups do not count")
        << QByteArray("[Desktop Action x]\nExec=action\nNoDisplay=true\n[Desktop Entry]\nExec=main\n") << false
        << "main";
    QTest::newRow("comments do not count")
        << QByteArray("[Desktop Entry]\n#Exec=commented\n# NoDisplay=true\n") << false << "";
    QTest::newRow("not an entry") << QByteArray("\x7f"
                                                "ELF\x02\x01\x01\0\0\0")
                                  << false << "";
}

// Bytes that are no entry are answered as not hidden and without a program, not as an error.
void tst_ContentType::desktopEntryLaunch()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, hidden);
    QFETCH(QString, program);
    QCOMPARE(DesktopEntry::isHidden(contents), hidden);
    QCOMPARE(DesktopEntry::execProgram(contents).value_or(QString()), program);
}

void tst_ContentType::desktopEntryProgramIsResolved()
{
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // Created empty and without an execute permission, so a match below does not depend on the
    // file being executable.
    QFile tool(bin.filePath(QStringLiteral("tool")));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.close();
    // A folder on the search path, to show that a matching name alone is not enough.
    QVERIFY(QDir().mkpath(bin.filePath(QStringLiteral("folder"))));
    // The environment belongs to the whole process, so the old value is kept and put back at the
    // end.
    const QByteArray path = qgetenv("PATH");
    // The first directory does not exist and must be passed over, not end the search. The encoding
    // turns the path into the bytes the file system uses.
    qputenv("PATH", QFile::encodeName(QStringLiteral("/nonexistent:") + bin.path()));
    QCOMPARE(DesktopEntry::resolveProgram(QStringLiteral("tool")), bin.filePath(QStringLiteral("tool")));
    // An absolute path is looked at directly and comes back unchanged.
    QCOMPARE(DesktopEntry::resolveProgram(bin.filePath(QStringLiteral("tool"))), bin.filePath(QStringLiteral("tool")));
    QCOMPARE(DesktopEntry::resolveProgram(QStringLiteral("missing")), QString());
    QCOMPARE(DesktopEntry::resolveProgram(QStringLiteral("folder")), QString());
    // The folder is refused by absolute path too, not just in the search above.
    QCOMPARE(DesktopEntry::resolveProgram(bin.filePath(QStringLiteral("folder"))), QString());
    // A relative path with a slash gives nothing, although a file named "tool" is on the search
    // path.
    QCOMPARE(DesktopEntry::resolveProgram(QStringLiteral("./tool")), QString());
    // An empty name must not resolve to the searched directory itself.
    QCOMPARE(DesktopEntry::resolveProgram(QString()), QString());
    qputenv("PATH", path);
}

// No window system is needed, so the tests can run without a display. The generated moc code has
// to be included after the class, which is defined in this source file.
QTEST_GUILESS_MAIN(tst_ContentType)
#include "tst_contenttype.moc"
