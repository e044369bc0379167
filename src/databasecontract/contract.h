// The one validator of database requests: single statements, transaction
// requests and migration batches, checked over plain values before any
// connection is touched. No input or output happens here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "value/value.h"

namespace tavrine::databasecontract {

inline constexpr int64_t kMaxSQLBytes = 1048576;
inline constexpr int64_t kMaxParameters = 65535;
inline constexpr int64_t kMaxRequestBytes = 8388608;
inline constexpr int64_t kMaxTransactionStatements = 1024;
inline constexpr int64_t kMaxMigrations = 1024;
inline constexpr int64_t kMaxMigrationNameBytes = 256;
inline constexpr int64_t kMaxMigrationStatements = 256;

struct Statement {
  std::string kind;  // "query" or "execute"
  std::string sql;   // exactly as given
  std::vector<value::Value> parameters;
};

struct Migration {
  int64_t version = 0;
  std::string name;  // trimmed of Unicode white space
  std::vector<std::string> statements;
};

Result<void> ValidateSQL(std::string_view sql);
// `parameters` must be a plain Vector.
Result<void> ValidateStatement(std::string_view sql, const value::Value& parameters);
// The counted bytes of the parameters of one statement.
Result<int64_t> validateParameters(const value::Value& parameters);

Result<std::vector<Statement>> ParseTransactionRequest(const value::Value& request);
Result<std::vector<Migration>> ParseMigrationRequest(const value::Value& request);

}  // namespace tavrine::databasecontract
