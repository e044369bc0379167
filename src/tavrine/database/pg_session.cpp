/*
 * Runs statements on one leased connection through libpq's asynchronous calls. Run chooses the
 * unnamed or the prepared path, execute sends the call and reads its results, and a query streams
 * through PgRowReader into readDatabaseRows. Statements go out through send, which may put another
 * connection into conn_, so nothing may hold on to the old one across a send. Results are read
 * until a null one, libpq's sign that the command is over and the connection can take the next.
 */
#include "tavrine/database/pg_session.h"
#include "tavrine/database/pq_api.h"

#include <cstring>

#include <fmt/format.h>

#include "support/float_text.h"
#include "tavrine/database/parameter_text.h"
#include "tavrine/database/pg_pool.h"
#include "tavrine/database/rows.h"

namespace tavrine::database {

namespace {

// Id 7 gives tvn_s7, a plain lower-case identifier that DEALLOCATE takes without quotes.
std::string statementName(uint64_t id) { return fmt::format("tvn_s{}", id); }

bool failed(ExecStatusType s) { return s == PGRES_FATAL_ERROR || s == PGRES_BAD_RESPONSE || s == PGRES_NONFATAL_ERROR; }

// Rows of one statement in single-row mode, converted as they arrive.
class PgRowReader final : public RowReader {
 public:
  PgRowReader(PgConnection& conn, Deadline deadline) : conn_(conn), deadline_(deadline) {}

  // Must run before Types and Next, which rely on shape_. In single-row mode the first result
  // already carries the first row, so pendingRow_ makes Next hand that one out before it reads on.
  // A query without rows starts with its closing result instead, which still has the column names.
  Result<std::vector<std::string>> Columns() override {
    auto r = conn_.next(deadline_);
    if (!r) return std::unexpected(r.error());
    if (!*r) return fail("database statement gave no result");
    ExecStatusType s = pq().PQresultStatus(r->get());
    if (failed(s)) return failWith(std::move(*r));
    shape_ = std::move(*r);
    if (s == PGRES_SINGLE_TUPLE) {
      pendingRow_ = true;
    } else {
      rowsDone_ = true;
    }
    std::vector<std::string> names;
    int n = pq().PQnfields(shape_.get());
    names.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) names.emplace_back(pq().PQfname(shape_.get(), i));
    return names;
  }

  // Has to come before the first Next, which moves shape_ away when it holds a row.
  Result<std::vector<uint32_t>> Types() override {
    std::vector<uint32_t> types;
    int n = pq().PQnfields(shape_.get());
    for (int i = 0; i < n; ++i) types.push_back(pq().PQftype(shape_.get(), i));
    return types;
  }

  Result<bool> Next(std::vector<Cell>& cells) override {
    if (pendingRow_) {
      pendingRow_ = false;
      // The cells are views into row_, so the result has to stay owned here until the next call
      // replaces it.
      row_ = std::move(shape_);
      fill(cells);
      return true;
    }
    if (rowsDone_) return finish();
    auto r = conn_.next(deadline_);
    if (!r) return std::unexpected(r.error());
    if (!*r) {
      finished_ = true;
      return false;
    }
    ExecStatusType s = pq().PQresultStatus(r->get());
    if (s == PGRES_SINGLE_TUPLE) {
      row_ = std::move(*r);
      fill(cells);
      return true;
    }
    if (failed(s)) return failWith(std::move(*r));
    // After the last row libpq sends a result with no rows that closes the set; only the rest of
    // the command is left to drain.
    rowsDone_ = true;
    return finish();
  }

  void Close() override {
    // Left before its end: a limit was crossed or a cell refused, so the
    // server stops and the connection is dropped.
    if (!finished_) conn_.abandon();
  }

  const std::string& sqlstate() const { return sqlstate_; }
  const std::string& message() const { return message_; }
  bool anyRow() const { return anyRow_; }

 private:
  void fill(std::vector<Cell>& cells) {
    anyRow_ = true;
    int n = pq().PQnfields(row_.get());
    cells.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      if (pq().PQgetisnull(row_.get(), 0, i)) {
        cells[static_cast<size_t>(i)] = Cell{{}, true};
      } else {
        cells[static_cast<size_t>(i)] =
            Cell{std::string_view(pq().PQgetvalue(row_.get(), 0, i), static_cast<size_t>(pq().PQgetlength(row_.get(), 0, i))), false};
      }
    }
  }

