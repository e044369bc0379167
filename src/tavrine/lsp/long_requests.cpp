/*
 * Runs long work on one worker thread, in the order it was queued. start puts a job at the back;
 * run takes the one in front, works on it with the lock released and passes the outcome to reply_.
 * Cancelling only raises a flag on matching jobs, which run turns into a reply without a result.
 * lock_ guards the queue, running_, stopping_ and failure_.
 */
#include "tavrine/lsp/long_requests.h"

namespace tavrine::lsp {

LongRequests::~LongRequests() { finish(true); }

void LongRequests::start(std::string id, std::string uri, LongWork work) {
  auto job = std::make_shared<Job>(Job{std::move(id), std::move(uri), std::move(work), Cancellation()});
  std::unique_lock guard(lock_);
  // The running job has left the queue, so 16 waiting and one running can be held before the
  // caller blocks here.
  changed_.wait(guard, [&] { return queued_.size() < kMaxWaitingLongRequests; });
  queued_.push_back(std::move(job));
  // The worker starts with the first long request and serves them in turn.
  if (!worker_.joinable()) {
    stopping_ = false;
    worker_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

template <class Match>
void LongRequests::cancelWhere(Match match) {
  std::lock_guard guard(lock_);
  for (const auto& job : queued_)
    if (match(*job)) job->cancellation.cancel();
  if (running_ && match(*running_)) running_->cancellation.cancel();
}

void LongRequests::cancel(const std::string& id) {
  cancelWhere([&](const Job& job) { return job.id == id; });
}

void LongRequests::cancelDocument(const std::string& uri) {
  cancelWhere([&](const Job& job) { return !uri.empty() && job.uri == uri; });
}

void LongRequests::finish(bool cancel) {
  if (cancel) cancelWhere([](const Job&) { return true; });
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  // Joined only after the lock is released, since run needs it to drain the queue. A joined
  // worker_ is no longer joinable, so a second finish, such as the destructor's, passes straight
  // through.
  if (worker_.joinable()) worker_.join();
}

std::optional<Error> LongRequests::failure() {
  std::lock_guard guard(lock_);
  return failure_;
}

void LongRequests::run() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [&] { return stopping_ || !queued_.empty(); });
      if (queued_.empty()) return;  // stopping, and every request answered
      job = std::move(queued_.front());
      queued_.pop_front();
      running_ = job;
      changed_.notify_all();  // room for one more
    }
    std::optional<Json> result;
    if (!job->cancellation.stopped()) result = job->work(job->cancellation);
    // Work that a cancellation reached may be partial: never sent.
    if (job->cancellation.stopped()) result.reset();
    auto written = reply_(job->id, result ? &*result : nullptr);
    std::lock_guard guard(lock_);
    running_.reset();
    if (!written && !failure_) failure_ = std::move(written.error());
  }
}

}  // namespace tavrine::lsp
