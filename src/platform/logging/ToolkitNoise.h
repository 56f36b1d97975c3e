#pragma once

// What the toolkit and the libraries under it print that says nothing to a
// user, kept out of the program's output:
//  - debug messages of Qt's default category, such as the ">>>> listing
//    codecs" Qt Multimedia's FFmpeg backend (Qt 6.4) prints at every start.
//    The program writes none: what it has to say it prints, or logs as a
//    warning. QT_LOGGING_RULES ("default.debug=true") brings them back;
//  - warnings that repeat what the program says itself or that only concern
//    the toolkit, word for word: PulseAudio's failed connection where there
//    is no sound server (the player says there is no sound output), and the
//    offscreen platform's note that it cannot pass a window's size hints on
//    (a windowless run shows no window).
// Notices of a fallback are logged once (Fallback). Every other message, the
// program's own warnings among them, goes to the message handler that was
// there before.
namespace ToolkitNoise {

// Call first in main(), before anything of Qt runs (the filter rules and the
// message handler are the process's).
void silence();

} // namespace ToolkitNoise
