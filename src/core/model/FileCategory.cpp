/*
 * Keeps the fixed facts of the categories in one table and sorts files into them. The rows supply
 * names, tints and search predicates, and their extension lists also feed the lookup that classify
 * falls back on. classify asks the content type first, then the extension, then a short list of
 * document types, and stops at the first match; the screen-capture flag is recorded beforehand and
 * does not stop it. The result is a bit set, which values() turns back into a list in the order of
 * allCases().
 */
#include "FileCategory.h"

#include "core/model/FileItem.h"
#include "platform/contenttypes/ContentType.h"

#include <QHash>
#include <QSet>

namespace {

// Rows are reached by indexing with the enum value, so they must stand in the order of
// FileCategory::Value, and a new category needs its row at the matching position. `tree` and
// `extensions` are lists separated by spaces; the tint components run from 0 to 1.
struct CategoryRow {
    const char* raw;
    const char* title;
    const char* symbol;
    double r, g, b;
    const char* tree;
    const char* extensions;
};

// Linux package formats and desktop entries sit beside the macOS installer and
// application formats.
const CategoryRow kCategories[] = {
    {"images", "Images", "photo.on.rectangle.angled", 0.95, 0.55, 0.25, "public.image",
     "jpg jpeg png gif heic heif tif tiff bmp webp svg raw cr2 nef arw dng psd ico avif"},
    {"videos", "Videos", "film.stack", 0.86, 0.30, 0.42, "public.movie",
     "mov mp4 m4v avi mkv webm wmv flv mpg mpeg 3gp"},
    {"music", "Music", "music.note.list", 0.62, 0.36, 0.90, "public.audio",
     "mp3 m4a aac wav aiff aif flac ogg opus alac wma"},
    {"documents", "Documents", "doc.richtext", 0.24, 0.52, 0.95,
     "com.adobe.pdf public.plain-text public.rtf net.daringfireball.markdown public.presentation public.spreadsheet "
     "org.openxmlformats.wordprocessingml.document com.microsoft.word.doc com.apple.iwork.pages.sffpages "
     "com.apple.iwork.pages.pages org.oasis-open.opendocument.text org.idpf.epub-container",
     "pdf doc docx pages txt rtf rtfd md markdown xls xlsx numbers csv ppt pptx key odt ods odp epub"},
    {"archives", "Archives", "archivebox", 0.55, 0.47, 0.36,
     "public.zip-archive public.archive org.gnu.gnu-zip-archive public.tar-archive org.7-zip.7-zip-archive "
     "com.rarlab.rar-archive",
     "zip rar 7z tar gz tgz bz2 xz zst lz lzma cab"},
    {"apps", "Apps", "app.badge", 0.20, 0.70, 0.80, "com.apple.application-bundle", "app desktop"},
    {"screenshots", "Screenshots", "camera.viewfinder", 0.30, 0.72, 0.45, "", ""},
    {"installers", "Installers", "shippingbox", 0.45, 0.50, 0.60,
     "com.apple.disk-image-udif com.apple.disk-image com.apple.installer-package-archive com.apple.installer-package",
     "dmg pkg mpkg iso deb rpm appimage flatpak flatpakref snap run"},
};

// Matched by exact identifier in classify, unlike its other type tests, which go by conformance: a
// subtype of one of these has to be listed itself to count here.
const QSet<QString>& installerTypes()
{
    static const QSet<QString> types{
        "com.apple.installer-package-archive", "com.apple.installer-package", "com.apple.disk-image-udif",
        // Linux package formats.
        "org.debian.deb-archive", "com.redhat.rpm-archive", "org.appimage.appimage", "org.flatpak.flatpak",
        "org.flatpak.flatpakref", "io.snapcraft.snap", "public.self-extracting-installer"};
    return types;
}

} // namespace

const QList<FileCategory>& FileCategory::allCases()
{
    // A category left out here would be missing from fromRawValue, values() and the extension
    // lookup, even with its row in the table.
    static const QList<FileCategory> all{images, videos, music, documents, archives, apps, screenshots, installers};
    return all;
}

std::optional<FileCategory> FileCategory::fromRawValue(QStringView raw)
{
    // The comparison is exact, case included: "images" is found, "Images" gives nothing.
    for (FileCategory c : allCases())
        if (raw == QLatin1String(kCategories[c].raw))
            return c;
    return std::nullopt;
}

QString FileCategory::rawValue() const { return QString::fromLatin1(kCategories[m_value].raw); }
QString FileCategory::title() const { return QString::fromLatin1(kCategories[m_value].title); }
QString FileCategory::symbol() const { return QString::fromLatin1(kCategories[m_value].symbol); }

QColor FileCategory::tint() const
{
    const CategoryRow& r = kCategories[m_value];
    return QColor::fromRgbF(float(r.r), float(r.g), float(r.b), 1.0f);
}

