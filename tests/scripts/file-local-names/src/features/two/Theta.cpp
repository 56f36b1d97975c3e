// Another folder: the same names as the first one's, and the top's.
namespace {
int helper();
constexpr int kLimit = 8;
using Progress = int;
} // namespace
