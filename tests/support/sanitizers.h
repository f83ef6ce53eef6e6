// Whether the test is built with AddressSanitizer or ThreadSanitizer: their runtimes need more
// address space than tight memory limits leave, and end the process themselves on absurd
// allocation sizes, so tests of those cases skip in such builds.
#pragma once

namespace dorv_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace dorv_test
