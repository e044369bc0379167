// Durations of the serve options: written as decimal numbers with units
// ("250ms", "1.5h", "2m30s", "0") and printed as hours, minutes and seconds
// ("1.5s", "5m0s", "24h0m0s") or, under a second, in ms, µs or ns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::cmd::serve {

using Nanoseconds = int64_t;

inline constexpr Nanoseconds kMillisecond = 1'000'000;
inline constexpr Nanoseconds kSecond = 1'000 * kMillisecond;
inline constexpr Nanoseconds kMinute = 60 * kSecond;
inline constexpr Nanoseconds kHour = 60 * kMinute;

// A value beyond the signed 64-bit range of nanoseconds fails to parse.
Result<Nanoseconds> ParseDuration(std::string_view text);
std::string FormatDuration(Nanoseconds d);

}  // namespace tavrine::cmd::serve
