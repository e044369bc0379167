#include "tavrine/lsp/diagnostics_worker.h"

namespace tavrine::lsp {

DiagnosticsWorker::~DiagnosticsWorker() {
  wait();
  cancel();
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    leftChanged_.notify_all();
  }
  // It releases what the last publications left before it ends.
  if (afterwards_.joinable()) afterwards_.join();
}

void DiagnosticsWorker::start(std::function<Result<Afterwards>(const Cancellation&)> publish) {
  wait();
  Cancellation cancellation;
  {
    std::lock_guard guard(lock_);
    // What the last publication left to do reads an older snapshot.
    cancellation_.cancel();
    cancellation_ = cancellation;
  }
  if (!afterwards_.joinable()) afterwards_ = std::thread([this] { runAfterwards(); });
  running_ = std::thread([this, cancellation, publish = std::move(publish)] {
    auto written = publish(cancellation);
    std::lock_guard guard(lock_);
    if (!written) {
      if (!failure_) failure_ = std::move(written.error());
      return;
    }
    // Handing memory back (tearing down the check, trimming the heap) and
    // building what hover reads take tens of milliseconds on a large
    // project, and what the publication before left may still be at it:
    // the publication ends here without waiting for either, so that the
    // next change, which waits for the publication, is not held up by
    // them. Whether what it left is done is decided as it ends; the work
    // itself stops at the next change.
    left_.push_back(Left{cancellation, cancellation.stopped() ? nullptr : std::move(*written)});
    leftChanged_.notify_all();
  });
}

void DiagnosticsWorker::runAfterwards() {
  for (;;) {
    std::vector<Left> taken;
    {
      std::unique_lock guard(lock_);
      leftChanged_.wait(guard, [&] { return stopping_ || !left_.empty(); });
      if (left_.empty()) return;  // stopping, and everything left is released
      taken.swap(left_);
    }
    if (released_) released_();
    // Only the newest can still be wanted: starting a publication stopped
    // what the ones before it left. It runs even when stopped since, as
    // it would have on its own, and stops at its first step.
    if (Left& newest = taken.back(); newest.work) newest.work(newest.cancellation);
    // What the work held (an older snapshot, a view not finished) goes
    // here too, off the publishing thread.
    taken.clear();
  }
}

void DiagnosticsWorker::cancel() {
  std::lock_guard guard(lock_);
  cancellation_.cancel();
}

void DiagnosticsWorker::wait() {
  if (running_.joinable()) running_.join();
}

std::optional<Error> DiagnosticsWorker::failure() {
  std::lock_guard guard(lock_);
  return failure_;
}

}  // namespace tavrine::lsp
