// The PostgreSQL connection pool: at most 16 open connections, 8 idle,
// each kept 30 minutes at most.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "tavrine/database/pg_connection.h"
#include "tavrine/database/session.h"

namespace tavrine::database {

struct PoolLimits {
  size_t maxOpen = 16;
  size_t maxIdle = 8;
  std::chrono::minutes lifetime{30};
};

class PgPool final : public DatabasePool {
 public:
  PgPool(ConnectionParameters parameters, PoolLimits limits);
  ~PgPool() override;

  Result<std::unique_ptr<DatabaseSession>> Acquire(Deadline deadline) override;
  Result<void> Close() override;

  // Takes back a leased connection, keeping it only when it is fit.
  void release(std::unique_ptr<PgConnection> conn);
  // A new connection in place of a leased one that failed before its
  // statement reached the server; the lease count stays.
  Result<std::unique_ptr<PgConnection>> reopen(Deadline deadline);

 private:
  bool expired(const PgConnection& conn) const;

  ConnectionParameters parameters_;
  PoolLimits limits_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<PgConnection>> idle_;  // most recently used last
  size_t open_ = 0;                                  // idle, leased and connecting
  bool closed_ = false;
};

// The default connector: parses the connection string, makes the pool and
// checks one connection within `checkTimeout`.
Result<std::unique_ptr<DatabasePool>> connectNativeDatabasePool(const std::string& url,
                                                                std::chrono::milliseconds checkTimeout);

}  // namespace tavrine::database
