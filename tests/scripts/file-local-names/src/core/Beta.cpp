#include "Beta.h"

// namespace { int shared(); } in a comment declares nothing.
namespace {
int helper();
using Progress = Scanner::Progress;
} // namespace

void tidy(int times);
static void tidy() {}

constexpr int kLimit = 30;

namespace beta {
struct Entry {
    int value;
};
} // namespace beta

void Beta::helper() {}
