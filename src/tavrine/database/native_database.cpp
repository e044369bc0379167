/*
 * Runs single statements and transactions for the host over a pool that is opened by the first
 * operation needing it. An operation asks for admission, checks its request, gets the pool, sets
 * its deadline, borrows a session and runs on it; errors from that work are redacted at one place
 * on the way out. Two pieces of state are shared between threads besides the pool: the count of
 * running operations, which Close waits on, and a bounded cache that gives repeated SQL texts a
 * stable statement id. Each has its own mutex, and none of them is held while a statement runs.
 */
#include "tavrine/database/native_database.h"

#include <fmt/format.h>

#include "databasecontract/contract.h"
#include "support/quote.h"
#include "tavrine/database/database_state.h"
#include "tavrine/database/pg_pool.h"
#include "value/plain.h"

namespace tavrine::database {

namespace contract = databasecontract;

// A successful call must be paired with one endOperation, or Close waits forever. A refused call
// counts nothing and must not be paired.
Result<void> NativeDatabase::State::beginOperation() {
  std::lock_guard lock(lifecycleMu);
  if (closing) return fail("database is closing");
  ++activeOperations;
  return {};
}

void NativeDatabase::State::endOperation() {
  std::lock_guard lock(lifecycleMu);
  // Wakes every waiter, because a second Close may wait on the same condition for `closing` to
  // end. Waking just that one would leave the Close that waits for zero operations asleep.
  if (--activeOperations == 0 && closing) lifecycleChanged.notify_all();
}

// Returns the shared pool, connecting if there is none. A failed attempt stores nothing, so the
// next operation tries again. The pointer stays valid until Close resets the pool, which it does
// after the running operations have ended.
Result<DatabasePool*> NativeDatabase::State::open() {
  if (url.empty()) return fail("database is unavailable; set TAVRINE_DATABASE_URL");
  std::lock_guard lock(poolMu);
  if (pool) return pool.get();
  // Held while connecting, so that concurrent first operations wait for one attempt.
  auto made = options.connect ? options.connect(url) : connectNativeDatabasePool(url, options.connectTimeout);
  if (!made) return std::unexpected(redact(made.error()));
  pool = std::move(*made);
  return pool.get();
}

NativeDatabase::NativeDatabase(std::string url) : NativeDatabase(std::move(url), NativeDatabaseOptions{}) {}

NativeDatabase::NativeDatabase(std::string url, NativeDatabaseOptions options) : state_(std::make_unique<State>()) {
  state_->url = std::move(url);
  state_->options = std::move(options);
}

NativeDatabase::~NativeDatabase() { (void)Close(); }

namespace {

// Common path of the four single-statement tasks. Without `prepared`, or when the cache has no
// room, the call runs with no statement id; otherwise it runs under the id cached for its exact
// SQL text.
Result<value::Value> runOne(NativeDatabase::State& s, std::string_view sql, const value::Value& parameters,
                            StatementMode mode, bool prepared) {
  Operation op(s);
  if (!op.admitted()) return std::unexpected(op.admitted().error());
  auto body = [&]() -> Result<value::Value> {
    if (auto ok = contract::ValidateStatement(sql, parameters); !ok) return std::unexpected(ok.error());
    // Values are immutable: the request's items are read in place.
    std::span<const value::Value> params = value::asList(parameters)->items;
    auto pool = s.open();
    if (!pool) return std::unexpected(pool.error());
    // Starts after the pool is open, so the time the first operation spends connecting is not
    // taken from its operation timeout.
    Deadline deadline = s.deadlineAfter(s.options.operationTimeout);
    auto session = (*pool)->Acquire(deadline);
    if (!session) return std::unexpected(session.error());
    StatementCall call{sql, params, mode, 0};
    ResultBudget budget;
    if (!prepared) return (*session)->Run(call, budget, deadline, nullptr);

    // Shared ownership keeps the entry alive for this call even if another thread removes it from
    // the cache meanwhile.
    std::shared_ptr<CachedStatement> entry;
    {
      std::lock_guard lock(s.preparedMu);
      if (auto it = s.prepared.find(sql); it != s.prepared.end()) {
        entry = it->second;
      } else if (s.prepared.size() < 128 && s.preparedBytes + static_cast<int64_t>(sql.size()) <= 1048576) {
        // Nothing is evicted to make room. With 1048000 bytes cached, a text of 576 bytes still
        // fits and one of 577 does not. Ids are not reused, so a text that left the cache and
        // returns gets a new one.
        entry = std::make_shared<CachedStatement>(s.nextStatementId++);
        s.prepared.emplace(std::string(sql), entry);
        s.preparedBytes += static_cast<int64_t>(sql.size());
      }
    }
    // Beyond the cache's bounds the statement is prepared for this call
    // alone: the unnamed statement, which the next statement replaces.
    if (!entry) return (*session)->Run(call, budget, deadline, nullptr);
    call.preparedId = entry->id;
    bool prepareFailed = false;
    auto result = (*session)->Run(call, budget, deadline, &prepareFailed);
    // An error while executing still confirms the entry, since the statement itself did prepare.
    if (result || !prepareFailed) {
      entry->confirmed = true;
      return result;
    }
    // A statement that never prepared anywhere leaves the cache again.
    std::lock_guard lock(s.preparedMu);
    // One confirmed success elsewhere keeps the entry. The comparison with `entry` matters when
    // two calls fail on the same one: the first removes it, a third call may add the text anew,
    // and the second must neither drop that new entry nor subtract its bytes.
    if (!entry->confirmed) {
      if (auto it = s.prepared.find(sql); it != s.prepared.end() && it->second == entry) {
        s.prepared.erase(it);
        s.preparedBytes -= static_cast<int64_t>(sql.size());
      }
    }
    return result;
  };
  auto result = body();
  if (!result) return std::unexpected(s.redact(result.error()));
  return result;
}

}  // namespace

Result<value::Value> NativeDatabase::Query(std::string_view sql, const value::Value& parameters) {
  return runOne(*state_, sql, parameters, StatementMode::Query, false);
}

Result<value::Value> NativeDatabase::Execute(std::string_view sql, const value::Value& parameters) {
  return runOne(*state_, sql, parameters, StatementMode::Execute, false);
}

Result<value::Value> NativeDatabase::PreparedQuery(std::string_view sql, const value::Value& parameters) {
  return runOne(*state_, sql, parameters, StatementMode::Query, true);
}

Result<value::Value> NativeDatabase::PreparedExecute(std::string_view sql, const value::Value& parameters) {
  return runOne(*state_, sql, parameters, StatementMode::Execute, true);
}

// Runs the statements in order on one session under one deadline and returns their results in the
// same order. The first failure rolls back and is reported with its index from 0, so the third
// statement is `statement 2`.
Result<value::Value> NativeDatabase::Transaction(const value::Value& statements) {
  State& s = *state_;
  Operation op(s);
  if (!op.admitted()) return std::unexpected(op.admitted().error());
  auto body = [&]() -> Result<value::Value> {
    auto parsed = contract::ParseTransactionRequest(statements);
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->empty()) return value::makeList({});
    auto pool = s.open();
    if (!pool) return std::unexpected(pool.error());
    Deadline deadline = s.deadlineAfter(s.options.operationTimeout);
    auto session = (*pool)->Acquire(deadline);
    if (!session) return std::unexpected(session.error());
    DatabaseSession& tx = **session;
    if (auto begun = tx.Script("BEGIN", deadline); !begun) return std::unexpected(wrap("begin database transaction", begun.error()));
    bool committed = false;
    auto rollback = [&] {
      if (!committed) (void)tx.Script("ROLLBACK", deadline);
    };
    ResultBudget budget;  // one total for every statement of the transaction
    std::vector<value::Value> results;
    results.reserve(parsed->size());
    for (size_t i = 0; i < parsed->size(); ++i) {
      const contract::Statement& st = (*parsed)[i];
      StatementMode mode = st.kind == "query" ? StatementMode::Query : StatementMode::Execute;
      auto r = tx.Run(StatementCall{st.sql, st.parameters, mode, 0}, budget, deadline, nullptr);
      if (!r) {
        rollback();
        return std::unexpected(wrap(fmt::format("database transaction statement {}", i), r.error()));
      }
      results.push_back(std::move(*r));
    }
    auto tag = tx.Script("COMMIT", deadline);
    // A COMMIT that ends in a rollback is not an error to the server; only the tag tells.
    if (tag && *tag != "COMMIT") tag = fail("the server rolled the transaction back");
    if (!tag) {
      rollback();
      return std::unexpected(wrap("commit database transaction", tag.error()));
    }
    committed = true;
    return value::makeList(std::move(results));
  };
  auto result = body();
  if (!result) return std::unexpected(s.redact(result.error()));
  return result;
}

