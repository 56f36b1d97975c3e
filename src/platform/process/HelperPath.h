#pragma once

#include <QString>

// Where the application's helper programs are (the decoding helpers, the
// process supervisor): installed, in the helpers' folder found from the
// program's own folder, so that any installation prefix works; in the build
// tree, beside the program.
namespace HelperPath {

// The helper named `name`; empty without an application object (its folder
// is unknown).
QString find(const char* name);

} // namespace HelperPath