  // finished_ is taken from the connection before the drain error is returned, so Close abandons
  // the connection only if it is still busy.
  Result<bool> finish() {
    auto ok = conn_.drain(deadline_);
    finished_ = !conn_.busy();
    if (!ok) return std::unexpected(ok.error());
    return false;
  }

  // The code, message and text are copied first because libpq's pointers die with the result. The
  // drain's own outcome is dropped, so the caller sees the statement's error.
  std::unexpected<Error> failWith(PgResult result) {
    const char* code = pq().PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    sqlstate_ = code ? code : "";
    if (const char* primary = pq().PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY)) message_ = primary;
    std::string text = resultErrorText(result.get());
    result.reset();
    (void)conn_.drain(deadline_);
    finished_ = !conn_.busy();
    return std::unexpected(Error(std::move(text)));
  }

  PgConnection& conn_;
  Deadline deadline_;
  PgResult shape_;
  PgResult row_;
  bool pendingRow_ = false;
  bool rowsDone_ = false;
  bool finished_ = false;
  bool anyRow_ = false;
  // Both stay empty when the failure did not come as a server result, such as a crossed row limit,
  // and then no retry follows.
  std::string sqlstate_;
  std::string message_;
};

// A statement this connection prepared that the server no longer knows, or
// whose plan changed its result type under it.
bool retryableSQLState(std::string_view sqlstate, std::string_view message, bool* replace) {
  // The server does not hold the name, so preparing it again is enough.
  if (sqlstate == "26000") {
    *replace = false;
    return true;
  }
  // 0A000 covers every unsupported feature, so the message has to match too. Here the name still
  // exists on the server and must be dropped before it is prepared again.
  if (sqlstate == "0A000" && message == "cached plan must not change result type") {
    *replace = true;
    return true;
  }
  return false;
}

}  // namespace

PgSession::PgSession(PgPool& pool, std::unique_ptr<PgConnection> conn, bool reused)
    : pool_(pool), conn_(std::move(conn)), reused_(reused) {}

// This may be a different connection from the one the session began with, since send can replace
// it.
PgSession::~PgSession() { pool_.release(std::move(conn_)); }

// sendStatement can be called twice, on two connections, so it must use the one passed to it and
// leave its captured data intact.
template <class Send>
Result<void> PgSession::send(Send&& sendStatement, Deadline deadline) {
  for (;;) {
    Result<void> sent;
    if (sendStatement(conn_->raw())) {
      conn_->setInFlight(true);
      // libpq accepts this only between the send and the first result read. It is asked for on
      // every send, so execute and Script also meet single-row results.
      pq().PQsetSingleRowMode(conn_->raw());
      sent = conn_->flush(deadline);
      if (sent) {
        // From here on a failed send is returned as it is: moving to another connection later
        // would lose an open transaction and other session state.
        reused_ = false;
        return {};
      }
    } else {
      conn_->markBroken();
      sent = fail(connectionErrorText(conn_->raw()));
    }
    // A connection from the idle list that the server closed meanwhile is
    // replaced once, since nothing reached the server on it.
    if (!reused_ || Clock::now() >= deadline) return sent;
    reused_ = false;
    auto fresh = pool_.reopen(deadline);
    if (!fresh) return std::unexpected(fresh.error());
    // The new connection has none of the old one's prepared statements. If Run had found id 7 in
    // the old set, the server now answers 26000 and Run prepares it again.
    conn_ = std::move(*fresh);
  }
}

Result<void> PgSession::prepare(uint64_t id, std::string_view sql, Deadline deadline) {
  std::string name = statementName(id);
  std::string text(sql);
  auto sent = send([&](PGconn* c) { return pq().PQsendPrepare(c, name.c_str(), text.c_str(), 0, nullptr); }, deadline);
  if (!sent) return sent;
  if (auto ok = conn_->drain(deadline); !ok) return ok;
  // Recorded only after the drain succeeded, and on the conn_ that send ended up with, so a
  // rejected statement is not taken for a prepared one.
  conn_->prepared.insert(id);
  return {};
}

