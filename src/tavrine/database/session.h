// What the database handle needs of a connection pool: leased sessions that
// run statements under a deadline. The PostgreSQL pool implements it; tests
// put fakes in its place.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"
#include "value/value.h"

namespace tavrine::database {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline constexpr int64_t kMaxResultBytes = 8388608;

enum class StatementMode { Query, Execute };

struct StatementCall {
  std::string_view sql;
  std::span<const value::Value> parameters;
  StatementMode mode = StatementMode::Query;
  uint64_t preparedId = 0;  // 0: the unnamed statement
};

// Counted result bytes an operation may still receive; one budget spans a
// whole transaction.
struct ResultBudget {
  int64_t remaining = kMaxResultBytes;
};

// One leased connection. Destroying it hands the connection back, and the
// pool drops any connection left busy, broken or inside a transaction.
class DatabaseSession {
 public:
  virtual ~DatabaseSession() = default;
  // One statement by the extended protocol: the query result Dict or the
  // execution result Dict. `prepareFailed` is set when a prepared call
  // could not prepare its statement.
  virtual Result<value::Value> Run(const StatementCall& call, ResultBudget& budget, Deadline deadline,
                                   bool* prepareFailed) = 0;
  // A script of any number of statements by the simple protocol, rows
  // discarded; gives the command tag of the last statement.
  virtual Result<std::string> Script(std::string_view sql, Deadline deadline) = 0;
};

class DatabasePool {
 public:
  virtual ~DatabasePool() = default;
  // Waiting for a free connection counts against the deadline.
  virtual Result<std::unique_ptr<DatabaseSession>> Acquire(Deadline deadline) = 0;
  virtual Result<void> Close() = 0;
};

// Makes a checked pool for a connection string.
using DatabaseConnector = std::function<Result<std::unique_ptr<DatabasePool>>(const std::string& url)>;

}  // namespace tavrine::database
