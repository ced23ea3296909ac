#pragma once

// Whether this build runs with AddressSanitizer, whose shadow and quarantine
// swell a program's memory many times over: a peak it shows is not the
// program's own.

namespace pecksim::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
#else
inline constexpr bool sanitized_build = false;
#endif

inline constexpr long mib = 1024; // in the KiB that ru_maxrss counts

} // namespace pecksim::testing
