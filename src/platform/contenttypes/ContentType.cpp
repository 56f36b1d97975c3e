/*
 * Maps type identifiers, file extensions and MIME types to rows of one static table, and tells
 * which type conforms to which. A registry is built from the table on first use and only read
 * afterwards, so look-ups in it take no lock; a ContentType carries just a row's index into it. A
 * file name is tried by its extension in the table first, and by the system's MIME database when
 * that gives no usable type. The answers of that slower path are cached per extension, except for
 * names that match one of the database's wider name patterns.
 */
#include "ContentType.h"

#include "platform/files/OutsideFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringTokenizer>

#include <bitset>
#include <cstring>
#include <vector>

namespace {

// A type's index is its row's position in kRows, so inserting or moving a row changes the index of
// the rows after it. Row 0 has a role of its own: known() falls back to it.
struct Row {
    const char* id;
    // Must name the ids of other rows. A misspelt one trips an assertion in a debug build and is
    // silently dropped in a release build, where the type then conforms to less. The order written
    // here is the order in which tree() lists them.
    const char* parents;    // identifiers separated by spaces
    // Look-ups lower the case of what they are given and not of this text, so a capital letter
    // here would make the extension unreachable.
    const char* extensions; // lower-case, separated by spaces; the first is preferred
    const char* description;
    // Compared exactly with the MIME database's type names, aliases and ancestors; several names
    // let one row answer to databases that differ in which name is the main one.
    const char* mimeTypes; // separated by spaces
};

// The known types. Parents come before children wherever it matters for
// readability only; conformance is resolved after loading.
const Row kRows[] = {
    {"public.item", "", "", "Item", ""},
    {"public.content", "", "", "Content", ""},
    {"public.composite-content", "public.content", "", "Document", ""},
    {"public.data", "public.item", "", "Data", "application/octet-stream"},
    {"public.directory", "public.item", "", "Directory", ""},
    {"public.folder", "public.directory", "", "Folder", "inode/directory"},
    {"public.symlink", "public.item", "", "Alias", "inode/symlink"},
    {"com.apple.package", "public.directory", "", "Package", ""},
    {"com.apple.bundle", "public.directory", "bundle", "Bundle", ""},
    {"public.executable", "public.item", "", "Executable", "application/x-executable"},
    {"com.apple.application", "public.data", "", "Application", ""},
    {"com.apple.application-bundle", "com.apple.application com.apple.bundle com.apple.package", "app", "Application",
     ""},
    {"org.freedesktop.desktop-entry", "com.apple.application-bundle public.data", "desktop", "Application launcher",
     "application/x-desktop"},

    // Images
    {"public.image", "public.data public.content", "", "Image", ""},
    {"public.png", "public.image", "png", "PNG image", "image/png"},
    {"public.jpeg", "public.image", "jpg jpeg jpe jfif", "JPEG image", "image/jpeg"},
    {"com.compuserve.gif", "public.image", "gif", "GIF image", "image/gif"},
    {"public.tiff", "public.image", "tif tiff", "TIFF image", "image/tiff"},
    {"com.microsoft.bmp", "public.image", "bmp", "Windows BMP image", "image/bmp"},
    {"org.webmproject.webp", "public.image", "webp", "WebP image", "image/webp"},
    {"public.heic", "public.heif-standard", "heic", "HEIC image", "image/heic"},
    {"public.heif", "public.heif-standard", "heif", "HEIF image", "image/heif"},
    {"public.heif-standard", "public.image", "", "HEIF image", ""},
    {"public.avif", "public.image", "avif", "AVIF image", "image/avif"},
    {"public.svg-image", "public.image public.xml", "svg svgz", "SVG image", "image/svg+xml"},
    {"com.microsoft.ico", "public.image", "ico", "Windows icon image", "image/vnd.microsoft.icon image/x-icon"},
    {"com.adobe.photoshop-image", "public.image", "psd", "Adobe Photoshop document", "image/vnd.adobe.photoshop"},
    {"public.camera-raw-image", "public.image", "raw", "Raw image", ""},
    {"com.canon.cr2-raw-image", "public.camera-raw-image", "cr2", "Canon CR2 raw image", "image/x-canon-cr2"},
    {"com.nikon.raw-image", "public.camera-raw-image", "nef", "Nikon raw image", "image/x-nikon-nef"},
    {"com.sony.arw-raw-image", "public.camera-raw-image", "arw", "Sony ARW raw image", "image/x-sony-arw"},
    {"com.adobe.raw-image", "public.camera-raw-image", "dng", "DNG raw image", "image/x-adobe-dng"},
    {"org.khronos.ktx", "public.image", "ktx", "KTX texture", ""},
    {"public.xbitmap-image", "public.image", "xbm", "X bitmap image", "image/x-xbitmap"},
    {"org.gimp.xcf", "public.image", "xcf", "GIMP image", "image/x-xcf"},

    // Audio and video
    {"public.audiovisual-content", "public.data public.content", "", "Audiovisual content", ""},
    {"public.movie", "public.audiovisual-content", "", "Movie", ""},
    {"public.video", "public.movie", "", "Video", ""},
    {"com.apple.quicktime-movie", "public.movie", "mov qt", "QuickTime movie", "video/quicktime"},
    {"public.mpeg-4", "public.movie", "mp4 mp4v", "MPEG-4 movie", "video/mp4"},
    {"com.apple.m4v-video", "public.movie", "m4v", "Video", "video/x-m4v"},
    {"public.avi", "public.movie", "avi", "AVI movie", "video/x-msvideo video/vnd.avi"},
    {"org.matroska.mkv", "public.movie", "mkv", "Matroska video", "video/x-matroska"},
    {"org.webmproject.webm", "public.movie", "webm", "WebM video", "video/webm"},
    {"com.microsoft.windows-media-wmv", "public.movie", "wmv", "Windows Media video", "video/x-ms-wmv"},
    {"com.adobe.flash.video", "public.movie", "flv", "Flash video", "video/x-flv"},
    {"public.mpeg", "public.movie", "mpg mpeg m2v", "MPEG movie", "video/mpeg"},
    {"public.3gpp", "public.movie", "3gp 3gpp", "3GPP movie", "video/3gpp"},
    {"org.xiph.ogv", "public.movie", "ogv", "Ogg video", "video/ogg"},
    {"public.audio", "public.audiovisual-content", "", "Audio", ""},
    {"public.mp3", "public.audio", "mp3", "MP3 audio", "audio/mpeg"},
    {"com.apple.m4a-audio", "public.audio", "m4a", "Apple MPEG-4 audio", "audio/mp4 audio/x-m4a"},
    {"public.aac-audio", "public.audio", "aac", "AAC audio", "audio/aac"},
    {"com.microsoft.waveform-audio", "public.audio", "wav wave", "Waveform audio", "audio/x-wav audio/wav"},
    {"public.aiff-audio", "public.audio", "aiff aif", "AIFF audio", "audio/x-aiff"},
    {"org.xiph.flac", "public.audio", "flac", "FLAC audio", "audio/flac audio/x-flac"},
    {"org.xiph.ogg-audio", "public.audio", "ogg oga", "Ogg Vorbis audio", "audio/ogg audio/x-vorbis+ogg"},
    {"org.xiph.opus", "public.audio", "opus", "Opus audio", "audio/x-opus+ogg"},
    {"com.apple.alac-audio", "public.audio", "alac", "Apple Lossless audio", ""},
    {"com.microsoft.windows-media-wma", "public.audio", "wma", "Windows Media audio", "audio/x-ms-wma"},
    {"public.midi-audio", "public.audio", "mid midi", "MIDI audio", "audio/midi"},

    // Text and documents
    {"public.text", "public.data public.content", "", "Text", ""},
    {"public.plain-text", "public.text", "txt text", "Plain text document", "text/plain"},
    {"public.utf8-plain-text", "public.plain-text", "", "Plain text document", ""},
    {"public.log", "public.plain-text", "log", "Log file", "text/x-log"},
    {"public.comma-separated-values-text", "public.delimited-values-text", "csv", "Comma-separated values", "text/csv"},
    {"public.tab-separated-values-text", "public.delimited-values-text", "tsv tab", "Tab-separated values",
     "text/tab-separated-values"},
    {"public.delimited-values-text", "public.text", "", "Delimited values", ""},
    {"net.daringfireball.markdown", "public.plain-text", "md markdown", "Markdown document", "text/markdown"},
    {"public.rtf", "public.text", "rtf", "Rich text document", "text/rtf application/rtf"},
    {"com.apple.rtfd", "com.apple.package public.composite-content", "rtfd", "Rich text document with attachments", ""},
    {"public.html", "public.text", "html htm", "HTML document", "text/html"},
    {"public.xml", "public.text", "xml", "XML document", "application/xml text/xml"},
    {"public.json", "public.text", "json", "JSON document", "application/json"},
    {"public.yaml", "public.text", "yaml yml", "YAML document", "application/x-yaml"},
    {"public.source-code", "public.plain-text", "", "Source code", ""},
    {"public.c-source", "public.source-code", "c", "C source", "text/x-csrc"},
    {"public.c-header", "public.source-code", "h", "C header", "text/x-chdr"},
    {"public.c-plus-plus-source", "public.source-code", "cpp cc cxx c++", "C++ source", "text/x-c++src"},
    {"public.c-plus-plus-header", "public.source-code", "hpp hh hxx", "C++ header", "text/x-c++hdr"},
    {"public.objective-c-source", "public.source-code", "m", "Objective-C source", "text/x-objcsrc"},
    {"public.swift-source", "public.source-code", "swift", "Swift source", "text/x-swift"},
    {"public.python-script", "public.script", "py", "Python script", "text/x-python text/x-python3"},
    {"public.shell-script", "public.script", "sh bash zsh", "Shell script", "application/x-shellscript"},
    {"com.netscape.javascript-source", "public.script", "js mjs", "JavaScript source",
     "application/javascript text/javascript"},
    {"public.ruby-script", "public.script", "rb", "Ruby script", "application/x-ruby"},
    {"public.perl-script", "public.script", "pl pm", "Perl script", "application/x-perl"},
    {"public.php-script", "public.script", "php", "PHP script", "application/x-php"},
    {"com.sun.java-source", "public.source-code", "java", "Java source", "text/x-java"},
    {"public.rust-source", "public.source-code", "rs", "Rust source", "text/rust"},
    {"public.go-source", "public.source-code", "go", "Go source", "text/x-go"},
    {"public.css", "public.source-code", "css", "CSS style sheet", "text/css"},
    {"public.script", "public.source-code", "", "Script", ""},
    {"com.adobe.pdf", "public.data public.composite-content", "pdf", "PDF document", "application/pdf"},
    {"com.adobe.postscript", "public.data public.composite-content", "ps eps", "PostScript document",
     "application/postscript"},
    {"public.presentation", "public.composite-content", "", "Presentation", ""},
    {"public.spreadsheet", "public.content", "", "Spreadsheet", ""},
    {"org.openxmlformats.wordprocessingml.document", "public.data public.composite-content", "docx",
     "Microsoft Word document", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"org.openxmlformats.spreadsheetml.sheet", "public.data public.spreadsheet", "xlsx", "Microsoft Excel workbook",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"org.openxmlformats.presentationml.presentation", "public.data public.presentation", "pptx",
     "Microsoft PowerPoint presentation", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"com.microsoft.word.doc", "public.data public.composite-content", "doc", "Microsoft Word 97 document",
     "application/msword"},
    {"com.microsoft.excel.xls", "public.data public.spreadsheet", "xls", "Microsoft Excel 97 workbook",
     "application/vnd.ms-excel"},
    {"com.microsoft.powerpoint.ppt", "public.data public.presentation", "ppt", "Microsoft PowerPoint 97 presentation",
     "application/vnd.ms-powerpoint"},
    {"com.apple.iwork.pages.sffpages", "com.apple.package public.composite-content", "", "Pages document", ""},
    {"com.apple.iwork.pages.pages", "public.data public.composite-content", "pages", "Pages document",
     "application/vnd.apple.pages"},
    {"com.apple.iwork.numbers.numbers", "public.data public.spreadsheet", "numbers", "Numbers spreadsheet",
     "application/vnd.apple.numbers"},
    {"com.apple.iwork.keynote.key", "public.data public.presentation", "key", "Keynote presentation",
     "application/vnd.apple.keynote"},
    {"org.oasis-open.opendocument.text", "public.data public.composite-content", "odt", "OpenDocument text",
     "application/vnd.oasis.opendocument.text"},
    {"org.oasis-open.opendocument.spreadsheet", "public.data public.spreadsheet", "ods", "OpenDocument spreadsheet",
     "application/vnd.oasis.opendocument.spreadsheet"},
    {"org.oasis-open.opendocument.presentation", "public.data public.presentation", "odp", "OpenDocument presentation",
     "application/vnd.oasis.opendocument.presentation"},
    {"org.idpf.epub-container", "public.data public.composite-content", "epub", "EPUB document",
     "application/epub+zip"},

    // Archives
    {"public.archive", "public.data", "", "Archive", ""},
    {"public.zip-archive", "com.pkware.zip-archive", "zip", "ZIP archive", "application/zip"},
    {"com.pkware.zip-archive", "public.archive", "", "ZIP archive", ""},
    {"org.gnu.gnu-zip-archive", "public.archive", "gz gzip", "Gzip compressed archive", "application/gzip"},
    {"org.gnu.gnu-zip-tar-archive", "org.gnu.gnu-zip-archive", "tgz", "Gzip compressed tar archive",
     "application/x-compressed-tar"},
    {"public.tar-archive", "public.archive", "tar", "Tar archive", "application/x-tar"},
    {"org.7-zip.7-zip-archive", "public.archive", "7z", "7-Zip archive", "application/x-7z-compressed"},
    {"com.rarlab.rar-archive", "public.archive", "rar", "RAR archive", "application/vnd.rar application/x-rar"},
    {"public.bzip2-archive", "public.archive", "bz2 bzip2", "Bzip2 compressed archive",
     "application/x-bzip2 application/x-bzip"},
    {"org.tukaani.xz-archive", "public.archive", "xz", "XZ compressed archive", "application/x-xz"},
    {"org.tukaani.lzma-archive", "public.archive", "lzma", "LZMA compressed archive", "application/x-lzma"},
    {"org.facebook.zstandard-archive", "public.archive", "zst", "Zstandard compressed archive", "application/zstd"},
    {"org.nongnu.lzip-archive", "public.archive", "lz", "Lzip compressed archive", "application/x-lzip"},
    {"com.microsoft.cab", "public.archive", "cab", "Windows cabinet archive", "application/vnd.ms-cab-compressed"},

    // Disk images and installers
    {"public.disk-image", "public.data public.archive", "", "Disk image", ""},
    {"com.apple.disk-image", "public.disk-image", "", "Disk image", ""},
    {"com.apple.disk-image-udif", "com.apple.disk-image", "dmg", "Apple disk image", "application/x-apple-diskimage"},
    {"public.iso-image", "public.disk-image", "iso", "ISO disk image",
     "application/x-cd-image application/vnd.efi.iso"},
    {"com.apple.installer-package-archive", "public.data", "pkg", "Installer package", ""},
    {"com.apple.installer-package", "com.apple.package", "mpkg", "Installer package", ""},
    {"org.debian.deb-archive", "com.apple.installer-package-archive", "deb", "Debian package",
     "application/vnd.debian.binary-package"},
    {"com.redhat.rpm-archive", "com.apple.installer-package-archive", "rpm", "RPM package", "application/x-rpm"},
    {"org.appimage.appimage", "com.apple.installer-package-archive", "appimage", "AppImage application",
     "application/vnd.appimage application/x-iso9660-appimage"},
    {"org.flatpak.flatpak", "com.apple.installer-package-archive", "flatpak", "Flatpak bundle",
     "application/vnd.flatpak"},
    {"org.flatpak.flatpakref", "com.apple.installer-package-archive", "flatpakref", "Flatpak reference",
     "application/vnd.flatpak.ref"},
    {"io.snapcraft.snap", "com.apple.installer-package-archive", "snap", "Snap package", "application/vnd.snap"},
    {"public.self-extracting-installer", "com.apple.installer-package-archive", "run", "Self-extracting installer", ""},

    // Other common files
    {"public.font", "public.data public.content", "", "Font", ""},
    {"public.truetype-ttf-font", "public.font", "ttf", "TrueType font", "font/ttf"},
    {"public.opentype-font", "public.font", "otf", "OpenType font", "font/otf"},
    {"org.w3.woff", "public.font", "woff woff2", "Web font", "font/woff"},
    {"public.database", "public.data", "db sqlite sqlite3", "Database", "application/vnd.sqlite3"},
    {"public.calendar-event", "public.data", "ics", "Calendar event", "text/calendar"},
    {"public.vcard", "public.data", "vcf", "Contact card", "text/vcard"},
    {"public.torrent", "public.data", "torrent", "BitTorrent file", "application/x-bittorrent"},
    {"com.microsoft.windows-executable", "public.executable public.data", "exe msi", "Windows executable",
     "application/x-msdownload"},
};

// Taken from the table itself, so a new row needs no count to be updated.
constexpr int kCount = int(sizeof(kRows) / sizeof(kRows[0]));
using Bits = std::bitset<256>;
// Row indices are used as bit positions. One past the bitset's size would make set() throw while
// the registry is built, so the bitset must grow before the table passes 256 rows.
static_assert(kCount <= 256, "type table larger than the conformance bitset");

// What is derived from kRows. The three vectors run parallel to the table: entry i of each belongs
// to row i. The hashes give a row index, and their users pass -1 as the default, since 0 is a
// valid row.
struct Registry {
    QHash<QString, int> byId;
    QHash<QString, int> byExtension;
    QHash<QString, int> byMime;
    // Bit p is set when the row conforms to row p, so a conformance check is one bit test and no
    // walk through the parents.
    std::vector<Bits> ancestors;    // includes self
    // For public.png: public.png, public.image, public.data, public.content, public.item.
    std::vector<QStringList> trees; // identifiers, self first
    std::vector<QString> ids;

