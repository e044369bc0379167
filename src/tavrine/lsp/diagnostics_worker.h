// The diagnostics of a change are worked out and published on a thread of
// their own, so that the requests read after the change (hover, completion
// beside a check of a large document) are answered meanwhile. One
// publication runs at a time, and the server waits for it before the next
// notification changes the documents, so publications keep their order
// and a change superseded while one runs is skipped as before. A change of
// the documents first cancels the publication running: the check of a text
// already edited again is stopped, publishes nothing, and the newest text's
// diagnostics come first.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/cancel.h"
#include "support/error.h"

namespace tavrine::lsp {

class DiagnosticsWorker {
 public:
  DiagnosticsWorker() = default;
  // `released` runs after each publication, before what the publication
  // left to do, on the thread that does it: where memory is handed back,
  // off the thread answering the requests and after the publication has
  // ended, so that nothing waits for it (it may run beside the next
  // publication; one release runs at a time, and publications that end
  // while one runs share the next).
  explicit DiagnosticsWorker(std::function<void()> released) : released_(std::move(released)) {}
  DiagnosticsWorker(const DiagnosticsWorker&) = delete;
  DiagnosticsWorker& operator=(const DiagnosticsWorker&) = delete;
  ~DiagnosticsWorker();

  // What a publication leaves to do once it is out, which nothing waits
  // for, neither the next change nor the next publication: it runs on a
  // thread of its own, one at a time, may run beside the next
  // publication, and stops (between its steps) when that one starts. What
  // an earlier publication left is skipped once a later one is out.
  using Afterwards = std::function<void(const Cancellation&)>;
  // Runs the publication once the one before it has ended, with a
  // cancellation of its own; what it returns runs on a thread of its own.
  void start(std::function<Result<Afterwards>(const Cancellation&)> publish);
  // Raises the cancellation of the publication running, if any, and of
  // what the last one left to do.
  void cancel();
  // Returns once no publication runs.
  void wait();
  // The first failed write of a publication, which ends the server.
  std::optional<Error> failure();

 private:
  // Where what the publications leave is done, in the order they end.
  void runAfterwards();
  struct Left {
    Cancellation cancellation;
    Afterwards work;  // none: only the release
  };

  std::thread running_;
  std::thread afterwards_;  // started with the first publication, joined at the end
  std::mutex lock_;
  std::condition_variable leftChanged_;
  std::vector<Left> left_;  // under lock_, not yet taken by afterwards_
  bool stopping_ = false;
  Cancellation cancellation_;  // of the publication running and what it leaves
  std::optional<Error> failure_;
  std::function<void()> released_;
};

}  // namespace tavrine::lsp
