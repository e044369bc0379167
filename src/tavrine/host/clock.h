// The clock tasks.
#pragma once

#include <cstdint>
#include <ctime>

namespace tavrine::host {

// Whole milliseconds since 1970-01-01 00:00 UTC.
int64_t TimeNow();
// Blocks for that many milliseconds; at once for 0 or less.
void TimeSleep(int64_t milliseconds);
// The interval of a positive duration, exact for every Int (no conversion
// to a finer unit that could overflow).
struct timespec sleepInterval(int64_t milliseconds);

}  // namespace tavrine::host
