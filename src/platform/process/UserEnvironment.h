#pragma once

#include <QProcessEnvironment>

// The environment the user started the application with, for the programs
// it starts. The application changes its own as it starts (the session bus
// it falls back on, or gives up; the platform plugin that stands in for a
// missing display; the cursor folders it checked): those choices are its
// own. A program it starts (a thumbnailer, a system tool, the application
// that opens a file for the user) gets what the user gave, so that it finds
// the user's session bus, display and settings as it would started by the
// user.
namespace UserEnvironment {

// Keeps the environment as it is now: first thing in main(), before anything
// changes it. A later call keeps the environment of that moment instead.
void record();

// For a program the application did not write: the environment recorded; the
// application's present one when none was.
QProcessEnvironment forPrograms();

// For the application's own helpers (the decoding helpers): the user's, with
// what the application found out about the machine that the helper's toolkit
// needs as much (a damaged MIME cache left unused: QT_NO_MIME_CACHE).
QProcessEnvironment forHelpers();

} // namespace UserEnvironment