    // Works in three passes, and their order matters: the identifiers must all be in byId before
    // parents are resolved, because a row may name a parent further down, as public.heic does with
    // public.heif-standard.
    Registry()
    {
        // The identifiers live in one buffer that is never freed, and every
        // copy of one refers to it without a reference count: records on
        // many threads at once copy them all the time, and a shared count
        // would be one memory word they all write to.
        size_t total = 0;
        // Counts characters without terminators: the strings made below carry their length and lie
        // end to end in the buffer.
        for (int i = 0; i < kCount; ++i)
            total += std::strlen(kRows[i].id);
        char16_t* text = new char16_t[total];
        ids.reserve(kCount);
        for (int i = 0; i < kCount; ++i) {
            const size_t n = std::strlen(kRows[i].id);
            // The identifiers are plain ASCII, so widening a byte gives the same character in
            // UTF-16. The step through unsigned char keeps a byte from being sign-extended where
            // char is signed.
            for (size_t k = 0; k < n; ++k)
                text[k] = char16_t(static_cast<unsigned char>(kRows[i].id[k]));
            // fromRawData copies nothing and points into the buffer, which is why the buffer must
            // outlive every copy. A copy that is modified detaches into memory of its own first.
            ids.push_back(QString::fromRawData(reinterpret_cast<const QChar*>(text), qsizetype(n)));
            byId.insert(ids.back(), i);
            // Moves on to the free part of the buffer. The pointer to its start is not kept, as
            // nothing frees it.
            text += n;
        }
        for (int i = 0; i < kCount; ++i) {
            // The first row that lists an extension keeps it, so where two rows share one, table
            // order decides which type a file gets.
            for (const QString& e : QString::fromLatin1(kRows[i].extensions).split(' ', Qt::SkipEmptyParts))
                if (!byExtension.contains(e))
                    byExtension.insert(e, i);
            // The same rule holds for MIME types: a later row cannot take over a name that an
            // earlier one has claimed.
            for (const QString& m : QString::fromLatin1(kRows[i].mimeTypes).split(' ', Qt::SkipEmptyParts))
                if (!byMime.contains(m))
                    byMime.insert(m, i);
        }
        // Sized up front, so that the rows below can be assigned by index.
        ancestors.assign(kCount, Bits());
        trees.assign(kCount, QStringList());
        for (int i = 0; i < kCount; ++i) {
            // Breadth-first over parents, keeping first-seen order.
            std::vector<int> order{i};
            Bits seen;
            seen.set(i);
            // The list grows while it is walked, so it is read by index: push_back may move the
            // elements and would invalidate an iterator.
            for (size_t k = 0; k < order.size(); ++k) {
                for (const QString& p : QString::fromLatin1(kRows[order[k]].parents).split(' ', Qt::SkipEmptyParts)) {
                    const int pi = byId.value(p, -1);
                    Q_ASSERT(pi >= 0);
                    // A parent reached by two paths is taken once, at its first place, and a cycle
                    // in the table would end here too. For the desktop entry the order is itself,
                    // application-bundle, public.data, com.apple.application, bundle, package,
                    // public.item, public.directory: public.data comes as a direct parent and is
                    // skipped when com.apple.application names it again.
                    if (pi >= 0 && !seen.test(pi)) {
                        seen.set(pi);
                        order.push_back(pi);
                    }
                }
            }
            ancestors[i] = seen;
            for (int k : order)
                trees[i] << ids[k];
        }
    }
};

// Built by the first caller. The language makes other threads wait for the initialisation of a
// local static, and the object is const from then on, so it can be read from several threads at
// once.
const Registry& registry()
{
    static const Registry r;
    return r;
}

// Bounds of one MIME glob list that is read (see installedGlobs).
constexpr qint64 kMaxGlobListBytes = 1024 * 1024;
// Counts only the globs that are more than "*.ext". Plain ones are dropped by namePatterns() and
// cost nothing when a name is matched.
constexpr int kMaxNamePatternsPerList = 2000;

// Whether a glob is a plain "*.ext": one extension without wildcards or dots.
bool isPlainExtensionGlob(QStringView g)
{
    // The shortest plain glob has three characters, such as "*.c"; "*." alone names no extension.
    if (g.size() < 3 || !g.startsWith(u"*."))
        return false;
    // "*.png" and "*.c++" pass. "*.tar.gz" fails at its second dot, and "*.[ch]" at the bracket.
    for (QChar c : g.sliced(2)) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'.')
            return false;
    }
    return true;
}

