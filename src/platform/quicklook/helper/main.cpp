// selvane-decode: the decoding helper. Decodes one untrusted file into a
// bounded picture under memory and time limits; see DecodeHelper. Documents
// and text recognition are left to selvane-decode-documents.
#include "platform/quicklook/DecodeHelper.h"

int main(int argc, char** argv) { return DecodeHelper::main(argc, argv, nullptr); }
