#include "tavrine/lsp/releaser.h"

namespace tavrine::lsp {

Releaser::~Releaser() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
}

void Releaser::hand(std::shared_ptr<const void> held) {
  if (!held) return;
  std::lock_guard guard(lock_);
  pending_.push_back(std::move(held));
  if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  changed_.notify_all();
}

void Releaser::run() {
  for (;;) {
    std::vector<std::shared_ptr<const void>> taken;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping, and everything handed is freed
      taken.swap(pending_);
    }
    taken.clear();  // outside the lock, so that handing never waits for it
  }
}

}  // namespace tavrine::lsp
