// The recognition engine: Tesseract for pictures, Poppler for the text layer
// of PDFs. Built into the decoding helper only; the application never
// parses an outside file with it.

#include "TextRecognizer.h"

#include "platform/quicklook/ImageDecoder.h"

#include <poppler-qt6.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QFileInfo>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One engine per thread, made on first use and kept between files: loading
// the language models costs more than recognising a screenshot.
tesseract::TessBaseAPI* engine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    thread_local bool failed = false;
    if (!api && !failed) {
        auto made = std::make_unique<tesseract::TessBaseAPI>();
        const QByteArray langs = TextRecognizer::tesseractLanguages().toLatin1();
        if (made->Init(nullptr, langs.constData(), tesseract::OEM_LSTM_ONLY) == 0) {
            made->SetPageSegMode(tesseract::PSM_AUTO);
            api = std::move(made);
        } else {
            failed = true;
        }
    }
    return api.get();
}

bool isMostlyDark(const QImage& gray)
{
    // Every fourth pixel of every fourth row is enough to tell.
    quint64 sum = 0;
    quint64 n = 0;
    for (int y = 0; y < gray.height(); y += 4) {
        const uchar* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); x += 4) {
            sum += row[x];
            ++n;
        }
    }
    return n > 0 && sum / n < 96;
}

// Sets the picture on the engine and recognises it; false when nothing can be read.
bool recognise(tesseract::TessBaseAPI* api, const QImage& image, QImage& gray)
{
    if (!api || image.isNull() || image.width() < TextRecognizer::Limits::minimumWidth
        || image.height() < TextRecognizer::Limits::minimumHeight)
        return false;
    gray = image.convertToFormat(QImage::Format_Grayscale8);
    // Light text on a dark background (a dark-mode screenshot) is read as dark
    // text on light: the engine's own inverted second try is for single
    // words, and slow.
    if (isMostlyDark(gray))
        gray.invertPixels();
    api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api->SetSourceResolution(300);
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return false;
    }
    return true;
}

QString utf8(char* text)
{
    if (!text)
        return {};
    QString s = QString::fromUtf8(text);
    delete[] text;
    return s;
}

} // namespace

QImage TextRecognizer::loadImage(const QString& path, int maxSide)
{
    if (maxSide < 1)
        return {};
    ImageDecoder::Result r = ImageDecoder::decode(path, QSize(maxSide, maxSide));
    return r.status == ImageDecoder::Status::ok ? r.image : QImage();
}

QString TextRecognizer::ocr(const QImage& image)
{
    tesseract::TessBaseAPI* api = engine();
    QImage gray;
    if (!recognise(api, image, gray))
        return {};
    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE))
                continue;
            const QString line = utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE)).trimmed();
            if (!line.isEmpty())
                lines.append(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->Clear();
    return lines.join(u'\n');
}

QList<TextRecognizer::Word> TextRecognizer::words(const QImage& image)
{
    QList<Word> out;
    tesseract::TessBaseAPI* api = engine();
    QImage gray;
    if (!recognise(api, image, gray))
        return out;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            const QString text = utf8(it->GetUTF8Text(tesseract::RIL_WORD)).trimmed();
            int l = 0, t = 0, r = 0, b = 0;
            if (!text.isEmpty() && it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
                out.append(Word{text, QRect(QPoint(l, t), QPoint(r - 1, b - 1))});
        } while (it->Next(tesseract::RIL_WORD));
    }
    api->Clear();
    return out;
}

namespace {
// The threads that recognise a PDF's pages side by side, each keeping its
// engine between pages and files; they end after a while without work.
QThreadPool& recognitionPool(int threads)
{
    static QThreadPool pool;
    pool.setMaxThreadCount(threads);
    return pool;
}

// The page drawn on white at the scale recognition wants: at most 2400 pixels
// on its longer side and 2.5 pixels a point.
QImage renderPage(const Poppler::Page& page)
{
    const QSizeF points = page.pageSizeF();
    if (!(points.width() > 0 && points.height() > 0) || !std::isfinite(points.width())
        || !std::isfinite(points.height()))
        return {};
    const double scale = std::min(TextRecognizer::Limits::renderSide / std::max(points.width(), points.height()),
                                  TextRecognizer::Limits::renderScale);
    const QSize pixels(int(points.width() * scale), int(points.height() * scale));
    if (pixels.isEmpty())
        return {};
    const double dpi = 72.0 * scale;
    return page.renderToImage(dpi, dpi, 0, 0, pixels.width(), pixels.height());
}
} // namespace

QString TextRecognizer::pdfText(const QString& path, int threads)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked())
        return {};
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    const int pages = std::min(doc->numPages(), Limits::pdfPages);

    // Every page read, in order. A page to recognise is rendered here (one
    // document is drawn from one thread) and recognised on a pool thread with
    // an engine of its own while the next pages are read and rendered; with
    // one thread, here, page after page.
    struct Read {
        QString text;
        QFuture<QString> recognised;
        bool replaced = false;
    };
    std::vector<Read> read;
    read.reserve(size_t(pages));
    QThreadPool* pool = threads > 1 ? &recognitionPool(threads) : nullptr;
    int renders = 0;
    // Characters of the pages known so far: reading stops where the pages
    // alone reach the cap, recognised ones not counted yet.
    qsizetype known = 0;
    for (int i = 0; i < pages && known < Limits::characters; ++i) {
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        if (!page)
            continue;
        Read r;
        r.text = page->text(QRectF()).trimmed();
        if (characterCount(r.text) <= Limits::emptyPageCharacters && renders < Limits::renderedPages) {
            // The attempt counts whether or not the page can be drawn.
            ++renders;
            QImage rendered = renderPage(*page);
            if (!rendered.isNull()) {
                r.replaced = true;
                if (pool) {
                    // Grey before it waits: a quarter of the memory.
                    rendered = rendered.convertToFormat(QImage::Format_Grayscale8);
                    r.recognised = QtConcurrent::run(pool, [image = std::move(rendered)] { return ocr(image); });
                } else {
                    r.text = ocr(rendered);
                }
            }
        }
        if (!r.replaced || !pool)
            known += characterCount(r.text);
        read.push_back(std::move(r));
    }

    // The pages in order, up to the one that reaches the cap.
    qsizetype total = 0;
    QStringList kept;
    for (Read& r : read) {
        if (r.recognised.isValid())
            r.text = r.recognised.result();
        if (total >= Limits::characters || r.text.isEmpty())
            continue;
        kept.append(r.text);
        total += characterCount(r.text);
    }
    return kept.join(u'\n');
}

QString TextRecognizer::extractText(const QString& path, int threads)
{
    QString text;
    switch (kind(path).value_or(Kind(-1))) {
    case Kind::pdf: text = pdfText(path, threads); break;
    case Kind::image: text = ocr(loadImage(path, Limits::imageSide)); break;
    default: break;
    }
    return leftCharacters(text, Limits::characters);
}
