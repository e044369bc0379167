// The one agent server of a process, shared by the reading thread and
// every tool-call thread, and the entry the dispatcher calls.
//
// Threads: the reading thread runs the loop and answers everything but tool
// calls; each admitted tool call runs on a thread of its own, at most 8 at
// once. Locks, each held briefly and never while another is awaited out of
// order: `writeMu` around each whole output line, `workspaceMu` (shared by
// reading tools, exclusive for edits and undo), `requestMu` around the
// table of active calls, `subscriptionMu` around the subscriptions.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/cancel.h"
#include "support/error.h"
#include "tavrine/mcp/config.h"
#include "tavrine/mcp/json.h"

namespace tavrine::mcp {

inline constexpr int kMaxActiveToolCalls = 8;

// The undo record of the last committed edit.
struct UndoTransaction {
  std::string beforeRevision;
  std::string afterRevision;
  std::map<std::string, std::optional<std::string>> before;
  std::map<std::string, std::string> afterDigests;
  // The permission bits of the earlier files, which undo puts back.
  std::map<std::string, uint32_t> modes;
};

// Counts running tool threads; the loop and "shutdown" wait until none runs.
class WaitGroup {
 public:
  void add() {
    std::lock_guard lock(mu_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mu_);
    if (--count_ == 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    zero_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable zero_;
  int count_ = 0;
};

struct Server {
  Server(Config c, std::FILE* output, std::FILE* logStream)
      : config(std::move(c)), out(output), log(logStream) {}

  const Config config;
  std::FILE* const out;
  std::FILE* const log;
  std::mutex writeMu;
  std::shared_mutex workspaceMu;
  std::mutex requestMu;
  std::map<std::string, Cancellation> requests;  // by canonical id text
  WaitGroup requestWG;
  std::counting_semaphore<kMaxActiveToolCalls> requestSlots{kMaxActiveToolCalls};
  std::shared_mutex subscriptionMu;
  std::set<std::string> subscriptions;
  bool initialized = false;  // reading thread only
  bool shutdown = false;     // reading thread only
  std::optional<UndoTransaction> lastUndo;  // under workspaceMu, held alone
  // 30 seconds from admission; tests shorten it.
  std::chrono::milliseconds callDeadline{30'000};

  // Tool threads, joined by the reading thread once they have finished.
  std::mutex threadsMu;
  std::map<uint64_t, std::thread> threads;
  std::vector<uint64_t> finishedThreads;
  uint64_t nextThread = 0;
};

// Runs the server over the given streams; none when the input ended or the
// client asked to exit. `input` is read by the calling thread only.
Result<void> mcpCommandMain(std::span<const std::string> words, std::FILE* input, std::FILE* output,
                            std::FILE* errors);

}  // namespace tavrine::mcp
