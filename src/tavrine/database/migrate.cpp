// Versioned migrations in one transaction under an advisory lock, recorded
// with a checksum of their definition.
#include <map>

#include <fmt/format.h>

#include "databasecontract/contract.h"
#include "support/sha256.h"
#include "tavrine/database/database_state.h"
#include "value/plain.h"

namespace tavrine::database {

namespace {

// Migrators exclude each other only while they pass this same number. Changing it would let an old
// and a new process migrate one database at the same time.
constexpr int64_t kMigrationLockKey = 23751059397242469;

constexpr std::string_view kCreateTable =
    "create table if not exists tavrine_schema_migrations (\n"
    "version bigint primary key,\n"
    "name text not null,\n"
    "checksum text not null,\n"
    "applied_at timestamptz not null default current_timestamp\n"
    ")";

struct AppliedMigration {
  std::string name;
  std::string checksum;
};

// Writes one placeholder per version, so a count of 3 ends in `in ($1,$2,$3)`. The count must be
// at least 1, because PostgreSQL rejects `in ()`; Migrate returns before this call when the batch
// is empty.
std::string appliedMigrationsQuery(size_t count) {
  std::string sql = "select version, name, checksum from tavrine_schema_migrations where version in (";
  for (size_t i = 1; i <= count; ++i) sql += fmt::format("{}${}", i > 1 ? "," : "", i);
  return sql + ")";
}

// Indexes the recorded rows by version for the lookup in Migrate. A row of another shape fails the
// whole read instead of being skipped, since a skipped row would look like a migration still to be
// applied.
Result<std::map<int64_t, AppliedMigration>> appliedMigrations(const value::Value& result) {
  std::map<int64_t, AppliedMigration> applied;
  const value::Map* dict = value::asMap(result);
  const value::List* rows = dict ? value::asList(*dict->find("rows")) : nullptr;
  if (!rows) return fail("read database migrations: no rows");
  for (const value::Value& row : rows->items) {
    const value::Map* r = value::asMap(row);
    const value::Value* version = r ? r->find("version") : nullptr;
    const value::Value* name = r ? r->find("name") : nullptr;
    const value::Value* checksum = r ? r->find("checksum") : nullptr;
    if (!version || !version->isInt() || !name || !value::asString(*name) || !checksum || !value::asString(*checksum))
      return fail("read database migration: row is not a version, a name and a checksum");
    applied[version->asInt()] = {std::string(value::asString(*name)->text()), std::string(value::asString(*checksum)->text())};
  }
  return applied;
}

}  // namespace

// Feeds the hash each text behind its byte length, so that the boundaries between statements
// count: `ab`, `c` goes in as `2:ab` and `1:c`, but `a`, `bc` as `1:a` and `2:bc`. The digest is
// stored in the database, so a change to this format would make migrations that are already
// applied fail their comparison.
std::string databaseMigrationChecksum(int64_t version, std::string_view name, const std::vector<std::string>& statements) {
  sha256::Hasher h;
  h.update(fmt::format("{}\n{}:", version, name.size()));
  h.update(name);
  h.update("\n");
  for (const std::string& st : statements) {
    h.update(fmt::format("{}:", st.size()));
    h.update(st);
    h.update("\n");
  }
  return sha256::toHex(h.finish());
}

// Applies the migrations that have no record yet, in request order, and returns their versions;
// the list is empty when all were applied before. Scripts and records share the transaction, so a
// failure in the third migration also undoes the first two.
Result<value::Value> NativeDatabase::Migrate(const value::Value& migrations) {
  State& s = *state_;
  Operation op(s);
  if (!op.admitted()) return std::unexpected(op.admitted().error());
  auto body = [&]() -> Result<value::Value> {
    auto batch = databasecontract::ParseMigrationRequest(migrations);
    if (!batch) return std::unexpected(batch.error());
    if (batch->empty()) return value::makeList({});
    std::vector<std::string> checksums;
    for (const auto& m : *batch) checksums.push_back(databaseMigrationChecksum(m.version, m.name, m.statements));
    auto pool = s.open();
    if (!pool) return std::unexpected(pool.error());
    Deadline deadline = s.deadlineAfter(s.options.migrationTimeout);
    auto session = (*pool)->Acquire(deadline);
    if (!session) return std::unexpected(wrap("begin database migration transaction", session.error()));
    DatabaseSession& tx = **session;
    // Read committed whatever the server's default: the applied rows are
    // read after the lock is granted, and a snapshot taken before it would
    // miss what the holder committed, so the waiter would apply them again.
    if (auto begun = tx.Script("BEGIN ISOLATION LEVEL READ COMMITTED", deadline); !begun)
      return std::unexpected(wrap("begin database migration transaction", begun.error()));
    bool committed = false;
    // Covers each early return below. It is declared after `session` and so destroyed before it,
    // which sends ROLLBACK while the session is still held. A failure here is dropped, as the
    // caller already gets the error that led to it.
    struct Rollback {
      DatabaseSession& tx;
      Deadline deadline;
      bool& committed;
      ~Rollback() {
        if (!committed) (void)tx.Script("ROLLBACK", deadline);
      }
    } rollback{tx, deadline, committed};

    ResultBudget budget;
    auto run = [&](std::string_view sql, std::span<const value::Value> params, StatementMode mode) {
      return tx.Run(StatementCall{sql, params, mode, 0}, budget, deadline, nullptr);
    };
    value::Value key = value::Value::integer(kMigrationLockKey);
    // The lock belongs to the transaction: commit or rollback releases it, and there is no unlock
    // call to forget.
    if (auto locked = run("select pg_advisory_xact_lock($1)", {&key, 1}, StatementMode::Execute); !locked)
      return std::unexpected(wrap("lock database migrations", locked.error()));
    // Has to follow the lock, because two sessions that run `create table if not exists` at the
    // same moment can still collide in PostgreSQL.
    if (auto created = run(kCreateTable, {}, StatementMode::Execute); !created)
      return std::unexpected(wrap("create database migration table", created.error()));
    std::vector<value::Value> versions;
    for (const auto& m : *batch) versions.push_back(value::Value::integer(m.version));
    auto rows = run(appliedMigrationsQuery(batch->size()), versions, StatementMode::Query);
    if (!rows) return std::unexpected(wrap("read database migrations", rows.error()));
    auto applied = appliedMigrations(*rows);
    if (!applied) return std::unexpected(applied.error());

    std::vector<value::Value> done;
    for (size_t i = 0; i < batch->size(); ++i) {
      const auto& m = (*batch)[i];
      // A recorded version is skipped only if name and checksum both match. An edited migration
      // stops the whole batch, so changes to the schema need a new version.
      if (auto it = applied->find(m.version); it != applied->end()) {
        if (it->second.name != m.name || it->second.checksum != checksums[i])
          return fail(fmt::format("database migration {} does not match its applied definition", m.version));
        continue;
      }
      for (size_t j = 0; j < m.statements.size(); ++j) {
        // Migration scripts may hold several statements.
        if (auto ran = tx.Script(m.statements[j], deadline); !ran)
          return std::unexpected(wrap(fmt::format("database migration {} statement {}", m.version, j), ran.error()));
      }
      // Written in the same transaction as the scripts, so a version is recorded exactly when its
      // changes are committed.
      value::Value record[] = {value::Value::integer(m.version), value::makeString(m.name), value::makeString(checksums[i])};
      if (auto recorded = run("insert into tavrine_schema_migrations (version, name, checksum) values ($1, $2, $3)",
                              record, StatementMode::Execute);
          !recorded)
        return std::unexpected(wrap(fmt::format("record database migration {}", m.version), recorded.error()));
      done.push_back(value::Value::integer(m.version));
    }
    auto tag = tx.Script("COMMIT", deadline);
    // PostgreSQL answers COMMIT in a failed transaction without an error but with the tag
    // ROLLBACK, so the tag has to be compared before success is reported.
    if (tag && *tag != "COMMIT") tag = fail("the server rolled the transaction back");
    if (!tag) return std::unexpected(wrap("commit database migrations", tag.error()));
    committed = true;
    return value::makeList(std::move(done));
  };
  auto result = body();
  if (!result) return std::unexpected(s.redact(result.error()));
  return result;
}

}  // namespace tavrine::database
