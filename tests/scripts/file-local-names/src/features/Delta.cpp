/*
 * Row is file-local, yet the macro outside its namespace names it.
 */
#include "Delta.h"

namespace {
using Progress = Finder::Progress;
struct Row {
    int size;
};
} // namespace

Q_DECLARE_METATYPE(Row)
