/*
 * Checks how files are sorted into categories and what each category carries: its texts, tint,
 * extensions and metadata query. Classification takes a path, an optional content type and a
 * screen capture flag; a known type decides first, the extension steps in when there is none or it
 * is unknown, and the flag adds screenshots on top. The classify rows pin single decisions, while
 * a later test runs the whole extension table through the content types to show that both routes
 * agree. Sets are compared as text, so a failure prints the category names.
 */
#include "core/model/FileCategory.h"

#include "platform/contenttypes/ContentType.h"

#include <QSet>
#include <QTest>

// Lets the set travel inside a QVariant, which the test table needs to store it as a column and
// fetch it again.
Q_DECLARE_METATYPE(FileCategorySet)

namespace {
// Classifies by name alone, through the type the content-type layer gives for that name. A name
// without a known type is passed on with no type, which leaves the decision to the extension. The
// capture flag is fixed to false, so screenshots cannot come out of this helper.
FileCategorySet classifyName(const QString& name, bool isDirectory = false)
{
    const auto type = ContentType::forFileName(name, isDirectory);
    return FileCategory::classify(QStringLiteral("/home/u/") + name,
                                  type ? std::optional<QString>(type->identifier()) : std::nullopt, false);
}

// Turns a set into text such as {images,screenshots}, in the order of values(), or {} when it is
// empty. Equal sets give equal text because that order does not depend on the order of insertion.
QString describe(const FileCategorySet& s)
{
    QStringList out;
    for (FileCategory c : s.values())
        out << c.rawValue();
    return '{' + out.join(',') + '}';
}
} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once for each row.
class tst_FileCategory : public QObject {
    Q_OBJECT

private slots:
    void casesAndDisplay_data();
    void casesAndDisplay();
    void rawValuesAreExact();
    void extensionTables();
    void spotlightPredicates();
    void classify_data();
    void classify();
    void tableExtensionsClassifyTheSameThroughTheirTypes();
    void categorySet();
};

void tst_FileCategory::casesAndDisplay_data()
{
    QTest::addColumn<int>("index");
    // This text serves as raw value and as id, and fromRawValue must lead from it back to the same
    // category.
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("b");

    QTest::newRow("images") << 0 << "images"
                            << "Images"
                            << "photo.on.rectangle.angled" << 0.95 << 0.55 << 0.25;
    QTest::newRow("videos") << 1 << "videos"
                            << "Videos"
                            << "film.stack" << 0.86 << 0.30 << 0.42;
    QTest::newRow("music") << 2 << "music"
                           << "Music"
                           << "music.note.list" << 0.62 << 0.36 << 0.90;
    QTest::newRow("documents") << 3 << "documents"
                               << "Documents"
                               << "doc.richtext" << 0.24 << 0.52 << 0.95;
    QTest::newRow("archives") << 4 << "archives"
                              << "Archives"
                              << "archivebox" << 0.55 << 0.47 << 0.36;
    QTest::newRow("apps") << 5 << "apps"
                          << "Apps"
                          << "app.badge" << 0.20 << 0.70 << 0.80;
    QTest::newRow("screenshots") << 6 << "screenshots"
                                 << "Screenshots"
                                 << "camera.viewfinder" << 0.30 << 0.72 << 0.45;
    QTest::newRow("installers") << 7 << "installers"
                                << "Installers"
                                << "shippingbox" << 0.45 << 0.50 << 0.60;
}

void tst_FileCategory::casesAndDisplay()
{
    QFETCH(int, index);
    QFETCH(QString, raw);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    QFETCH(double, r);
    QFETCH(double, g);
    QFETCH(double, b);

    // The count is checked in each row, so a ninth category fails here until the table above gets
    // a row for it.
    QCOMPARE(FileCategory::allCases().size(), 8);
    const FileCategory c = FileCategory::allCases().at(index);
    QCOMPARE(c.rawValue(), raw);
    QCOMPARE(c.id(), raw);
    QCOMPARE(c.title(), title);
    QCOMPARE(c.symbol(), symbol);
    QCOMPARE(FileCategory::fromRawValue(raw), std::optional<FileCategory>(c));
    const QColor tint = c.tint();
    // QColor keeps its channels as integers, so 0.95 need not come back exactly. The tolerance is
    // just above half of an 8-bit step (1/510, about 0.00196), so a colour rounded to 8 bits still
    // passes and one that is a whole step off does not.
    QVERIFY(qAbs(tint.redF() - r) < 0.002);
    QVERIFY(qAbs(tint.greenF() - g) < 0.002);
    QVERIFY(qAbs(tint.blueF() - b) < 0.002);
    QCOMPARE(tint.alphaF(), 1.0f);
}

