// One PostgreSQL connection driven through the client's asynchronous calls,
// so that every wait polls the socket against the operation's deadline.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "tavrine/database/pq_api.h"

#include "support/error.h"
#include "tavrine/database/session.h"

namespace tavrine::database {

// Connection keywords and values, as the client parsed the connection
// string, with the session settings the host needs added.
struct ConnectionParameters {
  std::vector<std::string> keywords;
  std::vector<std::string> values;
};

// Parses the connection string; the client's refusal is the error.
Result<ConnectionParameters> parseConnectionString(const std::string& url);

struct ResultDeleter {
  void operator()(PGresult* r) const { pq().PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// The client's message of a failed result: "ERROR: text (SQLSTATE code)".
std::string resultErrorText(const PGresult* result);
// The connection's last message on one line.
std::string connectionErrorText(const PGconn* conn);

class PgConnection {
 public:
  static Result<std::unique_ptr<PgConnection>> Open(const ConnectionParameters& parameters, Deadline deadline);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PGconn* raw() const { return conn_; }
  Clock::time_point opened() const { return opened_; }
  // Fit to go back to the idle list: open, outside a transaction, with no
  // statement in flight.
  bool reusable() const;
  // An idle connection that the server has not closed meanwhile.
  bool stillOpen();

  // Sends what the last PQsend* queued.
  Result<void> flush(Deadline deadline);
  // The next result of the statement in flight, or null after the last.
  Result<PgResult> next(Deadline deadline);
  // Reads the remaining results; the first failure among them is kept.
  Result<void> drain(Deadline deadline);
  // Stops the statement in flight on the server and marks the connection
  // for dropping.
  void abandon();
  void markBroken() { broken_ = true; }
  bool busy() const { return inFlight_; }
  void setInFlight(bool f) { inFlight_ = f; }

  std::unordered_set<uint64_t> prepared;  // ids of the statements prepared here

 private:
  explicit PgConnection(PGconn* conn);
  Result<void> wait(short events, Deadline deadline);

  PGconn* conn_;
  Clock::time_point opened_;
  bool broken_ = false;
  bool inFlight_ = false;
};

}  // namespace tavrine::database