// The globs of the MIME databases installed on the system, read from the
// "globs2" list each one keeps beside its cache ("weight:type:glob[:flags]"
// a line). Nothing when the MIME database in use may hold globs that no such
// list has: no folder holds the standard package (Qt then uses its own copy),
// or a folder in use has no list (its packages are read as they are).
std::optional<QStringList> installedGlobs()
{
    // Gives the "mime" folder of every data location that has one, the user's as well as the
    // system's, because each may add globs.
    const QStringList folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                          QStandardPaths::LocateDirectory);
    bool standard = false;
    QStringList lists;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (dir.exists(QStringLiteral("packages/freedesktop.org.xml")))
            standard = true;
        // A folder with neither a cache nor packages is passed over, so its lack of a list does
        // not spoil the answer.
        const bool inUse = dir.exists(QStringLiteral("mime.cache")) || dir.exists(QStringLiteral("packages"));
        if (!inUse)
            continue;
        // One missing list voids the whole answer. With a partial one, a name pattern could be
        // overlooked, and mimeFallback() would then cache an answer by extension that holds for a
        // single name only.
        if (!dir.exists(QStringLiteral("globs2")))
            return std::nullopt;
        lists << dir.filePath(QStringLiteral("globs2"));
    }
    if (!standard)
        return std::nullopt;
    QStringList globs;
    for (const QString& path : std::as_const(lists)) {
        // A list far beyond any real one (the shared database's has some
        // 1,200 lines, 72 of them patterns other than "*.ext") is left out
        // with a warning: read whole and matched against every name, it
        // would slow down every walk.
        const OutsideFile::Result f = OutsideFile::read(path, kMaxGlobListBytes);
        // Only an oversized list is skipped on its own. Another failure to read gives up on the
        // lists, and namePatterns() then asks Qt instead.
        if (f.status == OutsideFile::Status::TooLarge) {
            qWarning().noquote() << "File types: the MIME glob list" << path << "is too large; it is left out";
            continue;
        }
        if (!f.ok())
            return std::nullopt;
        const QString all = QString::fromUtf8(f.bytes);
        // Collected apart from the result, so that a list refused halfway through leaves none of
        // its globs behind.
        QStringList own;
        int patterns = 0;
        for (QStringView line : QStringTokenizer(all, u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(u'#'))
                continue;
            // A line such as "50:image/png:*.png" splits into three fields, of which the last is
            // the glob; flags, when there are any, come as a fourth and are not looked at.
            const QList<QStringView> fields = line.split(u':');
            // "__NOGLOBS__" is an instruction to drop the type's globs from other folders, not a
            // pattern. Those globs stay in this result, which costs little: a name matching one of
            // them is merely looked up without the cache.
            if (fields.size() < 3 || fields[2] == u"__NOGLOBS__")
                continue;
            // Pattern number 2001 ends the reading of this list; the check after the loop then
            // discards what was collected from it.
            if (!isPlainExtensionGlob(fields[2]) && ++patterns > kMaxNamePatternsPerList)
                break;
            own << fields[2].toString();
        }
        if (patterns > kMaxNamePatternsPerList) {
            qWarning().noquote() << "File types: the MIME glob list" << path
                                 << "has too many name patterns; it is left out";
            continue;
        }
        globs += own;
    }
    // May be an empty list, which is still an answer. Only the empty optional sends the caller to
    // Qt's database.
    return globs;
}

