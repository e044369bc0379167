// A leased PostgreSQL connection: runs statements, prepares cached ones on
// first use and hands the connection back when destroyed.
#pragma once

#include <memory>

#include "tavrine/database/pg_connection.h"
#include "tavrine/database/session.h"

namespace tavrine::database {

class PgPool;

class PgSession final : public DatabaseSession {
 public:
  PgSession(PgPool& pool, std::unique_ptr<PgConnection> conn, bool reused);
  ~PgSession() override;

  Result<value::Value> Run(const StatementCall& call, ResultBudget& budget, Deadline deadline,
                           bool* prepareFailed) override;
  Result<std::string> Script(std::string_view sql, Deadline deadline) override;

 private:
  enum class Retry { No, Prepare, Replace };
  template <class Send>
  Result<void> send(Send&& sendStatement, Deadline deadline);
  Result<void> prepare(uint64_t id, std::string_view sql, Deadline deadline);
  Result<value::Value> execute(const char* name, const StatementCall& call, const std::vector<const char*>& values,
                               ResultBudget& budget, Deadline deadline, Retry* retry);

  PgPool& pool_;
  std::unique_ptr<PgConnection> conn_;
  bool reused_;  // from the idle list, and nothing sent on it yet
};

}  // namespace tavrine::database
