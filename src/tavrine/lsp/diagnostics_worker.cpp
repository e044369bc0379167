#include "tavrine/lsp/diagnostics_worker.h"

namespace tavrine::lsp {

DiagnosticsWorker::~DiagnosticsWorker() {
  wait();
  cancel();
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
  running_ = std::thread([this, cancellation, publish = std::move(publish)] {
    auto written = publish(cancellation);
    if (!written) {
      std::lock_guard guard(lock_);
      if (!failure_) failure_ = std::move(written.error());
      return;
    }
    // The one before has been told to stop; it ends at its next step.
    if (afterwards_.joinable()) afterwards_.join();
    // Handing memory back (tearing down the check, trimming the heap) takes
    // tens of milliseconds on a large project: it runs after the
    // publication has ended, so that the next change is not held up by it.
    // Whether what the publication left is done is decided here, as it
    // ends; the work itself stops at the next change.
    Afterwards work = cancellation.stopped() ? nullptr : std::move(*written);
    afterwards_ = std::thread([this, cancellation, work = std::move(work)] {
      if (released_) released_();
      if (work) work(cancellation);
    });
  });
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