// The MIME database's name patterns that are more than a plain "*.ext"
// ("readme*", "makefile.*", "*.tar.lzo", "core"), as one case-insensitive
// expression. A name they match may get a type its extension alone would not give.
const QRegularExpression& namePatterns()
{
    // Made once per process, so MIME packages installed later do not change the expression until
    // the program starts again.
    static const QRegularExpression re = [] {
        // The installed database's own glob list is read directly: asking Qt
        // for every type's globs parses one XML file per type (a tenth of a
        // second, at the start of every walk).
        std::optional<QStringList> globs = installedGlobs();
        // The slow way, taken when the lists cannot stand for the whole database.
        if (!globs) {
            globs.emplace();
            const QMimeDatabase db;
            for (const QMimeType& t : db.allMimeTypes())
                *globs += t.globPatterns();
        }
        QStringList parts;
        QSet<QString> seen;
        for (const QString& glob : std::as_const(*globs)) {
            // Lowering the case lets globs that differ only in it count as one. Nothing is lost by
            // this, since the joined expression ignores case.
            const QString g = glob.toLower();
            if (g.isEmpty() || isPlainExtensionGlob(g) || seen.contains(g))
                continue;
            seen.insert(g);
            // The conversion anchors each pattern to the whole name and escapes its special
            // characters, so the parts can be joined with "|" as they are: "core" matches a file
            // called "core" but not "score.txt".
            parts << QRegularExpression::wildcardToRegularExpression(g);
        }
        // With no such pattern, an expression that never matches.
        QRegularExpression out(parts.isEmpty() ? QStringLiteral("(?!)") : parts.join(QLatin1Char('|')),
                               QRegularExpression::CaseInsensitiveOption);
        // Compiles the expression now, inside the one-time initialisation, and not at the first
        // match of a walk.
        out.optimize();
        return out;
    }();
    return re;
}