void tst_FileCategory::rawValuesAreExact()
{
    // Near misses in case, spacing, number and prefix give no category. The word itself is the
    // failure message, since the loop has no row name to show.
    for (const char* bad : {"Images", "IMAGES", " images", "image", "", "cat.images"})
        QVERIFY2(!FileCategory::fromRawValue(QString::fromLatin1(bad)), bad);
}

void tst_FileCategory::extensionTables()
{
    // The listed extensions of every category (Linux package formats and
    // desktop entries come on top of them).
    const QList<QStringList> listed{
        {"jpg", "jpeg", "png", "gif", "heic", "heif", "tif", "tiff", "bmp", "webp", "svg", "raw", "cr2", "nef", "arw",
         "dng", "psd", "ico", "avif"},
        {"mov", "mp4", "m4v", "avi", "mkv", "webm", "wmv", "flv", "mpg", "mpeg", "3gp"},
        {"mp3", "m4a", "aac", "wav", "aiff", "aif", "flac", "ogg", "opus", "alac", "wma"},
        {"pdf",  "doc",     "docx", "pages", "txt",  "rtf", "rtfd", "md",  "markdown", "xls",
         "xlsx", "numbers", "csv",  "ppt",   "pptx", "key", "odt",  "ods", "odp",      "epub"},
        {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst", "lz", "lzma", "cab"},
        {"app"},
        {},
        {"dmg", "pkg", "mpkg", "iso"},
    };
    // Collected over all the categories, not one at a time: an extension listed twice would make
    // the category of an untyped file depend on which table is asked first.
    QSet<QString> seen;
    for (FileCategory c : FileCategory::allCases()) {
        const QStringList& exts = c.extensions();
        // The category's integer value picks its list, so the lists above must stand in the order
        // of the cases. Only containment is checked here, which leaves room for further extensions
        // in the real table.
        for (const QString& e : listed.at(int(c)))
            QVERIFY2(exts.contains(e), qPrintable(c.rawValue() + ": " + e));
        for (const QString& e : exts) {
            // Table entries are lower case while file names match in any case, as the MP3 row of
            // the classify table shows. An entry with a capital would break that scheme.
            QCOMPARE(e, e.toLower());
            QVERIFY2(!seen.contains(e), qPrintable("in two categories: " + e));
            seen.insert(e);
        }
    }
    // No extension can mean a screenshot; that category comes from the capture flag alone.
    QVERIFY(FileCategory(FileCategory::screenshots).extensions().isEmpty());
    QVERIFY(FileCategory(FileCategory::installers).extensions().contains("deb"));
    QVERIFY(FileCategory(FileCategory::apps).extensions().contains("desktop"));
}

void tst_FileCategory::spotlightPredicates()
{
    // A single identifier is the condition itself, not a compound of one.
    const MetadataPredicate images = FileCategory(FileCategory::images).spotlightPredicate();
    QCOMPARE(images.kind(), MetadataPredicate::Kind::comparison);
    QCOMPARE(images.format(), QString("kMDItemContentTypeTree == \"public.image\""));
    QCOMPARE(FileCategory(FileCategory::apps).spotlightPredicate().format(),
             QString("kMDItemContentTypeTree == \"com.apple.application-bundle\""));

    // Asks for the capture attribute instead of a content type, since a screenshot shares its type
    // with other images.
    QCOMPARE(FileCategory(FileCategory::screenshots).spotlightPredicate().format(),
             QString("kMDItemIsScreenCapture == 1"));

    const MetadataPredicate docs = FileCategory(FileCategory::documents).spotlightPredicate();
    QCOMPARE(docs.kind(), MetadataPredicate::Kind::orCompound);
    // The order matters as well as the content, because the subpredicates are compared by position
    // below.
    const QStringList docTypes{"com.adobe.pdf",
                               "public.plain-text",
                               "public.rtf",
                               "net.daringfireball.markdown",
                               "public.presentation",
                               "public.spreadsheet",
                               "org.openxmlformats.wordprocessingml.document",
                               "com.microsoft.word.doc",
                               "com.apple.iwork.pages.sffpages",
                               "com.apple.iwork.pages.pages",
                               "org.oasis-open.opendocument.text",
                               "org.idpf.epub-container"};
    // Checked before the loop, so that at(i) stays in range and a surplus identifier is noticed
    // too.
    QCOMPARE(docs.subpredicates().size(), docTypes.size());
    for (int i = 0; i < docTypes.size(); ++i)
        QCOMPARE(docs.subpredicates().at(i),
                 MetadataPredicate::equal("kMDItemContentTypeTree", QVariant(docTypes.at(i))));

    const MetadataPredicate installers = FileCategory(FileCategory::installers).spotlightPredicate();
    // The text form joins the conditions with OR and puts no parentheses around the whole.
    QCOMPARE(installers.format(),
             QString("kMDItemContentTypeTree == \"com.apple.disk-image-udif\" OR kMDItemContentTypeTree == "
                     "\"com.apple.disk-image\" "
                     "OR kMDItemContentTypeTree == \"com.apple.installer-package-archive\" "
                     "OR kMDItemContentTypeTree == \"com.apple.installer-package\""));
    QCOMPARE(FileCategory(FileCategory::archives).spotlightPredicate().subpredicates().size(), 6);

    // Every identifier a predicate names is a type the content-type layer knows,
    // so that the metadata index can match it.
    for (FileCategory c : FileCategory::allCases())
        for (const QString& id : c.contentTypeTree())
            QVERIFY2(ContentType::fromIdentifier(id), qPrintable(id));
}

void tst_FileCategory::classify_data()
{
    using F = FileCategory;
    QTest::addColumn<QString>("path");
    // The column holds plain text, so an empty string has to stand for a missing type; classify()
    // turns it into nullopt.
    QTest::addColumn<QString>("contentType"); // empty: none
    QTest::addColumn<bool>("screenCapture");
    QTest::addColumn<FileCategorySet>("expected");

    // The flag adds a category to the one found from the type, so an image capture lands in both.
    QTest::newRow("screen capture image") << "/h/Screenshot 1.png"
                                          << "public.png" << true << FileCategorySet{F::screenshots, F::images};
    // The flag is enough by itself: neither a type nor a known extension is needed.
    QTest::newRow("flag alone") << "/h/capture.xyz"
                                << "" << true << FileCategorySet{F::screenshots};
    QTest::newRow("flag and no extension") << "/h/capture"
                                           << "" << true << FileCategorySet{F::screenshots};
    // The name is no evidence at this level. Judging a capture by its name is left to the code
    // that sets the flag, which the FileItem tests cover.
    QTest::newRow("screenshot name without flag") << "/h/Screenshot 1.png"
                                                  << "public.png" << false << FileCategorySet{F::images};
    // The identifier speaks of an archive, yet the file counts as an installer and not as an
    // archive as well.
    QTest::newRow("flat installer package")
        << "/h/Setup.pkg"
        << "com.apple.installer-package-archive" << false << FileCategorySet{F::installers};
    QTest::newRow("installer bundle") << "/h/Setup.mpkg"
                                      << "com.apple.installer-package" << false << FileCategorySet{F::installers};
    QTest::newRow("udif disk image") << "/h/App.dmg"
                                     << "com.apple.disk-image-udif" << false << FileCategorySet{F::installers};
    QTest::newRow("iso disk image") << "/h/debian.iso"
                                    << "public.iso-image" << false << FileCategorySet{F::installers};
    QTest::newRow("disk image without extension") << "/h/image"
                                                  << "public.disk-image" << false << FileCategorySet{F::installers};
    QTest::newRow("deb package") << "/h/tool_1.0_amd64.deb"
                                 << "org.debian.deb-archive" << false << FileCategorySet{F::installers};
    // Mixed case in the extension is no obstacle, and no type is needed.
    QTest::newRow("AppImage by extension") << "/h/Tool.AppImage"
                                           << "" << false << FileCategorySet{F::installers};
    QTest::newRow("app bundle by type") << "/h/Calculator"
                                        << "com.apple.application-bundle" << false << FileCategorySet{F::apps};
    QTest::newRow("app by extension") << "/h/Calculator.app"
                                      << "" << false << FileCategorySet{F::apps};
    QTest::newRow("desktop entry") << "/h/firefox.desktop"
                                   << "org.freedesktop.desktop-entry" << false << FileCategorySet{F::apps};
    QTest::newRow("zip archive") << "/h/a.zip"
                                 << "public.zip-archive" << false << FileCategorySet{F::archives};
    QTest::newRow("docx by type") << "/h/a.docx"
                                  << "org.openxmlformats.wordprocessingml.document" << false
                                  << FileCategorySet{F::documents};
    QTest::newRow("doc by extension") << "/h/a.doc"
                                      << "" << false << FileCategorySet{F::documents};
    QTest::newRow("pages by extension") << "/h/a.pages"
                                        << "" << false << FileCategorySet{F::documents};
    QTest::newRow("key by extension") << "/h/a.key"
                                      << "" << false << FileCategorySet{F::documents};
    QTest::newRow("numbers by extension") << "/h/a.numbers"
                                          << "" << false << FileCategorySet{F::documents};
    // Source code reaches documents through its type. The next row has the same path without the
    // type and gets nothing, so "c" is not in the extension table.
    QTest::newRow("C source by fallback") << "/h/main.c"
                                          << "public.c-source" << false << FileCategorySet{F::documents};
    QTest::newRow("C source without type") << "/h/main.c"
                                           << "" << false << FileCategorySet{};
    QTest::newRow("script by fallback") << "/h/run.py"
                                        << "public.python-script" << false << FileCategorySet{F::documents};
    QTest::newRow("pdf without extension") << "/h/report"
                                           << "com.adobe.pdf" << false << FileCategorySet{F::documents};
    // A known type can also mean no category. HTML does not share the treatment of the source and
    // script types above.
    QTest::newRow("html is no document") << "/h/page.html"
                                         << "public.html" << false << FileCategorySet{};
    QTest::newRow("upper case MP3") << "/h/SONG.MP3"
                                    << "" << false << FileCategorySet{F::music};
    // The two sources disagree on purpose: the extension says music, the type says video, and the
    // type wins.
    QTest::newRow("type beats extension") << "/h/clip.mp3"
                                          << "public.mpeg-4" << false << FileCategorySet{F::videos};
    // This type does not tell sound from picture, and such a file is counted as a video.
    QTest::newRow("audiovisual not audio") << "/h/stream"
                                           << "public.audiovisual-content" << false << FileCategorySet{F::videos};
    QTest::newRow("audio") << "/h/a.flac"
                           << "org.xiph.flac" << false << FileCategorySet{F::music};
    // An identifier that is not known is treated like a missing one, so the extension decides:
    // .mp3 gives music. With an unknown extension too, as in the next row, nothing is left to go
    // by.
    QTest::newRow("unknown type, known extension") << "/h/a.mp3"
                                                   << "com.example.bogus" << false << FileCategorySet{F::music};
    QTest::newRow("unknown type, unknown extension") << "/h/a.xyz"
                                                     << "com.example.bogus" << false << FileCategorySet{};
    QTest::newRow("empty type text") << "/h/a.png"
                                     << "" << false << FileCategorySet{F::images};
    QTest::newRow("nothing known") << "/h/a.xyz"
                                   << "" << false << FileCategorySet{};
    // The extension comes from the last path component. Searching the whole path for a dot would
    // find "png/file" here.
    QTest::newRow("dot in folder only") << "/h/photos.png/file"
                                        << "" << false << FileCategorySet{};
    // Nothing follows the dot, so the extension is empty and matches no category.
    QTest::newRow("trailing dot") << "/h/file."
                                  << "" << false << FileCategorySet{};
    // Dashes, a newline and a non-ASCII letter before the dot must not disturb finding the
    // extension, which is also in upper case.
    QTest::newRow("odd name") << "/h/--rf \n\u00e9.JPEG"
                              << "" << false << FileCategorySet{F::images};
    // An ordinary folder has a known type but belongs to no category.
    QTest::newRow("folder") << "/h/Photos"
                            << "public.folder" << false << FileCategorySet{};
}

void tst_FileCategory::classify()
{
    QFETCH(QString, path);
    QFETCH(QString, contentType);
    QFETCH(bool, screenCapture);
    QFETCH(FileCategorySet, expected);
    const std::optional<QString> type = contentType.isEmpty() ? std::nullopt : std::optional<QString>(contentType);
    const FileCategorySet got = FileCategory::classify(path, type, screenCapture);
    QCOMPARE(describe(got), describe(expected));
    // At most one category besides screenshots, and screenshots only from the flag.
    FileCategorySet rest = got;
    // Works on a copy, since got is still needed with screenshots in it for the last check.
    rest.remove(FileCategory::screenshots);
    QVERIFY(rest.size() <= 1);
    QCOMPARE(got.contains(FileCategory::screenshots), screenCapture);
}

void tst_FileCategory::tableExtensionsClassifyTheSameThroughTheirTypes()
{
    // A file named with a category's extension lands in that category whether or
    // not the content type of its name is known: the type table and the
    // extension table must not disagree.
    for (FileCategory c : FileCategory::allCases()) {
        for (const QString& ext : c.extensions()) {
            const QString name = "file." + ext;
            // For "mp3" this classifies "file.mp3" and expects exactly {music}. Exactness matters:
            // a second category coming in through the type would fail as well. Screenshots has no
            // extensions, so its inner loop has no turns.
            QCOMPARE(describe(classifyName(name)), describe(FileCategorySet{c}));
            // Upper case has to survive both routes, the type lookup by name and the extension
            // table.
            QCOMPARE(describe(classifyName("FILE." + ext.toUpper())), describe(FileCategorySet{c}));
        }
    }
    // Folders with bundle extensions.
    QCOMPARE(describe(classifyName("Calculator.app", true)), describe(FileCategorySet{FileCategory::apps}));
    QCOMPARE(describe(classifyName("Letter.rtfd", true)), describe(FileCategorySet{FileCategory::documents}));
    QCOMPARE(describe(classifyName("Setup.mpkg", true)), describe(FileCategorySet{FileCategory::installers}));
    // A folder without a bundle extension stays uncategorised, so the categories above come from
    // the extension and not from being a folder.
    QCOMPARE(describe(classifyName("Photos", true)), describe(FileCategorySet{}));
}

void tst_FileCategory::categorySet()
{
    FileCategorySet s;
    QVERIFY(s.isEmpty());
    s.insert(FileCategory::installers);
    s.insert(FileCategory::images);
    // A repeated insert changes nothing, hence the size of 2 after three inserts.
    s.insert(FileCategory::images);
    QCOMPARE(s.size(), 2);
    QVERIFY(s.contains(FileCategory::images));
    QVERIFY(!s.contains(FileCategory::videos));
    // Values come in the order of the cases, not of insertion: images has index 0 and installers
    // 7, although installers went in first.
    QCOMPARE(s.values(), (QList<FileCategory>{FileCategory::images, FileCategory::installers}));
    QVERIFY(s == (FileCategorySet{FileCategory::installers, FileCategory::images}));
    s.remove(FileCategory::images);
    // Music was not in the set; removing an absent category is allowed and leaves the rest alone.
    s.remove(FileCategory::music);
    QCOMPARE(s.values(), QList<FileCategory>{FileCategory::installers});
}

// No GUI application is started. The test needs QColor values only, and these work without one.
QTEST_GUILESS_MAIN(tst_FileCategory)
#include "tst_filecategory.moc"
