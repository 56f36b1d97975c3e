// Two sources of one library, each with helpers of its own.
#include "Alpha.h"

namespace {
int helper();
static_assert(sizeof(int) >= 4, "helper(");
using Progress = Scanner::Progress;
const char* const kTitle = "namespace { int shared(); }";
} // namespace

static void tidy() {}

constexpr int kLimit = 20;

namespace alpha {
struct Entry {
    int value;
};
} // namespace alpha

void Alpha::run() { tidy(); }
