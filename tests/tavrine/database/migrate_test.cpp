#include <thread>

#include <gtest/gtest.h>

#include "tavrine/database/database_state.h"
#include "tavrine/database/db_values.h"
#include "tavrine/database/native_database.h"
#include "tavrine/database/postgres_server.h"

namespace tavrine::database::testing {
namespace {

class MigrateTest : public PostgresTest {};

Value batch(std::vector<Value> items) { return vec(std::move(items)); }

std::vector<std::string> tables(NativeDatabase& db) {
  auto r = db.Query("select tablename from pg_tables where schemaname = 'public' order by tablename", vec());
  std::vector<std::string> out;
  for (const Value& row : listAt(*r, "rows").items) out.push_back(text(*value::asMap(row)->find("tablename")));
  return out;
}

TEST(MigrationChecksum, DigestOfTheDefinition) {
  // sha256 of "7\n4:init\n12:drop table t\n".
  EXPECT_EQ(databaseMigrationChecksum(7, "init", {"drop table t"}),
            "41c48d8d7124fd70b8668a3ca3da7a7a9ddab5bf228804f564ea9195341309b3");
}

TEST_F(MigrateTest, AppliesOnceThenSkips) {
  NativeDatabase db(url_);
  Value two = batch({migration(1, "one", {"create table a (id int)"}),
                     migration(2, "two", {"create table b (id int); create table c (id int)"})});
  auto first = db.Migrate(two);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(ints(*first), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(tables(db), (std::vector<std::string>{"a", "b", "c", "tavrine_schema_migrations"}));
  auto again = db.Migrate(two);
  ASSERT_TRUE(again);
  EXPECT_TRUE(ints(*again).empty());
}

TEST_F(MigrateTest, AppliesOnlyTheMissingVersion) {
  NativeDatabase db(url_);
  ASSERT_TRUE(db.Migrate(batch({migration(1, "one", {"create table a (id int)"}), migration(3, "three", {"create table c (id int)"})})));
  auto r = db.Migrate(batch({migration(1, "one", {"create table a (id int)"}), migration(2, "two", {"create table b (id int)"}),
                             migration(3, "three", {"create table c (id int)"})}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(ints(*r), std::vector<int64_t>{2});
}

TEST_F(MigrateTest, ChangedDefinitionsAreRefused) {
  NativeDatabase db(url_);
  ASSERT_TRUE(db.Migrate(batch({migration(1, "one", {"create table a (id int)"})})));
  const std::string refused = "database migration 1 does not match its applied definition";
  EXPECT_EQ(errorOf(db.Migrate(batch({migration(1, "one", {"create table a (id bigint)"}),
                                      migration(2, "two", {"create table b (id int)"})}))),
            refused);
  EXPECT_EQ(errorOf(db.Migrate(batch({migration(1, "uno", {"create table a (id int)"})}))), refused);
  EXPECT_EQ(tables(db), (std::vector<std::string>{"a", "tavrine_schema_migrations"}));
  // White space around the name is not part of it.
  auto spaced = db.Migrate(batch({migration(1, "  one\t", {"create table a (id int)"})}));
  ASSERT_TRUE(spaced) << spaced.error().message;
  EXPECT_TRUE(ints(*spaced).empty());
}

TEST_F(MigrateTest, AFailingStatementLeavesNothing) {
  NativeDatabase db(url_);
  ASSERT_TRUE(db.Migrate(batch({migration(1, "one", {"create table a (id int)"})})));
  auto r = db.Migrate(batch({migration(1, "one", {"create table a (id int)"}), migration(2, "two", {"create table b (id int)"}),
                             migration(3, "three", {"create table c (id int)", "insert into nowhere values (1)"})}));
  EXPECT_EQ(errorOf(r),
            "database migration 3 statement 1: ERROR: relation \"nowhere\" does not exist (SQLSTATE 42P01)");
  EXPECT_EQ(tables(db), (std::vector<std::string>{"a", "tavrine_schema_migrations"}));
  auto recorded = db.Query("select count(*) as n from tavrine_schema_migrations", vec());
  EXPECT_EQ(rowAt(*recorded, 0).find("n")->asInt(), 1);
}

TEST_F(MigrateTest, EmptyBatchNeedsNoDatabase) {
  NativeDatabase none("");
  auto r = none.Migrate(vec());
  ASSERT_TRUE(r);
  EXPECT_TRUE(value::asList(*r)->items.empty());
}

// Two hosts at once: one applies the batch, the other waits on the lock and
// then finds it applied, also when the server's default isolation would
// have given the waiter a snapshot from before the lock.
void racingHosts(const std::string& url) {
  for (int round = 0; round < 3; ++round) {
    Value b = batch({migration(round * 2 + 1, "first", {"create table r" + std::to_string(round) + " (id int)", "select pg_sleep(0.2)"}),
                     migration(round * 2 + 2, "second", {"insert into r" + std::to_string(round) + " values (1)"})});
    NativeDatabase one(url), two(url);
    Result<Value> a, b2;
    std::thread ta([&] { a = one.Migrate(b); });
    std::thread tb([&] { b2 = two.Migrate(b); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b2) << b2.error().message;
    std::vector<int64_t> both = ints(*a);
    std::vector<int64_t> other = ints(*b2);
    if (both.empty()) std::swap(both, other);
    EXPECT_EQ(both, (std::vector<int64_t>{round * 2 + 1, round * 2 + 2}));
    EXPECT_TRUE(other.empty());
  }
}

TEST_F(MigrateTest, TwoHostsAtOnce) { racingHosts(url_); }

TEST_F(MigrateTest, TwoHostsAtOnceUnderSerializable) {
  ASSERT_EQ(server().admin("alter database " + database_ + " set default_transaction_isolation = 'serializable'"), "");
  racingHosts(url_);
  NativeDatabase db(url_);
  auto level = db.Query("show transaction_isolation", vec());
  EXPECT_EQ(text(*rowAt(*level, 0).find("transaction_isolation")), "serializable");
}

}  // namespace
}  // namespace tavrine::database::testing