// Name-pattern look-ups in the MIME database for extensions the table does
// not know. The walk asks for the same extensions again and again, so the
// answer is cached per extension (as written: some patterns tell case apart),
// but only for names whose answer depends on the extension alone.
std::optional<int> mimeFallback(const QString& fileName, const QString& lowerExt)
{
    // Guards only the cache. Threads that find their extension there share the read lock and never
    // get to the database's mutex.
    static QReadWriteLock lock;
    static QHash<QString, int> cache; // -1 = nothing
    // The patterns describe a bare file name, so folders in front are cut off: "a/readme.x" is
    // matched as "readme.x".
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const QString name = slash >= 0 ? fileName.mid(slash + 1) : fileName;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Keeps the case as written, so "C" and "c" are separate cache entries. The lower-case form
    // only tells whether the caller found an extension at all.
    const QString ext = (!lowerExt.isEmpty() && dot >= 0) ? name.mid(dot + 1) : QString();
    // With "*.tar.lzo" among the patterns, "a.tar.lzo" is looked up anew each time, while "b.lzo"
    // is cached as "lzo". Were the first cached too, its type would be handed to every other "lzo"
    // file.
    const bool byExtension = !ext.isEmpty() && !namePatterns().match(name).hasMatch();
    if (byExtension) {
        QReadLocker r(&lock);
        // A stored -1 is a hit as well: an extension the database cannot place is not asked for
        // again.
        auto it = cache.constFind(ext);
        if (it != cache.constEnd())
            return *it < 0 ? std::nullopt : std::optional<int>(*it);
    }
    int found = -1;
    const Registry& reg = registry();
    // Lets one thread at a time use the shared database object. The lock is given up before the
    // result is matched to the table.
    static QMutex dbMutex;
    QMimeType mt;
    {
        QMutexLocker m(&dbMutex);
        static QMimeDatabase db;
        // MatchExtension decides by the name alone. The file is not opened, so a slow or missing
        // one does not hold this up while the mutex is taken.
        mt = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    }
    // The default type is what the database gives for a name it does not know. It is treated as no
    // answer and not as public.data.
    if (mt.isValid() && !mt.isDefault()) {
        found = reg.byMime.value(mt.name(), -1);
        if (found < 0) {
            // The table may hold an older or a vendor's name of the type, which the database lists
            // as an alias.
            for (const QString& alias : mt.aliases()) {
                found = reg.byMime.value(alias, -1);
                if (found >= 0)
                    break;
            }
        }
        if (found < 0) {
            // A format the table lacks takes the type of something it is built on: one that
            // inherits from application/zip becomes public.zip-archive. The ancestor
            // application/octet-stream is refused, because it would turn the file into mere
            // public.data and keep the broader families below from being tried. Resetting to -1
            // also makes sure that a refused match does not survive the end of the loop.
            for (const QString& parent : mt.allAncestors()) {
                found = reg.byMime.value(parent, -1);
                if (found >= 0 && parent != QLatin1String("application/octet-stream"))
                    break;
                found = -1;
            }
        }
        // Last resort, by family: an unlisted "image/..." becomes public.image, "video/..."
        // public.movie, "audio/..." public.audio, and what inherits from text/plain
        // public.plain-text. What fits none stays at -1.
        if (found < 0) {
            const QString n = mt.name();
            if (n.startsWith("image/"))
                found = reg.byId.value("public.image", -1);
            else if (n.startsWith("video/"))
                found = reg.byId.value("public.movie", -1);
            else if (n.startsWith("audio/"))
                found = reg.byId.value("public.audio", -1);
            else if (mt.inherits("text/plain"))
                found = reg.byId.value("public.plain-text", -1);
        }
    }
    if (byExtension) {
        // Two threads that missed the same extension both get here; the second insert overwrites
        // the entry with the answer to the same question.
        QWriteLocker w(&lock);
        cache.insert(ext, found);
    }
    return found < 0 ? std::nullopt : std::optional<int>(found);
}

} // namespace

