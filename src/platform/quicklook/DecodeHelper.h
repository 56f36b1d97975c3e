#pragma once

#include "platform/quicklook/DecodeProtocol.h"

// The decoding helper's side (the `selvane-decode` executable): everything that
// reads pixels out of a file that came from anywhere runs here, in a process
// of its own whose address space and processor time are limited before the
// file is opened, so that no file can take the application's memory.
namespace DecodeHelper {

// The helper's whole run: sets its limits, decodes what the arguments ask
// (see DecodeProtocol) and writes the reply to standard output. Returns the
// exit code: 0 when a reply was written (a picture or not), 2 for malformed
// arguments, 1 when the reply could not be written.
int main(int argc, char** argv);

// The long-lived run ("--serve"): answers the requests on
// standard input until it ends. Returns the exit code: 0 at the end of the
// input, 2 for a malformed request, 1 when a reply could not be written.
int serve(const DecodeProtocol::Serving& serving);

// The decoding itself, without limits or output (for the helper and tests).
DecodeProtocol::Reply decode(const DecodeProtocol::Request& request);
// The text of the "text" and "words" modes, without limits or output; a
// scanned PDF's pages recognised on up to `threads` threads.
DecodeProtocol::TextReply recognize(const DecodeProtocol::Request& request, int threads = 1);
// The threads a scanned PDF is recognised on: one in the background helper.
int recognitionThreads(bool background);

} // namespace DecodeHelper
