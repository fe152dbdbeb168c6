// Whether this build runs under AddressSanitizer. Its shadow memory takes
// terabytes of address space and a multiple of the heap, so a test that
// limits a child's address space or checks a peak memory figure means
// nothing there; and its runtime must come first among a program's
// libraries, so a test that preloads a shim into a program cannot run. Those
// tests run in the normal build and skip in this one.
#pragma once

namespace ert_test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif

}  // namespace ert_test
