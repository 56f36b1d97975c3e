#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Turns a file into plain text for the text index: the text layer of PDF
// pages, with the pages that have almost none rendered and recognised, and
// images decoded to a bounded bitmap and recognised with Tesseract (LSTM).
//
// Stateless apart from the engine each thread keeps between files and the
// language list, computed once. Everything here parses untrusted files: it runs
// in the decoding helper (`selvane-decode`, see IsolatedRecognizer), never in
// the application, except `kind`, which reads only the file name.
class TextRecognizer {
public:
    enum class Kind { pdf, image };

    struct Limits {
        static constexpr int imageSide = 3000;
        static constexpr int minimumWidth = 48;
        static constexpr int minimumHeight = 32;
        static constexpr int pdfPages = 300;
        static constexpr int emptyPageCharacters = 15;
        static constexpr int renderedPages = 12;
        static constexpr int renderSide = 2400;
        static constexpr double renderScale = 2.5;
        static constexpr int characters = 60'000;
    };

    // One recognised word with its box in the picture's pixels.
    struct Word {
        QString text;
        QRect box;
    };

    // What a file is for recognition, from its name alone; none: not read.
    static std::optional<Kind> kind(const QUrl& url);
    static std::optional<Kind> kind(const QString& fileName);

    // The preferred languages ("en-US", "tr-TR") whose Tesseract data is
    // installed, else "en-US" alone; and the Tesseract names they map to.
    static QStringList languages();
    static QString tesseractLanguages();

    // The image decoded to fit maxSide × maxSide, orientation applied.
    static QImage loadImage(const QString& path, int maxSide);
    // The recognised lines joined by line feeds (empty for images under
    // 48 × 32 pixels or when recognition fails).
    static QString ocr(const QImage& image);
    // The recognised words with their boxes.
    static QList<Word> words(const QImage& image);
    // The PDF's page texts (pages without text rendered and recognised), in
    // page order; with `threads` above 1, that many pages are recognised at
    // once, each by an engine of its own (the text is the same).
    static QString pdfText(const QString& path, int threads = 1);
    // The file's text, at most 60,000 characters.
    static QString extractText(const QString& path, int threads = 1);

    // The first `count` user-perceived characters of a text.
    static QString leftCharacters(const QString& text, qsizetype count);
    // The user-perceived characters of a text.
    static qsizetype characterCount(const QString& text);
};
