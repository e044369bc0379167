/*
 * Checks SQL text and parameters and parses transaction requests into Statement records.
 * ValidateStatement and ParseTransactionRequest both go through statementBytes, which runs
 * ValidateSQL, then validateParameters, and returns the combined size. The transaction parser adds
 * those sizes up against a limit for the whole request. The first failure ends the work, and
 * errors inside a transaction are wrapped with the statement's index.
 */
#include <cmath>

#include <fmt/format.h>

#include "databasecontract/contract.h"
#include "databasecontract/request_fields.h"
#include "support/quote.h"
#include "support/unicode.h"
#include "value/plain.h"

namespace tavrine::databasecontract {

Result<void> ValidateSQL(std::string_view sql) {
  // White space alone counts as empty, but the size limit below applies to the untrimmed text.
  if (unicode::trimSpace(sql).empty()) return fail("database SQL must not be empty");
  if (static_cast<int64_t>(sql.size()) > kMaxSQLBytes) return fail(fmt::format("database SQL exceeds {} bytes", kMaxSQLBytes));
  // The client takes SQL as a C string: a NUL would silently cut the
  // statement short (a delete would lose its where clause).
  if (sql.find('\0') != std::string_view::npos) return fail("database SQL must not contain NUL");
  return {};
}

namespace {

// The counted size of one parameter, or nothing for a kind that is refused.
std::optional<int64_t> parameterSize(const value::Value& v) {
  // Sizes are fixed per kind, except that a String counts its bytes: "abc", 5 and nil come to 3 +
  // 8 + 1 = 12. An empty String counts 0.
  if (v.isNil() || v.isBool()) return 1;
  if (v.isInt()) return 8;
  // NaN and the infinities give no size, so the caller refuses them with the same message as a
  // wrong kind.
  if (v.isFloat()) return std::isfinite(v.asFloat()) ? std::optional<int64_t>(8) : std::nullopt;
  if (const value::String* s = value::asString(v)) return static_cast<int64_t>(s->size());
  return std::nullopt;
}

}  // namespace

Result<int64_t> validateParameters(const value::Value& parameters) {
  const value::List* list = value::asList(parameters);
  if (!list) return fail("database parameters must be a Vector");
  // The count has its own limit because small values would pass the byte limit: 65536 nils are
  // just 65536 bytes. An empty Vector is accepted and counts 0.
  if (static_cast<int64_t>(list->items.size()) > kMaxParameters)
    return fail(fmt::format("database parameter count exceeds {}", kMaxParameters));
  int64_t total = 0;
  for (size_t i = 0; i < list->items.size(); ++i) {
    const value::Value& p = list->items[i];
    std::optional<int64_t> size = parameterSize(p);
    if (!size) return fail(fmt::format("database parameter {} must be nil, Bool, Int, finite Float, or String", i));
    // Text parameters travel as C strings too.
    if (const value::String* s = value::asString(p); s && s->text().find('\0') != std::string_view::npos)
      return fail(fmt::format("database parameter {} must not contain NUL", i));
    if (total + *size > kMaxRequestBytes) return fail(fmt::format("database parameters exceed {} bytes", kMaxRequestBytes));
    total += *size;
  }
  return total;
}

namespace {

// The statement's SQL bytes plus parameter bytes.
Result<int64_t> statementBytes(std::string_view sql, const value::Value& parameters) {
  if (auto ok = ValidateSQL(sql); !ok) return std::unexpected(ok.error());
  auto params = validateParameters(parameters);
  if (!params) return std::unexpected(params.error());
  // Both parts are already bounded, so the sum is at most 1048576 + 8388608 and cannot overflow.
  // The test is still needed: parameters that fill the whole limit pass alone but fail here, as
  // the SQL adds at least one byte.
  int64_t total = static_cast<int64_t>(sql.size()) + *params;
  if (total > kMaxRequestBytes) return fail(fmt::format("database request exceeds {} bytes", kMaxRequestBytes));
  return total;
}

}  // namespace

// Runs the same checks as a transaction statement and drops the byte count.
Result<void> ValidateStatement(std::string_view sql, const value::Value& parameters) {
  auto bytes = statementBytes(sql, parameters);
  if (!bytes) return std::unexpected(bytes.error());
  return {};
}

Result<std::vector<Statement>> ParseTransactionRequest(const value::Value& request) {
  const value::List* list = value::asList(request);
  if (!list) return fail("database transaction must be a Vector");
  // An empty Vector passes and gives an empty list of statements.
  if (static_cast<int64_t>(list->items.size()) > kMaxTransactionStatements)
    return fail(fmt::format("database transaction exceeds {} statements", kMaxTransactionStatements));
  static constexpr std::array<std::string_view, 3> kFields = {"kind", "sql", "parameters"};
  std::vector<Statement> out;
  out.reserve(list->items.size());
  int64_t total = 0;
  for (size_t i = 0; i < list->items.size(); ++i) {
    const value::Map* dict = value::asMap(list->items[i]);
    if (!dict) return fail(fmt::format("database transaction statement {} must be a Dict", i));
    if (auto unknown = smallestUnknownField(*dict, kFields))
      return fail(fmt::format("database transaction statement {} contains unknown field {}", i, quote(*unknown)));
    const value::String* kind = stringField(*dict, "kind");
    const value::String* sql = stringField(*dict, "sql");
    const value::List* parameters = vectorField(*dict, "parameters");
    if (!kind || !sql || !parameters)
      return fail(fmt::format("database transaction statement {} requires kind, sql, and parameters", i));
    // Compared exactly, so `Query` or a padded `query ` is refused.
    if (kind->text() != "query" && kind->text() != "execute")
      return fail(fmt::format("database transaction statement {} kind must be query or execute", i));
    // statementBytes takes the Value and not the List, so the field is looked up again; find
    // cannot return null here because vectorField has just found it.
    auto bytes = statementBytes(sql->text(), *dict->find("parameters"));
    if (!bytes) return std::unexpected(wrap(fmt::format("database transaction statement {}", i), bytes.error()));
    // Each statement may be within the limit while the request is not: two of 5000000 bytes fail
    // at the second.
    if (total + *bytes > kMaxRequestBytes)
      return fail(fmt::format("database transaction exceeds {} request bytes", kMaxRequestBytes));
    total += *bytes;
    // The SQL goes in as given, and the parameters are copied, so the result does not depend on
    // the request staying alive for its Vector.
    out.push_back(Statement{std::string(kind->text()), std::string(sql->text()), parameters->items});
  }
  return out;
}

}  // namespace tavrine::databasecontract
