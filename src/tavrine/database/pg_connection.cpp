/*
 * Drives libpq without blocking on the socket: a command is queued, flushed, and its results are
 * read one by one, with a poll against the deadline wherever the socket is not ready. Two flags
 * carry the state between these steps. One says that a statement is in flight and its results are
 * not yet read to the end, the other that the connection must not be used again. A missed deadline
 * during a statement sets the second and asks the server to cancel, so the pool later drops the
 * connection instead of reusing it.
 */
#include "tavrine/database/pg_connection.h"
#include "tavrine/database/pq_api.h"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "support/cancel.h"

namespace tavrine::database {

namespace {

// Notices (such as "relation already exists, skipping") are the server's
// small talk; nothing of it reaches the command's output.
void ignoreNotice(void*, const char*) {}

// Folds a run of line breaks and tabs into one space and drops it at either end, so `a`, newline,
// tab, `b`, newline becomes `a b`.
std::string oneLine(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space && c != ' ') out += ' ';
    space = false;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Error deadlineError() { return Error(std::string(cancelMessage(CancelState::DeadlineExceeded))); }

}  // namespace

// Copies the options that have a value and leaves the rest to libpq's defaults. A client_encoding
// in the string is skipped and UTF8 is set instead, so text arrives in one encoding whatever the
// string asks for.
Result<ConnectionParameters> parseConnectionString(const std::string& url) {
  if (auto ready = pqReady(); !ready) return std::unexpected(std::move(ready.error()));
  char* message = nullptr;
  PQconninfoOption* options = pq().PQconninfoParse(url.c_str(), &message);
  if (!options) {
    std::string text = message ? oneLine(message) : "out of memory";
    if (message) pq().PQfreemem(message);
    return fail(text);
  }
  ConnectionParameters p;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val || std::strcmp(o->keyword, "client_encoding") == 0) continue;
    p.keywords.emplace_back(o->keyword);
    p.values.emplace_back(o->val);
  }
  pq().PQconninfoFree(options);
  p.keywords.emplace_back("client_encoding");
  p.values.emplace_back("UTF8");
  return p;
}

// Falls back to the result's whole message when there is no primary field, as with errors that
// libpq raises itself.
std::string resultErrorText(const PGresult* result) {
  const char* severity = pq().PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
  const char* primary = pq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const char* code = pq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (!primary) return oneLine(pq().PQresultErrorMessage(result));
  std::string text = severity ? severity : "ERROR";
  text += ": ";
  text += oneLine(primary);
  if (code) {
    text += " (SQLSTATE ";
    text += code;
    text += ")";
  }
  return text;
}

std::string connectionErrorText(const PGconn* conn) {
  std::string text = oneLine(pq().PQerrorMessage(conn));
  return text.empty() ? "connection lost" : text;
}

// Takes ownership of `conn`. The age that the pool checks counts from here, before the handshake
// is done.
PgConnection::PgConnection(PGconn* conn) : conn_(conn), opened_(Clock::now()) {
  pq().PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
}

// Closing the socket does not by itself stop a running statement on the server, so a cancel goes
// out first. PQfinish is needed even for a connection that failed, to free its memory.
PgConnection::~PgConnection() {
  if (inFlight_ && pq().PQstatus(conn_) == CONNECTION_OK) abandon();
  pq().PQfinish(conn_);
}