Result<value::Value> PgSession::execute(const char* name, const StatementCall& call,
                                        const std::vector<const char*>& values, ResultBudget& budget,
                                        Deadline deadline, Retry* retry) {
  *retry = Retry::No;
  int count = static_cast<int>(values.size());
  std::string text;
  if (!name) text.assign(call.sql);
  auto sent = send(
      [&](PGconn* c) {
        // The last 0 asks for results in text format, which Cell expects. Without a type array the
        // server infers the parameter types.
        return name ? pq().PQsendQueryPrepared(c, name, count, values.data(), nullptr, nullptr, 0)
                    : pq().PQsendQueryParams(c, text.c_str(), count, nullptr, values.data(), nullptr, nullptr, 0);
      },
      deadline);
  if (!sent) return std::unexpected(sent.error());

  if (call.mode == StatementMode::Query) {
    PgRowReader reader(*conn_, deadline);
    auto result = readDatabaseRows(reader, budget);
    bool replace = false;
    // A rerun is allowed only if no row was read, which also means nothing was taken from the
    // budget, and only outside a transaction, since an error inside one has already aborted it.
    if (!result && name && !reader.anyRow() && pq().PQtransactionStatus(conn_->raw()) == PQTRANS_IDLE &&
        retryableSQLState(reader.sqlstate(), reader.message(), &replace))
      *retry = replace ? Retry::Replace : Retry::Prepare;
    return result;
  }

  int64_t affected = 0;
  std::optional<std::string> error;
  std::string sqlstate, message;
  for (;;) {
    auto r = conn_->next(deadline);
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    PGresult* res = r->get();
    ExecStatusType s = pq().PQresultStatus(res);
    if (failed(s)) {
      // The first error is kept and the loop reads on to the null result, so that the connection
      // is left idle.
      if (!error) {
        error = resultErrorText(res);
        if (const char* c = pq().PQresultErrorField(res, PG_DIAG_SQLSTATE)) sqlstate = c;
        if (const char* m = pq().PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) message = m;
      }
    } else if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) {
      std::string_view tuples = pq().PQcmdTuples(res);
      // Rows from a RETURNING clause match neither branch and are skipped; the closing result has
      // the count. A command without a count, such as CREATE TABLE, gives an empty text and
      // affected stays 0.
      if (!tuples.empty()) {
        auto n = floattext::parseInt(tuples);
        if (!n) return fail("database result affected count is not a number");
        affected = *n;
      }
    }
  }
  if (error) {
    bool replace = false;
    if (name && pq().PQtransactionStatus(conn_->raw()) == PQTRANS_IDLE && retryableSQLState(sqlstate, message, &replace))
      *retry = replace ? Retry::Replace : Retry::Prepare;
    return fail(*error);
  }
  return databaseExecutionResult(affected);
}

Result<value::Value> PgSession::Run(const StatementCall& call, ResultBudget& budget, Deadline deadline,
                                    bool* prepareFailed) {
  std::vector<std::string> storage;
  std::vector<const char*> values = parameterTexts(call.parameters, storage);
  // Without a name execute never asks for a retry, so the value is not looked at.
  if (call.preparedId == 0) {
    Retry retry;
    return execute(nullptr, call, values, budget, deadline, &retry);
  }
  std::string name = statementName(call.preparedId);
  // At most two rounds: if id 7 is unknown to the server, the first erases it from the set, the
  // second prepares and runs it, and a second failure goes to the caller.
  for (int attempt = 0;; ++attempt) {
    if (!conn_->prepared.contains(call.preparedId)) {
      if (auto ok = prepare(call.preparedId, call.sql, deadline); !ok) {
        // Set only here and never cleared, so the caller has to initialise it.
        if (prepareFailed) *prepareFailed = true;
        return std::unexpected(ok.error());
      }
    }
    Retry retry;
    auto result = execute(name.c_str(), call, values, budget, deadline, &retry);
    if (result || retry == Retry::No || attempt > 0) return result;
    conn_->prepared.erase(call.preparedId);
    // The server refuses to prepare a name that is still in use, so the old plan goes first.
    if (retry == Retry::Replace) {
      if (auto dropped = Script("DEALLOCATE " + name, deadline); !dropped) return std::unexpected(dropped.error());
    }
  }
}

Result<std::string> PgSession::Script(std::string_view sql, Deadline deadline) {
  std::string text(sql);
  auto sent = send([&](PGconn* c) { return pq().PQsendQuery(c, text.c_str()); }, deadline);
  if (!sent) return std::unexpected(sent.error());
  std::optional<std::string> error;
  std::string tag;
  for (;;) {
    auto r = conn_->next(deadline);
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    ExecStatusType s = pq().PQresultStatus(r->get());
    if (failed(s)) {
      if (!error) error = resultErrorText(r->get());
    } else if (s != PGRES_SINGLE_TUPLE) {
      // Each statement overwrites the tag, so "BEGIN; COMMIT" gives COMMIT. Single rows are passed
      // over because the tag comes with the closing result.
      tag = pq().PQcmdStatus(r->get());
    }
  }
  if (error) return fail(*error);
  return tag;
}

}  // namespace tavrine::database
