// selvane-decode-documents: the decoding helper with PDF rendering (Poppler)
// and text recognition (Tesseract). selvane-decode goes on as this program for
// the requests that need them; see DecodeHelper.
#include "platform/quicklook/DecodeHelper.h"

int main(int argc, char** argv)
{
    static const DecodeHelper::Documents documents{&PdfRenderer::render, &TextRecognizer::extractText,
                                                   &TextRecognizer::loadImage, &TextRecognizer::words};
    return DecodeHelper::main(argc, argv, &documents);
}