Result<std::unique_ptr<PgConnection>> PgConnection::Open(const ConnectionParameters& parameters, Deadline deadline) {
  std::vector<const char*> keywords, values;
  for (size_t i = 0; i < parameters.keywords.size(); ++i) {
    keywords.push_back(parameters.keywords[i].c_str());
    values.push_back(parameters.values[i].c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  if (auto ready = pqReady(); !ready) return std::unexpected(std::move(ready.error()));
  PGconn* raw = pq().PQconnectStartParams(keywords.data(), values.data(), 0);
  if (!raw) return fail("out of memory");
  // Owned from here on, so each return below closes the connection.
  std::unique_ptr<PgConnection> conn(new PgConnection(raw));
  if (pq().PQstatus(raw) == CONNECTION_BAD) return fail(connectionErrorText(raw));
  // libpq asks that the first step be treated as if the last poll had returned
  // PGRES_POLLING_WRITING.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) return fail(connectionErrorText(raw));
    if (auto ok = conn->wait(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline); !ok)
      return std::unexpected(ok.error());
    state = pq().PQconnectPoll(raw);
  }
  if (pq().PQsetnonblocking(raw, 1) != 0) return fail(connectionErrorText(raw));
  // Dates and times come back in the one text form that the conversion reads.
  if (!pq().PQsendQuery(raw, "SET DateStyle TO ISO")) return fail(connectionErrorText(raw));
  // Set by hand, because PQsendQuery knows nothing of this flag; `next` clears it when the results
  // end.
  conn->inFlight_ = true;
  if (auto ok = conn->flush(deadline); !ok) return std::unexpected(ok.error());
  if (auto ok = conn->drain(deadline); !ok) return std::unexpected(ok.error());
  return conn;
}

bool PgConnection::reusable() const {
  return !broken_ && !inFlight_ && pq().PQstatus(conn_) == CONNECTION_OK && pq().PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

// A zero timeout makes this a check without waiting. Readable input may be the end of the stream,
// which PQconsumeInput turns into a failure or a bad status.
bool PgConnection::stillOpen() {
  if (!reusable()) return false;
  pollfd p{pq().PQsocket(conn_), POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    // An idle connection has nothing to say unless the server is leaving.
    if (!pq().PQconsumeInput(conn_)) return false;
  }
  return pq().PQstatus(conn_) == CONNECTION_OK;
}

// Returns once the socket is ready or in error; the libpq call that follows reports which. An
// interrupted or early poll goes round again with the time left computed anew.
Result<void> PgConnection::wait(short events, Deadline deadline) {
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) return std::unexpected(deadlineError());
    // Rounded up, since 0.4 ms cut down to 0 would make poll return at once and the loop spin
    // until the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{pq().PQsocket(conn_), events, 0};
    if (p.fd < 0) return fail("connection lost");
    int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (r > 0) return {};
  }
}

Result<void> PgConnection::flush(Deadline deadline) {
  for (;;) {
    int r = pq().PQflush(conn_);
    if (r == 0) return {};
    if (r < 0) {
      broken_ = true;
      return fail(connectionErrorText(conn_));
    }
    // Waits for input as well: a server blocked on sending its own output may stop reading, and
    // neither side would move unless the client reads.
    if (auto ok = wait(POLLIN | POLLOUT, deadline); !ok) {
      abandon();
      return ok;
    }
    if (!pq().PQconsumeInput(conn_)) {
      broken_ = true;
      return fail(connectionErrorText(conn_));
    }
  }
}

// Returns one result, or null once the statement is finished. Callers must read up to that null
// before sending the next command, because only then is the connection free again.
Result<PgResult> PgConnection::next(Deadline deadline) {
  // Input is read only while no whole result is buffered, so a long result
  // arrives row by row instead of piling up in the client.
  while (pq().PQisBusy(conn_)) {
    if (auto ok = wait(POLLIN, deadline); !ok) {
      abandon();
      return std::unexpected(ok.error());
    }
    if (!pq().PQconsumeInput(conn_)) {
      broken_ = true;
      inFlight_ = false;
      return fail(connectionErrorText(conn_));
    }
  }
  // Rows that keep coming without a wait still meet the deadline.
  if (inFlight_ && Clock::now() >= deadline) {
    abandon();
    return std::unexpected(deadlineError());
  }
  PGresult* r = pq().PQgetResult(conn_);
  if (!r) inFlight_ = false;
  return PgResult(r);
}

// Keeps reading after a failed result, as the connection is not reusable until the null arrives. A
// failure of the connection or a missed deadline ends the loop at once and takes the place of an
// error kept so far.
Result<void> PgConnection::drain(Deadline deadline) {
  std::optional<std::string> first;
  for (;;) {
    auto r = next(deadline);
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    ExecStatusType s = pq().PQresultStatus(r->get());
    if ((s == PGRES_FATAL_ERROR || s == PGRES_BAD_RESPONSE || s == PGRES_NONFATAL_ERROR) && !first)
      first = resultErrorText(r->get());
  }
  if (first) return fail(*first);
  return {};
}

// Marks the connection broken even with nothing in flight. The cancel is a request sent over a
// separate connection; its outcome is ignored because this connection is dropped either way.
// Clearing the flag first keeps the destructor from cancelling twice.
void PgConnection::abandon() {
  broken_ = true;
  if (!inFlight_) return;
  inFlight_ = false;
  if (PGcancel* cancel = pq().PQgetCancel(conn_)) {
    char buffer[256];
    pq().PQcancel(cancel, buffer, sizeof buffer);
    pq().PQfreeCancel(cancel);
  }
}

}  // namespace tavrine::database
