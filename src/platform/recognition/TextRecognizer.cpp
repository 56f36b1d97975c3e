// A file's kind for recognition (from its name), the recognition languages
// installed, and counting user-perceived characters: what the application
// itself needs, without the recognition engine (see TextRecognizerEngine.cpp,
// built into the decoding helper).

#include "TextRecognizer.h"

#include "platform/contenttypes/ContentType.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace {

// One row pairs the code that languages() reports with the name that is both the stem of
// Tesseract's data file and a term of its language string.
struct Language {
    const char* code;
    const char* tesseract;
};
// The preferred recognition languages, in order, and Tesseract's names for them.
constexpr Language kPreferred[] = {{"en-US", "eng"}, {"tr-TR", "tur"}};

// Both fields come from the same loop over kPreferred, so they list the same languages in the same
// order.
struct LanguageChoice {
    QStringList codes;
    QString tesseract;
};

// Where Tesseract reads its language data: $TESSDATA_PREFIX, else the
// folders Debian's packages install it in.
QStringList tessdataFolders()
{
    QStringList folders;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    // The variable may name the data folder itself or its parent, so both are tried, ahead of the
    // system folders.
    if (!prefix.isEmpty())
        folders << prefix << prefix + QStringLiteral("/tessdata");
    folders << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata")
            << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata") << QStringLiteral("/usr/share/tessdata")
            << QStringLiteral("/usr/local/share/tessdata");
    return folders;
}

// Looks only for the data file, such as eng.traineddata; whether it loads shows when the engine
// starts.
bool installed(const char* language)
{
    for (const QString& folder : tessdataFolders()) {
        if (QFileInfo::exists(folder + u'/' + QLatin1String(language) + QStringLiteral(".traineddata")))
            return true;
    }
    return false;
}

const LanguageChoice& languageChoice()
{
    // The static local runs this lambda once, even when several threads ask first together.
    // Languages installed later are not seen until the process restarts.
    static const LanguageChoice choice = [] {
        LanguageChoice c;
        QStringList names;
        for (const Language& l : kPreferred) {
            if (installed(l.tesseract)) {
                c.codes.append(QLatin1String(l.code));
                names.append(QLatin1String(l.tesseract));
            }
        }
        // With no data found, English is still named, so neither field is ever empty.
        if (c.codes.isEmpty()) {
            c.codes = {QStringLiteral("en-US")};
            names = {QStringLiteral("eng")};
        }
        // Tesseract takes several languages joined by a plus sign: with both installed this gives
        // "eng+tur".
        c.tesseract = names.join(u'+');
        return c;
    }();
    return choice;
}

} // namespace

std::optional<TextRecognizer::Kind> TextRecognizer::kind(const QUrl& url)
{
    return kind(url.isLocalFile() ? url.toLocalFile() : url.path());
}

std::optional<TextRecognizer::Kind> TextRecognizer::kind(const QString& fileName)
{
    // Only the part after the last dot counts, in lower case: "scan.old.PDF" gives "pdf".
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("pdf"))
        return Kind::pdf;
    if (ext.isEmpty())
        return std::nullopt;
    const std::optional<ContentType> type = ContentType::fromExtension(ext, ContentType::data());
    if (!type)
        return std::nullopt;
    if (type->conformsTo(ContentType::pdf()))
        return Kind::pdf;
    // Turned away by extension before the image test below, which would otherwise decide for them
    // by content type.
    static const QStringList refused{QStringLiteral("svg"), QStringLiteral("icns"), QStringLiteral("ico"),
                                     QStringLiteral("psd"), QStringLiteral("ai"),   QStringLiteral("eps")};
    if (refused.contains(ext))
        return std::nullopt;
    if (type->conformsTo(ContentType::image()))
        return Kind::image;
    return std::nullopt;
}

QStringList TextRecognizer::languages() { return languageChoice().codes; }

QString TextRecognizer::tesseractLanguages() { return languageChoice().tesseract; }

qsizetype TextRecognizer::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // The finder returns -1 past the end, so an empty text counts 0. An "e" followed by a
    // combining accent counts 1, though its size is 2.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString TextRecognizer::leftCharacters(const QString& text, qsizetype count)
{
    // A character takes at least one UTF-16 unit, so a text this short cannot hold more than
    // `count` and needs no walk.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        // The cut falls on a boundary, never inside a character: for "e" with a combining accent,
        // then "ab", a count of 2 stops at position 3.
        if (++n == count)
            return text.left(at);
    }
    return text;
}
