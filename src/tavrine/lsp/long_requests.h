// Requests that can take long (semantic tokens, symbols, folding ranges and
// references of a large document) are worked on by a thread of their own,
// so that the messages behind them are answered meanwhile. Each carries a
// cancellation that "$/cancelRequest" of its id, or a change of its
// document, raises; the work looks at it between words or files, and a
// cancelled request is answered -32800.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/cancel.h"
#include "support/error.h"
#include "tavrine/lsp/json.h"

namespace tavrine::lsp {

inline constexpr int kRequestCancelled = -32800;
// The most long requests waiting for the worker: each holds a snapshot of
// the project's texts, so a client that sends more waits for room.
inline constexpr size_t kMaxWaitingLongRequests = 16;

// A long request's work, made where the request is dispatched from the
// documents as they are then, and run later (on another thread) to its
// result; its result is discarded once its cancellation is raised.
using LongWork = std::function<Json(const Cancellation&)>;

class LongRequests {
 public:
  // Writes a reply or an error reply under an id given as its JSON text.
  using Reply = std::function<Result<void>(const std::string& id, const Json* result)>;
  explicit LongRequests(Reply reply) : reply_(std::move(reply)) {}
  LongRequests(const LongRequests&) = delete;
  LongRequests& operator=(const LongRequests&) = delete;
  ~LongRequests();

  // Queues the work of the request `id` about the document `uri`, once
  // fewer than kMaxWaitingLongRequests wait.
  void start(std::string id, std::string uri, LongWork work);
  // Raises the cancellation of every queued or running request with this
  // id, or about this document.
  void cancel(const std::string& id);
  void cancelDocument(const std::string& uri);
  // Raises every cancellation (cancel true), then waits until every
  // request started has been answered.
  void finish(bool cancel);
  // The first failed write of a reply, which ends the server.
  std::optional<Error> failure();

 private:
  struct Job {
    std::string id;
    std::string uri;
    LongWork work;
    Cancellation cancellation;
  };
  void run();
  template <class Match>
  void cancelWhere(Match match);

  Reply reply_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> queued_;
  std::shared_ptr<Job> running_;
  bool stopping_ = false;
  std::optional<Error> failure_;
  std::thread worker_;
};

}  // namespace tavrine::lsp
