#pragma once

#include "platform/quicklook/DecodeProtocol.h"
#include "platform/quicklook/PdfRenderer.h"
#include "platform/recognition/TextRecognizer.h"

// The decoding helper's side (the `selvane-decode` executable): everything that
// reads pixels out of a file that came from anywhere runs here, in a process
// of its own whose address space and processor time are limited before the
// file is opened, so that no file can take the application's memory.
//
// It comes as two programs. `selvane-decode` decodes pictures and loads only
// Qt's: it is started once per thumbnail, often several at once while the
// window opens, and Poppler and Tesseract with their libraries would double
// what each start costs. A request that needs them (a PDF page, text
// recognition, the long-lived recognition run) makes the process go on as
// `selvane-decode-documents`, found beside it, with the same arguments, limits
// and pipes (exec); without that program such a file is unreadable.
namespace DecodeHelper {

// What reads documents; only the documents helper links it.
struct Documents {
    PdfRenderer::Page (*renderPdf)(const QString& path, int index, QSize box, std::chrono::milliseconds processorTime);
    QString (*extractText)(const QString& path, int threads);
    QImage (*loadImage)(const QString& path, int maxSide);
    QList<TextRecognizer::Word> (*words)(const QImage& image);
};

// The helper's whole run: sets its limits, decodes what the arguments ask
// (see DecodeProtocol) and writes the reply to standard output. Returns the
// exit code: 0 when a reply was written (a picture or not), 2 for malformed
// arguments, 1 when the reply could not be written. `documents` is null in
// the picture helper.
int main(int argc, char** argv, const Documents* documents);

// The long-lived run ("--serve"): answers the requests on
// standard input until it ends. Returns the exit code: 0 at the end of the
// input, 2 for a malformed request, 1 when a reply could not be written,
// DecodeProtocol::notStartedExitCode for a text asked of the picture helper
// (the documents helper could not be started).
int serve(const DecodeProtocol::Serving& serving);

// The decoding itself, without limits or output (for the helper and tests).
DecodeProtocol::Reply decode(const DecodeProtocol::Request& request);
// The text of the "text" and "words" modes, without limits or output; a
// scanned PDF's pages recognised on up to `threads` threads.
DecodeProtocol::TextReply recognize(const DecodeProtocol::Request& request, int threads = 1);
// The threads a scanned PDF is recognised on: one in the background helper.
int recognitionThreads(bool background);

} // namespace DecodeHelper