QStringList FileCategory::contentTypeTree() const
{
    // Without SkipEmptyParts, an empty text would split into one empty identifier instead of an
    // empty list, and spotlightPredicate would build a condition from it.
    return QString::fromLatin1(kCategories[m_value].tree).split(' ', Qt::SkipEmptyParts);
}

const QStringList& FileCategory::extensions() const
{
    // Split once, on first use, into one list per row in table order, so m_value can index it and
    // the returned reference stays valid after the call.
    static const QList<QStringList> all = [] {
        QList<QStringList> out;
        for (const CategoryRow& r : kCategories)
            out << QString::fromLatin1(r.extensions).split(' ', Qt::SkipEmptyParts);
        return out;
    }();
    return all[m_value];
}

MetadataPredicate FileCategory::spotlightPredicate() const
{
    // Screenshots are searched by their metadata flag, not by type, so this returns before the
    // type tree is used.
    if (m_value == screenshots)
        return MetadataPredicate::equal(QStringLiteral("kMDItemIsScreenCapture"), QVariant(qint64(1)));
    QList<MetadataPredicate> parts;
    for (const QString& id : contentTypeTree())
        parts << MetadataPredicate::equal(QStringLiteral("kMDItemContentTypeTree"), QVariant(id));
    // A lone condition needs no OR around it: images gives one equality, archives six joined by
    // OR.
    if (parts.size() == 1)
        return parts.first();
    return MetadataPredicate::orOf(parts);
}

FileCategorySet FileCategory::classify(QStringView path, const std::optional<QString>& contentType,
                                       bool isScreenCapture)
{
    FileCategorySet set;
    // Recorded without returning, because a capture also keeps the category of its type: a PNG
    // capture ends with screenshots and images, bits 64 + 1 = 65.
    if (isScreenCapture)
        set.insert(screenshots);

    // Stays empty when no identifier is given or it yields no type; the extension then decides
    // alone.
    std::optional<ContentType> type;
    if (contentType)
        type = ContentType::fromIdentifier(*contentType);

    if (type) {
        if (type->conformsTo(ContentType::applicationBundle())) {
            set.insert(apps);
            return set;
        }
        if (type->conformsTo(ContentType::image())) {
            set.insert(images);
            return set;
        }
        if (type->conformsTo(ContentType::movie())) {
            set.insert(videos);
            return set;
        }
        // Audio types conform to audiovisual content as well, so they are excluded here and left
        // to the next test. What remains, audiovisual but neither declared movie nor audio, counts
        // as video.
        if (type->conformsTo(ContentType::audiovisualContent()) && !type->conformsTo(ContentType::audio())) {
            set.insert(videos);
            return set;
        }
        if (type->conformsTo(ContentType::audio())) {
            set.insert(music);
            return set;
        }
        // Disk images and installer packages are tested before archives, so a type that fits both
        // kinds ends as an installer.
        if (type->conformsTo(ContentType::diskImage())) {
            set.insert(installers);
            return set;
        }
        if (installerTypes().contains(*contentType)) {
            set.insert(installers);
            return set;
        }
        if (type->conformsTo(ContentType::archive())) {
            set.insert(archives);
            return set;
        }
    }

    // Most files are decided by their type above; the extension is only
    // looked at for the rest.
    if (const QString ext = FileItem::extensionOf(path).toLower(); !ext.isEmpty()) {
        // Built once from the table, whose extensions are lower case like `ext`: "Photo.JPG" is
        // looked up as "jpg" and gives images. Screenshots are skipped because only the flag may
        // mark one. QHash::insert replaces, so an extension listed in two rows would go to the
        // later category.
        static const QHash<QString, FileCategory> byExtension = [] {
            QHash<QString, FileCategory> h;
            for (FileCategory c : allCases())
                if (c != screenshots)
                    for (const QString& e : c.extensions())
                        h.insert(e, c);
            return h;
        }();
        const auto it = byExtension.constFind(ext);
        if (it != byExtension.cend()) {
            set.insert(*it);
            return set;
        }
    }

    // Reached when neither the tests above nor the extension settled the file, as for "main.cpp"
    // with a source-code type. Testing these broad types last lets the extension win: "x.desktop"
    // is already an app, even if its type conforms to plain text. Without a type the set stays
    // empty, or holds screenshots alone.
    if (type) {
        const ContentType docTypes[] = {
            ContentType::sourceCode(),   ContentType::pdf(),         ContentType::plainText(), ContentType::rtf(),
            ContentType::presentation(), ContentType::spreadsheet(), ContentType::epub()};
        for (const ContentType& t : docTypes) {
            if (type->conformsTo(t)) {
                set.insert(documents);
                break;
            }
        }
    }
    return set;
}

QList<FileCategory> FileCategorySet::values() const
{
    QList<FileCategory> out;
    for (FileCategory c : FileCategory::allCases())
        if (contains(c))
            out << c;
    return out;
}
