#include "tavrine/lsp/diagnostics_worker.h"

namespace tavrine::lsp {

void DiagnosticsWorker::start(std::function<Result<void>()> publish) {
  wait();
  running_ = std::thread([this, publish = std::move(publish)] {
    auto written = publish();
    if (written) return;
    std::lock_guard guard(lock_);
    if (!failure_) failure_ = std::move(written.error());
  });
}

void DiagnosticsWorker::wait() {
  if (running_.joinable()) running_.join();
}

std::optional<Error> DiagnosticsWorker::failure() {
  std::lock_guard guard(lock_);
  return failure_;
}

}  // namespace tavrine::lsp
