/*
 * Turns a Vector of Dicts into Migration records in the order given, stopping at the first entry
 * that breaks a rule, so a caller gets the whole batch or an error. Each entry has its fields
 * checked first, then its version, name and statements, with ValidateSQL judging each statement.
 * One running byte total covers the names and SQL of the whole batch.
 */
#include <fmt/format.h>

#include "databasecontract/contract.h"
#include "databasecontract/request_fields.h"
#include "support/quote.h"
#include "support/unicode.h"
#include "value/plain.h"

namespace tavrine::databasecontract {

Result<std::vector<Migration>> ParseMigrationRequest(const value::Value& request) {
  const value::List* list = value::asList(request);
  if (!list) return fail("database migrations must be a Vector");
  // The count is checked before anything is reserved or read. An empty Vector passes and gives an
  // empty batch.
  if (static_cast<int64_t>(list->items.size()) > kMaxMigrations)
    return fail(fmt::format("database migration count exceeds {}", kMaxMigrations));
  static constexpr std::array<std::string_view, 3> kFields = {"version", "name", "statements"};
  const std::string tooLarge = fmt::format("database migrations exceed {} request bytes", kMaxRequestBytes);
  std::vector<Migration> out;
  out.reserve(list->items.size());
  int64_t total = 0;
  for (size_t i = 0; i < list->items.size(); ++i) {
    const value::Map* dict = value::asMap(list->items[i]);
    if (!dict) return fail(fmt::format("database migration {} must be a Dict", i));
    if (auto unknown = smallestUnknownField(*dict, kFields))
      return fail(fmt::format("database migration {} contains unknown field {}", i, quote(*unknown)));
    const value::Value* version = dict->find("version");
    const value::String* name = stringField(*dict, "name");
    const value::List* statements = vectorField(*dict, "statements");
    if (!version || !version->isInt() || !name || !statements)
      return fail(fmt::format("database migration {} requires version, name, and statements", i));
    // The name is measured, counted and stored in its trimmed form, so surrounding white space
    // does not count towards the 256 bytes.
    std::string_view trimmed = unicode::trimSpace(name->text());
    if (version->asInt() < 1) return fail(fmt::format("database migration {} version must be positive", i));
    // Each finished round appends one record, so back() is the previous migration; the test on `i`
    // keeps it from being called on an empty vector. Versions 1, 3, 7 pass, while 1, 3, 3 fails.
    if (i > 0 && version->asInt() <= out.back().version)
      return fail("database migration versions must be strictly increasing");
    if (trimmed.empty() || static_cast<int64_t>(trimmed.size()) > kMaxMigrationNameBytes)
      return fail(fmt::format("database migration {} name must contain 1 to {} bytes", i, kMaxMigrationNameBytes));
    // The name is stored through a text parameter, which a NUL would cut,
    // so the recorded name would never match again.
    if (trimmed.find('\0') != std::string_view::npos)
      return fail(fmt::format("database migration {} name must not contain NUL", i));
    // Tested before adding, so `total` never goes above the limit; a batch of exactly 8388608
    // bytes still passes.
    if (total + static_cast<int64_t>(trimmed.size()) > kMaxRequestBytes) return fail(tooLarge);
    total += static_cast<int64_t>(trimmed.size());
    if (statements->items.empty() || static_cast<int64_t>(statements->items.size()) > kMaxMigrationStatements)
      return fail(fmt::format("database migration {} must contain 1 to {} statements", i, kMaxMigrationStatements));
    Migration m{version->asInt(), std::string(trimmed), {}};
    m.statements.reserve(statements->items.size());
    for (size_t j = 0; j < statements->items.size(); ++j) {
      const value::String* sql = value::asString(statements->items[j]);
      if (!sql) return fail(fmt::format("database migration {} statement {} must be a String", i, j));
      if (auto ok = ValidateSQL(sql->text()); !ok)
        return std::unexpected(wrap(fmt::format("database migration {} statement {}", i, j), ok.error()));
      if (total + static_cast<int64_t>(sql->size()) > kMaxRequestBytes) return fail(tooLarge);
      total += static_cast<int64_t>(sql->size());
      // Stored untrimmed: ValidateSQL trims only to find out whether the text is blank.
      m.statements.emplace_back(sql->text());
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace tavrine::databasecontract
