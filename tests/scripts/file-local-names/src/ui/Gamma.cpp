// Another library: its names meet neither of the others'.
namespace {
int helper();
} // namespace
