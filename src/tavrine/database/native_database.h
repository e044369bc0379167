// The PostgreSQL handle of a native host: one per host, shared by all its
// copies, connecting on first use. Every `db.` task of the host lands here.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "support/error.h"
#include "tavrine/database/session.h"
#include "value/value.h"

namespace tavrine::database {

struct NativeDatabaseOptions {
  // Absent: the PostgreSQL pool.
  DatabaseConnector connect;
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds operationTimeout{15000};
  std::chrono::milliseconds migrationTimeout{60000};
};

class NativeDatabase {
 public:
  // `url` is the connection string, white space already trimmed; empty
  // means that no database is configured.
  explicit NativeDatabase(std::string url);
  NativeDatabase(std::string url, NativeDatabaseOptions options);
  ~NativeDatabase();
  NativeDatabase(const NativeDatabase&) = delete;
  NativeDatabase& operator=(const NativeDatabase&) = delete;

  // Each takes the task's arguments as the host received them (the SQL
  // String and the parameter Vector, or one Vector) and answers the task's
  // value or its error text.
  Result<value::Value> Query(std::string_view sql, const value::Value& parameters);
  Result<value::Value> Execute(std::string_view sql, const value::Value& parameters);
  Result<value::Value> PreparedQuery(std::string_view sql, const value::Value& parameters);
  Result<value::Value> PreparedExecute(std::string_view sql, const value::Value& parameters);
  Result<value::Value> Transaction(const value::Value& statements);
  Result<value::Value> Migrate(const value::Value& migrations);

  // Stops admitting work, waits for running operations, closes the pool.
  Result<void> Close();

  // Statements in the prepared-statement cache.
  size_t CachedStatementCount() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tavrine::database
