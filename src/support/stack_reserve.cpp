#include "support/stack_reserve.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define TAVRINE_ADDRESS_SANITIZER 1
#endif
// The thread sanitizer keeps a shadow stack per context: each segment is a
// fiber of its own for it, or it reads the segment's frames as the thread's.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define TAVRINE_THREAD_SANITIZER 1
#endif

// Set by the dynamic loader: the top of the main thread's stack.
extern "C" void* __libc_stack_end;

namespace tavrine {

namespace stackbounds {
constinit thread_local Bounds current;
constinit thread_local size_t segments = 0;
}  // namespace stackbounds

namespace {

using stackbounds::current;

// The main thread's stack ends at the address the loader recorded and may
// grow down to its limit; asking the thread library for it reads the
// process's whole map, which costs a small program a noticeable part of its
// start-up. Other threads, and limits too large to trust, ask the library.
bool findMainThreadStack() {
  if (getpid() != gettid()) return false;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  constexpr rlim_t kLargestTrusted = rlim_t{1} << 30;
  if (limit.rlim_cur < 4 * kStackReserve || limit.rlim_cur > kLargestTrusted) return false;
  // The arguments and environment above the recorded end count against
  // the limit too, and may take up to a quarter of it: half the limit is
  // always there. Taking less than there is only moves deep walks onto
  // fresh segments a little sooner.
  const uintptr_t end = reinterpret_cast<uintptr_t>(__libc_stack_end);
  const uintptr_t size = static_cast<uintptr_t>(limit.rlim_cur) / 2;
  if (end < size) return false;
  current.low = reinterpret_cast<const char*>(end - size);
  current.found = true;
  return true;
}

void findThreadStack() {
  current.known = true;
  if (findMainThreadStack()) return;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* address = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &address, &size) == 0 && address) {
    current.low = static_cast<const char*>(address);
    current.found = true;
  }
  pthread_attr_destroy(&attr);
}

struct fiber {
  void (*work)(void*) = nullptr;
  void* context = nullptr;
  ucontext_t caller{};
  ucontext_t self{};
  std::exception_ptr failure;
  const void* callerBottom = nullptr;
  size_t callerSize = 0;
  void* callerContext = nullptr;  // the thread sanitizer's
};
// makecontext passes only int arguments: the fiber being entered.
thread_local fiber* entering = nullptr;

void enterFiber() {
  fiber* f = entering;
#ifdef TAVRINE_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(nullptr, &f->callerBottom, &f->callerSize);
#endif
  try {
    f->work(f->context);
  } catch (...) {
    f->failure = std::current_exception();
  }
#ifdef TAVRINE_ADDRESS_SANITIZER
  // The segment is discarded after this switch.
  __sanitizer_start_switch_fiber(nullptr, f->callerBottom, f->callerSize);
#endif
#ifdef TAVRINE_THREAD_SANITIZER
  __tsan_switch_to_fiber(f->callerContext, 0);
#endif
  swapcontext(&f->self, &f->caller);
}

}  // namespace

bool stackbounds::remainingBelowFirst(const char* here, size_t bytes) {
  if (!current.known) findThreadStack();
  if (!current.found) return false;
  return here < current.low + bytes;
}

bool RunOnFreshStack(void (*work)(void*), void* context, size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size = (size + page - 1) / page * page;
  const size_t mapped = size + page;  // a guard page below the segment
  void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
  if (block == MAP_FAILED) return false;
  char* low = static_cast<char*>(block) + page;
  fiber f;
  f.work = work;
  f.context = context;
  if (mprotect(block, page, PROT_NONE) != 0 || getcontext(&f.self) != 0) {
    munmap(block, mapped);
    return false;
  }
  f.self.uc_stack.ss_sp = low;
  f.self.uc_stack.ss_size = size;
  f.self.uc_link = nullptr;
  makecontext(&f.self, enterFiber, 0);

  if (!current.known) findThreadStack();
  const stackbounds::Bounds outer = current;
  current.found = true;
  current.low = low;
  fiber* const previous = entering;
  entering = &f;
  ++stackbounds::segments;
#ifdef TAVRINE_ADDRESS_SANITIZER
  void* fakeStack = nullptr;
  __sanitizer_start_switch_fiber(&fakeStack, low, size);
#endif
#ifdef TAVRINE_THREAD_SANITIZER
  f.callerContext = __tsan_get_current_fiber();
  void* const segmentContext = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(segmentContext, 0);
#endif
  swapcontext(&f.caller, &f.self);
#ifdef TAVRINE_THREAD_SANITIZER
  __tsan_destroy_fiber(segmentContext);
#endif
#ifdef TAVRINE_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
  // The segment's frames never returned through their epilogues; its
  // addresses may be mapped again for anything.
  ASAN_UNPOISON_MEMORY_REGION(low, size);
#endif
  entering = previous;
  --stackbounds::segments;
  current = outer;
  munmap(block, mapped);
  if (f.failure) std::rethrow_exception(f.failure);
  return true;
}

}  // namespace tavrine