// Waits for running operations, then drops the pool and the cache. Once it returns, `closing` is
// false again, so a later operation is admitted and opens a new pool.
Result<void> NativeDatabase::Close() {
  State& s = *state_;
  std::unique_lock lock(s.lifecycleMu);
  if (s.closing) {
    // Another Close runs: its result is this one's.
    s.lifecycleChanged.wait(lock, [&] { return !s.closing; });
    if (s.lastCloseErr) return std::unexpected(s.redact(*s.lastCloseErr));
    return {};
  }
  s.closing = true;
  s.lifecycleChanged.wait(lock, [&] { return s.activeOperations == 0; });
  // Released during the slow part so that beginOperation can refuse new work at once instead of
  // blocking.
  lock.unlock();

  std::vector<std::string> failures;
  {
    std::scoped_lock both(s.poolMu, s.preparedMu);
    // Closing the pool's connections closes the statements prepared on them.
    s.prepared.clear();
    s.preparedBytes = 0;
    if (s.pool) {
      if (auto closed = s.pool->Close(); !closed) failures.push_back(wrap("close PostgreSQL pool", closed.error()).message);
      s.pool.reset();
    }
  }
  std::optional<Error> error;
  if (!failures.empty()) {
    std::string text;
    for (const std::string& f : failures) text += (text.empty() ? "" : "\n") + f;
    error = Error(std::move(text));
  }

  lock.lock();
  // Stored under the same lock that clears `closing`, so a waiting Close reads the outcome of this
  // run; success overwrites an earlier error.
  s.lastCloseErr = error;
  s.closing = false;
  s.lifecycleChanged.notify_all();
  if (error) return std::unexpected(s.redact(*error));
  return {};
}

size_t NativeDatabase::CachedStatementCount() const {
  std::lock_guard lock(state_->preparedMu);
  return state_->prepared.size();
}

}  // namespace tavrine::database
