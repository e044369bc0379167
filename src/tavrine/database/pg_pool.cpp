/*
 * Lends PostgreSQL connections to sessions and takes them back, within a limit on open ones.
 * `open_` counts slots, whether idle, lent or still connecting, and is guarded with the idle list
 * by one mutex. Connecting happens outside that mutex, so a slow server does not hold up other
 * borrowers.
 */
#include "tavrine/database/pg_pool.h"

#include "support/cancel.h"
#include "tavrine/database/pg_session.h"

namespace tavrine::database {

PgPool::PgPool(ConnectionParameters parameters, PoolLimits limits)
    : parameters_(std::move(parameters)), limits_(limits) {}

PgPool::~PgPool() { Close(); }

bool PgPool::expired(const PgConnection& conn) const { return Clock::now() - conn.opened() >= limits_.lifetime; }

Result<std::unique_ptr<DatabaseSession>> PgPool::Acquire(Deadline deadline) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return fail("database pool is closed");
    if (!idle_.empty()) {
      // The connection returned last is taken first.
      std::unique_ptr<PgConnection> conn = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      if (!expired(*conn) && conn->stillOpen()) return std::make_unique<PgSession>(*this, std::move(conn), true);
      conn.reset();
      lock.lock();
      --open_;
      freed_.notify_one();
      continue;
    }
    if (open_ < limits_.maxOpen) {
      // The slot is claimed before unlocking, or two callers could both see the last free one and
      // exceed the limit. A failed attempt gives it back.
      ++open_;
      lock.unlock();
      auto conn = PgConnection::Open(parameters_, deadline);
      if (!conn) {
        lock.lock();
        --open_;
        freed_.notify_one();
        return std::unexpected(wrap("connect to PostgreSQL database", conn.error()));
      }
      return std::make_unique<PgSession>(*this, std::move(*conn), false);
    }
    if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline)
      return fail(std::string(cancelMessage(CancelState::DeadlineExceeded)));
  }
}

// Does not touch `open_`: the caller must already hold the slot of the connection being replaced.
Result<std::unique_ptr<PgConnection>> PgPool::reopen(Deadline deadline) {
  auto conn = PgConnection::Open(parameters_, deadline);
  if (!conn) return std::unexpected(wrap("connect to PostgreSQL database", conn.error()));
  return conn;
}

// A null, broken, expired or surplus connection still gives its slot back, so a waiting Acquire
// can open another.
void PgPool::release(std::unique_ptr<PgConnection> conn) {
  std::unique_lock lock(mu_);
  if (conn && !closed_ && conn->reusable() && !expired(*conn) && idle_.size() < limits_.maxIdle) {
    idle_.push_back(std::move(conn));
    freed_.notify_one();
    return;
  }
  --open_;
  freed_.notify_one();
  lock.unlock();
  conn.reset();  // closes outside the lock
}

// Closes the idle connections as `idle` goes out of scope, after the lock is released. Lent ones
// are closed by `release`, which sees `closed_`, and waiters wake to fail.
Result<void> PgPool::Close() {
  std::vector<std::unique_ptr<PgConnection>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
    open_ -= idle.size();
    freed_.notify_all();
  }
  return {};
}

Result<std::unique_ptr<DatabasePool>> connectNativeDatabasePool(const std::string& url,
                                                                std::chrono::milliseconds checkTimeout) {
  auto parameters = parseConnectionString(url);
  if (!parameters) return std::unexpected(wrap("open PostgreSQL database", parameters.error()));
  auto pool = std::make_unique<PgPool>(std::move(*parameters), PoolLimits{});
  // Connecting once here makes a wrong address or password fail at opening rather than in a later
  // statement.
  auto session = pool->Acquire(Clock::now() + checkTimeout);
  if (!session) {
    pool->Close();
    return std::unexpected(session.error());
  }
  session->reset();  // the checked connection becomes the first idle one
  return pool;
}

}  // namespace tavrine::database
