// A folder of a library batched by folder: its names meet its folder's only.
namespace {
int helper();
constexpr int kLimit = 4;
} // namespace