// Matches the whole identifier with its case as written. The hash is keyed by QString, so a view
// has to be copied for the look-up.
std::optional<ContentType> ContentType::fromIdentifier(QStringView identifier)
{
    const int i = registry().byId.value(identifier.toString(), -1);
    if (i < 0)
        return std::nullopt;
    return ContentType(i);
}

// Looks the string up as it is, sparing the copy that the view overload makes.
std::optional<ContentType> ContentType::fromIdentifier(const QString& identifier)
{
    const int i = registry().byId.value(identifier, -1);
    if (i < 0)
        return std::nullopt;
    return ContentType(i);
}

// Expects the extension without its dot, in either case: "PNG" works, ".png" finds nothing. Only
// the table is asked, not the MIME database.
std::optional<ContentType> ContentType::fromExtension(QStringView extension, std::optional<ContentType> conformingTo)
{
    if (extension.isEmpty())
        return std::nullopt;
    const int i = registry().byExtension.value(extension.toString().toLower(), -1);
    if (i < 0)
        return std::nullopt;
    ContentType t(i);
    // The condition filters the one type found and does not search for another row: "png" with
    // audio() as the condition gives nothing.
    if (conformingTo && !t.conformsTo(*conformingTo))
        return std::nullopt;
    return t;
}

namespace {
// The type of an extension already in lower case.
std::optional<int> typeOfLowerExtension(const QString& ext)
{
    if (ext.isEmpty())
        return std::nullopt;
    // The -1 default marks an unknown extension, as 0 would mean public.item.
    const int i = registry().byExtension.value(ext, -1);
    return i < 0 ? std::nullopt : std::optional<int>(i);
}
} // namespace

