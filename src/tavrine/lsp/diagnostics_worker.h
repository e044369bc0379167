// The diagnostics of a change are worked out and published on a thread of
// their own, so that the requests read after the change (hover, completion
// beside a check of a large document) are answered meanwhile. One
// publication runs at a time, and the server waits for it before the next
// notification changes the documents, so publications keep their order
// and a change superseded while one runs is skipped as before.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "support/error.h"

namespace tavrine::lsp {

class DiagnosticsWorker {
 public:
  DiagnosticsWorker() = default;
  DiagnosticsWorker(const DiagnosticsWorker&) = delete;
  DiagnosticsWorker& operator=(const DiagnosticsWorker&) = delete;
  ~DiagnosticsWorker() { wait(); }

  // Runs the publication once the one before it has ended.
  void start(std::function<Result<void>()> publish);
  // Returns once no publication runs.
  void wait();
  // The first failed write of a publication, which ends the server.
  std::optional<Error> failure();

 private:
  std::thread running_;
  std::mutex lock_;
  std::optional<Error> failure_;
};

}  // namespace tavrine::lsp
