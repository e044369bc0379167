// Cancellation: a flag that another thread raises, and an optional deadline.
// Copies share the flag. Long work polls `state()`.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace tavrine {

enum class CancelState { Running, Cancelled, DeadlineExceeded };

class Cancellation {
 public:
  using Clock = std::chrono::steady_clock;

  Cancellation() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  static Cancellation withDeadline(Clock::time_point deadline) {
    Cancellation c;
    c.deadline_ = deadline;
    return c;
  }

  void cancel() const { flag_->store(true, std::memory_order_release); }
  CancelState state() const {
    if (flag_->load(std::memory_order_acquire)) return CancelState::Cancelled;
    if (deadline_ && Clock::now() >= *deadline_) return CancelState::DeadlineExceeded;
    return CancelState::Running;
  }
  bool stopped() const { return state() != CancelState::Running; }
  std::optional<Clock::time_point> deadline() const { return deadline_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::optional<Clock::time_point> deadline_;
};

// "context canceled" / "context deadline exceeded": the words the system
// uses for a stopped operation.
std::string_view cancelMessage(CancelState state);

}  // namespace tavrine
