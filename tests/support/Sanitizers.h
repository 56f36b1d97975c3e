#pragma once

// UNDER_ASAN is 1 in a build with AddressSanitizer, whose shadow memory makes
// address-space limits (RLIMIT_AS) and peak-memory figures meaningless. The
// tests' own code is not instrumented in that build (SELVANE_SANITIZED says so).
#if defined(SELVANE_SANITIZED) || defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
