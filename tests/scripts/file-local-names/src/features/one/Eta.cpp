// A lone static helper, local to this file, returning 1.
static int helper() { return 1; }