// Settles folders first, then takes the table's type for a plain file, and asks the MIME database
// last. An empty result means that none of these knew the name, and what to make of such a file is
// left to the caller.
std::optional<ContentType> ContentType::forFileName(QStringView fileName, bool isDirectory)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A leading dot starts a hidden name and a trailing dot ends a name without an extension, so
    // ".profile" and "notes." both have none. Only the last part counts: "a.tar.gz" gives "gz".
    const QString ext = (dot > 0 && dot + 1 < fileName.size()) ? fileName.mid(dot + 1).toString().toLower() : QString();
    static const ContentType directory = known("public.directory");
    const std::optional<int> byExtension = typeOfLowerExtension(ext);
    const std::optional<ContentType> t =
        byExtension ? std::optional<ContentType>(ContentType(*byExtension)) : std::nullopt;
    if (isDirectory) {
        // A folder "notes.rtfd" keeps its package type, whereas a folder "holiday.png" is an
        // ordinary folder, because an image type does not conform to public.directory.
        if (t && t->conformsTo(directory))
            return t;
        return folder();
    }
    // A plain file takes its extension's type unless that type names a folder
    // (a file called "x.app" is no application). Desktop entries are files
    // that stand for applications, so their type sits under the bundle type.
    static const ContentType desktopEntry = known("org.freedesktop.desktop-entry");
    // The comparison with the desktop entry is needed because that type reaches public.directory
    // through the application bundle and would be turned away by the first test. A plain file
    // "x.app" is turned away and goes on to the MIME look-up.
    if (t && (!t->conformsTo(directory) || *t == desktopEntry))
        return t;
    // Without an extension the MIME database is not asked, so a file called "makefile" has no type
    // here even if one of the name patterns fits it.
    if (ext.isEmpty())
        return std::nullopt;
    // Passes the full name, since patterns such as "*.tar.lzo" need more than the extension.
    if (auto i = mimeFallback(fileName.toString(), ext))
        return ContentType(*i);
    return std::nullopt;
}

// The copy returned refers to the registry's permanent buffer and touches no shared reference
// count.
QString ContentType::identifier() const { return registry().ids[size_t(m_index)]; }

// Gives the table's English text as it stands; no translation is looked up here.
QString ContentType::localizedDescription() const { return QString::fromUtf8(kRows[m_index].description); }

