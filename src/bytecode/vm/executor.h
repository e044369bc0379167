// The only way into the virtual machine: an `Executor` binds one validated
// module to the limits of every run, the embedder's `Host`, and the state
// that outlives a run (published constant globals, the state-dictionary
// count). Arguments go in and results come out as plain values.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/prepared_families.h"
#include "bytecode/vm/transient_arena.h"
#include "support/cancel.h"
#include "support/error.h"
#include "value/runtime_error.h"
#include "value/value.h"

namespace tavrine::sourcelex {
class SourceTokenCache;
}

namespace tavrine::bytecode {

struct Limits {
  uint64_t MaxInstructions = 0;  // 0: the default
  int64_t MaxCallDepth = 0;      // 0: the default
  std::optional<Cancellation> Cancelled;
  // Whether a run may take the fast paths that need no prepared data (the
  // look-aheads over following instructions, frameless leaf calls, in-place
  // updates of owned collections). Results and counts are the same either
  // way; the differential tests run with them off to check exactly that.
  bool FastPaths = true;
  // The families of prepared forms the executor's module runs without
  // (prepared_families.h): a prepared module made with other options is
  // prepared again for the executor. Results and counts are the same.
  vm::PrepareOptions Prepared;
};

// 1,000,000 instructions, call depth 1,024, no signal.
const Limits& DefaultLimits();

// The embedder's side of host tasks. Called synchronously on the run's
// thread; a host shared by several executors guards its own state.
class Host {
 public:
  virtual ~Host() = default;
  virtual Result<value::Value> RunTask(std::string_view name, std::vector<value::Value> args) = 0;
};

using RuntimeError = value::RuntimeError;

// A failure of an executor operation: a plain error returned before any
// instruction ran, or a run-time error located at an instruction.
struct ExecError {
  std::string message;
  std::optional<RuntimeError> runtime;

  std::string text() const { return runtime ? runtime->text() : message; }
  Error toError() const { return Error(text()); }
};
using ExecResult = std::expected<value::Value, ExecError>;

// Reusable per-run storage of the runs that render views; reset by each run
// that is given it. Its caches never change a result.
using vm::TransientViewArena;

struct ConstantGlobalValues;

// What the last run of an executor did beyond its result, for the tests
// and benchmarks that check how it ran: the MAP and FILTER instructions that
// built their result in their input's storage, the dictionaries it started
// with preallocated from the state-dictionary count, and the instructions it
// counted against its limit.
struct RunReport {
  uint32_t CollectionMoves = 0;
  uint32_t PreallocatedDictionaries = 0;
  uint64_t Instructions = 0;
};

class Executor {
 public:
  Executor(std::shared_ptr<const Module> module, const Limits& limits, Host* host);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Runs the entry function (no arguments); an async entry gives its task.
  ExecResult Execute();
  ExecResult executeFunction(uint32_t index, std::vector<value::Value> args,
                             TransientViewArena* transient = nullptr, bool stateDictionary = false);
  ExecResult executeCallable(const value::Value& function, std::vector<value::Value> args,
                             bool stateDictionary = false);
  // Runs a task value to its result; any other value is returned as it is.
  ExecResult ResolveTask(const value::Value& task);
  bool MayRenderStylesheets() const;

  const Module& module() const { return *module_; }
  const Limits& limits() const { return limits_; }
  Host* host() const { return host_; }
  TransientViewArena& transientViews() { return transientViews_; }
  uint32_t stateDictCount() const { return stateDictCount_.load(std::memory_order_acquire); }
  RunReport lastRunReport() const {
    return {lastMoves_.load(std::memory_order_relaxed), lastPreallocated_.load(std::memory_order_relaxed),
            lastInstructions_.load(std::memory_order_relaxed)};
  }

  void applyDefaultLimits(uint64_t instructions, int64_t depth) {
    limits_.MaxInstructions = instructions;
    limits_.MaxCallDepth = depth;
  }

  // For the interpreter loop.
  std::shared_ptr<const ConstantGlobalValues> publishedGlobals() const;
  bool publishGlobals(const std::shared_ptr<const ConstantGlobalValues>& expected,
                      std::shared_ptr<const ConstantGlobalValues> next);
  std::atomic<uint32_t>& stateDictCountCell() { return stateDictCount_; }
  void reportRun(const RunReport& report) {
    lastMoves_.store(report.CollectionMoves, std::memory_order_relaxed);
    lastPreallocated_.store(report.PreallocatedDictionaries, std::memory_order_relaxed);
    lastInstructions_.store(report.Instructions, std::memory_order_relaxed);
  }
  sourcelex::SourceTokenCache* sourceTokenCache() const { return sourceTokens_.get(); }

 private:
  std::shared_ptr<const Module> module_;
  Limits limits_;
  Host* host_;
  std::shared_ptr<const ConstantGlobalValues> constantGlobals_;  // atomic access only
  std::atomic<uint32_t> stateDictCount_{0};
  std::atomic<uint32_t> lastMoves_{0}, lastPreallocated_{0};  // the last run's report
  std::atomic<uint64_t> lastInstructions_{0};
  TransientViewArena transientViews_;
  std::unique_ptr<sourcelex::SourceTokenCache> sourceTokens_;
};

// For many executors over one module (one per server request): validation
// once, then executors that only check the limits.
Result<std::shared_ptr<const Module>> validatedModule(std::shared_ptr<const Module> module);
Result<std::unique_ptr<Executor>> executorOfValidated(const Limits& limits, Host* host,
                                                      std::shared_ptr<const Module> module);

// Validates the module, applies the default limits and binds the host.
Result<std::unique_ptr<Executor>> validatedExecutor(const Limits& limits, Host* host,
                                                    std::shared_ptr<const Module> module);
Result<std::unique_ptr<Executor>> validatedExecutor(const Limits& limits, Host* host, Module module);

ExecResult ExecuteWithHost(const Limits& limits, Host* host, Module module);
ExecResult ExecuteFunctionWithHost(const Limits& limits, Host* host, uint32_t index,
                                   std::vector<value::Value> args, Module module);

}  // namespace tavrine::bytecode
