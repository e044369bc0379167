// The handle's state, shared by the operations and migrations.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "tavrine/database/native_database.h"
#include "tavrine/database/redact.h"

namespace tavrine::database {

// The atomic member makes this type neither copyable nor movable, so the map holds it by
// shared_ptr. A holder of that pointer keeps the statement alive even after its entry leaves the
// map.
struct CachedStatement {
  uint64_t id;
  std::atomic<bool> confirmed{false};  // prepared successfully at least once
  explicit CachedStatement(uint64_t i) : id(i) {}
};

// is_transparent, together with std::equal_to<>, lets the map be searched by string_view without
// building a std::string.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct NativeDatabase::State {
  std::string url;
  NativeDatabaseOptions options;

  std::mutex lifecycleMu;
  std::condition_variable lifecycleChanged;
  int64_t activeOperations = 0;
  bool closing = false;
  std::optional<Error> lastCloseErr;

  std::mutex poolMu;
  std::unique_ptr<DatabasePool> pool;

  mutable std::mutex preparedMu;
  std::unordered_map<std::string, std::shared_ptr<CachedStatement>, StringHash, std::equal_to<>> prepared;
  int64_t preparedBytes = 0;
  uint64_t nextStatementId = 1;

  Result<void> beginOperation();
  void endOperation();
  Result<DatabasePool*> open();
  Error redact(const Error& e) const { return redactDatabaseError(url, e); }
  // Gives a fixed point in time, so steps that share one result share one time budget.
  Deadline deadlineAfter(std::chrono::milliseconds d) const { return Clock::now() + d; }
};

// Admission for the length of one operation.
class Operation {
 public:
  // A refusal does not throw; it is kept in admitted_, and the caller must check admitted() before
  // doing any work. The state must outlive this object.
  explicit Operation(NativeDatabase::State& state) : state_(state), admitted_(state.beginOperation()) {}
  ~Operation() {
    // A refused operation must not call endOperation, because it has no successful beginOperation
    // to match.
    if (admitted_) state_.endOperation();
  }
  const Result<void>& admitted() const { return admitted_; }

 private:
  NativeDatabase::State& state_;
  Result<void> admitted_;
};

// The checksum that records a migration's definition.
std::string databaseMigrationChecksum(int64_t version, std::string_view name, const std::vector<std::string>& statements);

}  // namespace tavrine::database
