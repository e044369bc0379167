/*
 * Reads the wall clock in milliseconds and sleeps through nanosleep.
 */
#include "tavrine/host/clock.h"

#include <cerrno>
#include <chrono>

namespace tavrine::host {

int64_t TimeNow() {
  using namespace std::chrono;
  return floor<milliseconds>(system_clock::now()).time_since_epoch().count();
}

struct timespec sleepInterval(int64_t milliseconds) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(milliseconds / 1000);
  // 1500 ms becomes 1 s and 500,000,000 ns, below the full second that nanosleep refuses.
  t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000L;
  return t;
}

void TimeSleep(int64_t milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec left = sleepInterval(milliseconds);
  // An interrupted call leaves the unslept rest in left.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace tavrine::host
