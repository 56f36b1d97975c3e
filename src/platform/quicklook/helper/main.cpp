// selvane-decode: the decoding helper. Decodes one untrusted file into a
// bounded picture under memory and time limits; see DecodeHelper.
#include "platform/quicklook/DecodeHelper.h"

int main(int argc, char** argv) { return DecodeHelper::main(argc, argv); }
