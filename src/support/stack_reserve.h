// Recursion that the input drives (nested forms, functions nested in
// functions) runs on the thread's own stack while enough of it remains, and
// continues on a fresh segment when it runs low: on the same thread, so
// thread-local state stays as it was, and with the segment freed on return.
// Any depth then costs a bounded part of any thread's stack.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

namespace tavrine {

// What a recursive step may use before the next check.
inline constexpr size_t kStackReserve = 256 * 1024;
// One fresh segment; pages are committed only as they are touched.
inline constexpr size_t kStackSegment = 8 * 1024 * 1024;

namespace stackbounds {
// The lowest usable address of the stack this thread runs on now: its own
// stack, or the segment it has moved onto. Read inline by every check, which
// the walks make at each call: constant-initialised, so reading it is one
// load from the thread's block.
struct Bounds {
  bool known = false;
  bool found = false;
  const char* low = nullptr;
};
extern constinit thread_local Bounds current;
// The fresh segments this thread runs on now, one inside the other.
extern constinit thread_local size_t segments;
// The first check on a thread, which finds its stack.
bool remainingBelowFirst(const char* here, size_t bytes);
}  // namespace stackbounds

// Whether less than `bytes` of the current stack remains below the caller.
// False where the stack's bounds cannot be found.
[[gnu::always_inline]] inline bool StackRemainingBelow(size_t bytes) {
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  const stackbounds::Bounds& bounds = stackbounds::current;
  if (bounds.found) [[likely]]
    return here < bounds.low + bytes;
  return stackbounds::remainingBelowFirst(here, bytes);
}

// How many fresh segments (of kStackSegment bytes, pages touched as used)
// this thread has moved onto and not yet left: a walk that bounds its
// memory reads it.
inline size_t StackSegmentsInUse() { return stackbounds::segments; }

// Runs `work(context)` on a fresh stack segment of `size` bytes on this
// thread and rethrows here what it throws. False, having run nothing, when
// no segment can be mapped.
bool RunOnFreshStack(void (*work)(void*), void* context, size_t size);

// `work()`, on a fresh segment when less than the reserve remains.
template <class F>
auto WithStackReserve(F&& work) -> decltype(work()) {
  if (!StackRemainingBelow(kStackReserve)) return work();
  using result = decltype(work());
  std::optional<result> made;
  auto run = [&] { made.emplace(work()); };
  auto enter = [](void* context) { (*static_cast<decltype(run)*>(context))(); };
  if (!RunOnFreshStack(enter, &run, kStackSegment)) return work();
  return std::move(*made);
}

}  // namespace tavrine
