// SPDX-License-Identifier: MIT
// Whether the tests run under a sanitizer, for the few checks that cannot
// hold there: a peak-memory bound (AddressSanitizer's shadow memory) and an
// address-space limit (both sanitizers reserve far more than any limit).
#pragma once

namespace morvel::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool address_space_reserved = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool address_space_reserved = true;
#else
inline constexpr bool address_space_reserved = sanitized;
#endif
#else
inline constexpr bool address_space_reserved = sanitized;
#endif

}  // namespace morvel::testing