// The first word of the row's extensions: "jpg" for public.jpeg, and an empty string for abstract
// types such as public.image that list none.
QString ContentType::preferredExtension() const
{
    return QString::fromLatin1(kRows[m_index].extensions).section(' ', 0, 0);
}

// Goes from the narrow type to the wide one: public.png conforms to public.image and not the
// reverse. A type conforms to itself.
bool ContentType::conformsTo(const ContentType& other) const
{
    return registry().ancestors[size_t(m_index)].test(size_t(other.m_index));
}

// An identifier the table does not have gives false, the same as a known one that is no ancestor.
bool ContentType::conformsTo(QStringView identifier) const
{
    const int i = registry().byId.value(identifier.toString(), -1);
    return i >= 0 && registry().ancestors[size_t(m_index)].test(size_t(i));
}

// The same test without copying a view first.
bool ContentType::conformsTo(const QString& identifier) const
{
    const int i = registry().byId.value(identifier, -1);
    return i >= 0 && registry().ancestors[size_t(m_index)].test(size_t(i));
}

// Starts with the type itself; nearer ancestors come before farther ones, and types at the same
// distance follow the order of the parents in the table.
QStringList ContentType::tree() const { return registry().trees[size_t(m_index)]; }

std::optional<ContentType> ContentType::fromIndex(int index)
{
    // The accessors above index the vectors and the table unchecked, so a number from outside has
    // to be held to the range 0 to kCount - 1 here.
    if (index < 0 || index >= kCount)
        return std::nullopt;
    return ContentType(index);
}

int ContentType::count() { return kCount; }

// For identifiers written in the code, which are expected to exist. A misspelt one stops a debug
// build; a release build carries on with row 0, so public.item should stay the table's first row.
ContentType ContentType::known(const char* identifier)
{
    const int i = registry().byId.value(QString::fromLatin1(identifier), -1);
    Q_ASSERT(i >= 0);
    return ContentType(i < 0 ? 0 : i);
}

// Like the accessors below, looks its identifier up at the first call and keeps the result. Being
// local, the static is also ready when another file's static initialiser asks for it, whatever the
// order of initialisation.
ContentType ContentType::item()
{
    static const ContentType t = known("public.item");
    return t;
}
// A root of its own beside public.item: an abstract type such as public.presentation conforms to
// this one but not to public.item.
ContentType ContentType::content()
{
    static const ContentType t = known("public.content");
    return t;
}
// Ordinary folders and packages do not conform to it, as they descend from public.directory.
// Desktop entries conform to both.
ContentType ContentType::data()
{
    static const ContentType t = known("public.data");
    return t;
}
// Narrower than public.directory: packages and bundles conform to that one but not to this, which
// is how they can be told from ordinary folders.
ContentType ContentType::folder()
{
    static const ContentType t = known("public.folder");
    return t;
}
// Takes in vector and raw formats too. An SVG conforms both to this and to public.xml, so the
// order of such tests matters.
ContentType ContentType::image()
{
    static const ContentType t = known("public.image");
    return t;
}
// Does not cover sound files; those share only the audiovisual type above it.
ContentType ContentType::movie()
{
    static const ContentType t = known("public.movie");
    return t;
}
// The common parent of movies and audio, for tests that accept either.
ContentType ContentType::audiovisualContent()
{
    static const ContentType t = known("public.audiovisual-content");
    return t;
}
ContentType ContentType::audio()
{
    static const ContentType t = known("public.audio");
    return t;
}
// Desktop entries conform to this although they are plain files, so a match does not mean that
// there is a folder to open.
ContentType ContentType::applicationBundle()
{
    static const ContentType t = known("com.apple.application-bundle");
    return t;
}
// Sits under public.archive in the table, so code that treats the two differently has to test for
// this one first.
ContentType ContentType::diskImage()
{
    static const ContentType t = known("public.disk-image");
    return t;
}
// Installer packages such as deb and rpm are not below it; they descend from public.data by a
// branch of their own.
ContentType ContentType::archive()
{
    static const ContentType t = known("public.archive");
    return t;
}
// Scripts are included, and the whole group conforms to public.plain-text as well.
ContentType ContentType::sourceCode()
{
    static const ContentType t = known("public.source-code");
    return t;
}
ContentType ContentType::pdf()
{
    static const ContentType t = known("com.adobe.pdf");
    return t;
}
// Covers logs, Markdown and source code. HTML, XML, JSON and CSV hang directly or indirectly from
// public.text instead and do not conform to this.
ContentType ContentType::plainText()
{
    static const ContentType t = known("public.plain-text");
    return t;
}
// Only the single-file form. The rtfd package is a folder type and does not conform to it.
ContentType ContentType::rtf()
{
    static const ContentType t = known("public.rtf");
    return t;
}
ContentType ContentType::presentation()
{
    static const ContentType t = known("public.presentation");
    return t;
}
// Placed directly under public.content, so unlike a presentation a spreadsheet does not conform to
// public.composite-content.
ContentType ContentType::spreadsheet()
{
    static const ContentType t = known("public.spreadsheet");
    return t;
}
ContentType ContentType::epub()
{
    static const ContentType t = known("org.idpf.epub-container");
    return t;
}
