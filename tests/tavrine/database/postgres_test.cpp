#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tavrine/database/db_values.h"
#include "tavrine/database/native_database.h"
#include "tavrine/database/postgres_server.h"

namespace tavrine::database::testing {
namespace {

using namespace std::chrono_literals;

class NativeDatabaseTest : public PostgresTest {};

TEST_F(NativeDatabaseTest, ConvertsRealTypes) {
  NativeDatabase db(url_);
  auto r = db.Query(
      "select 1::int2 as a, 2::int4 as b, 9007199254740993::int8 as c, true as d, 1.5::float4 as e, "
      "0.1::float8 as f, '\\x010203'::bytea as g, '2024-05-01 12:30:00.5+00'::timestamptz as h, "
      "'2024-05-01 08:00:01'::timestamp as i, '2024-05-01'::date as j, 12.50::numeric as k, 'é'::text as l, "
      "null::int as m, '{\"x\": 1}'::jsonb as n",
      vec());
  ASSERT_TRUE(r) << r.error().message;
  const value::Map& row = rowAt(*r, 0);
  EXPECT_EQ(row.find("a")->asInt(), 1);
  EXPECT_EQ(row.find("b")->asInt(), 2);
  EXPECT_EQ(row.find("c")->asInt(), 9007199254740993);
  EXPECT_TRUE(row.find("d")->asBool());
  EXPECT_EQ(row.find("e")->asFloat(), 1.5);
  EXPECT_EQ(row.find("f")->asFloat(), 0.1);
  EXPECT_EQ(text(*row.find("g")), "AQID");
  EXPECT_EQ(text(*row.find("h")), "2024-05-01T12:30:00.5Z");
  EXPECT_EQ(text(*row.find("i")), "2024-05-01T08:00:01Z");
  EXPECT_EQ(text(*row.find("j")), "2024-05-01T00:00:00Z");
  EXPECT_EQ(text(*row.find("k")), "12.50");
  EXPECT_EQ(text(*row.find("l")), "é");
  EXPECT_TRUE(row.find("m")->isNil());
  EXPECT_EQ(text(*row.find("n")), "{\"x\": 1}");
  ASSERT_EQ(listAt(*r, "columns").items.size(), 14u);
  EXPECT_EQ(text(listAt(*r, "columns").items[0]), "a");
}

TEST_F(NativeDatabaseTest, ParametersAsUntypedText) {
  NativeDatabase db(url_);
  ASSERT_TRUE(db.Execute("create table p (i bigint, f double precision, b boolean, s text, n int)", vec()));
  auto ins = db.Execute("insert into p values ($1, $2, $3, $4, $5)",
                        vec({Value::integer(-9223372036854775807 - 1), Value::floating(0.1), Value::boolean(false),
                             str("it's \"quoted\" \\ text"), Value()}));
  ASSERT_TRUE(ins) << ins.error().message;
  EXPECT_EQ(affected(*ins), 1);
  auto r = db.Query("select * from p where s = $1 and b = $2", vec({str("it's \"quoted\" \\ text"), Value::boolean(false)}));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(listAt(*r, "rows").items.size(), 1u);
  EXPECT_EQ(rowAt(*r, 0).find("i")->asInt(), -9223372036854775807 - 1);
  EXPECT_EQ(rowAt(*r, 0).find("f")->asFloat(), 0.1);
  EXPECT_TRUE(rowAt(*r, 0).find("n")->isNil());
  // With no context the server takes an untyped parameter as text.
  auto plain = db.Query("select $1 as v", vec({Value::floating(1e21)}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(text(*rowAt(*plain, 0).find("v")), "1000000000000000000000");
}

TEST_F(NativeDatabaseTest, ResultShapesAndAffectedCounts) {
  NativeDatabase db(url_);
  ASSERT_TRUE(db.Execute("create table t (id int primary key, v text)", vec()));
  auto three = db.Execute("insert into t values (1, 'a'), (2, 'b'), (3, 'c')", vec());
  ASSERT_TRUE(three);
  EXPECT_EQ(affected(*three), 3);
  EXPECT_TRUE(listAt(*three, "columns").items.empty());
  auto none = db.Execute("update t set v = 'z' where id = 99", vec());
  ASSERT_TRUE(none);
  EXPECT_EQ(affected(*none), 0);
  auto empty = db.Query("select id, v from t where id < 0", vec());
  ASSERT_TRUE(empty);
  EXPECT_EQ(listAt(*empty, "columns").items.size(), 2u);
  EXPECT_TRUE(listAt(*empty, "rows").items.empty());
  EXPECT_EQ(errorOf(db.Query("select 1 as a, 2 as a", vec())), "database result contains duplicate column \"a\"");
  EXPECT_EQ(errorOf(db.Query("select 'NaN'::float8 as f", vec())), "database column f: non-finite database Float");
  EXPECT_EQ(errorOf(db.Query("select * from missing", vec())),
            "ERROR: relation \"missing\" does not exist (SQLSTATE 42P01)");
  // Two statements in one text are refused by the server: program SQL is one statement.
  EXPECT_NE(errorOf(db.Execute("delete from t; drop table t", vec())), "");
  EXPECT_EQ(affected(*db.Execute("delete from t where id = $1", vec({Value::integer(1)}))), 1);
}

TEST_F(NativeDatabaseTest, RowLimitAtTheEdgeAndTheConnectionRecovers) {
  NativeDatabase db(url_);
  auto full = db.Query("select g from generate_series(1, 10000) g", vec());
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(listAt(*full, "rows").items.size(), 10000u);
  EXPECT_EQ(rowAt(*full, 9999).find("g")->asInt(), 10000);
  EXPECT_EQ(errorOf(db.Query("select g from generate_series(1, 10001) g", vec())), "database result exceeds 10000 rows");
  // A result far past the limit is stopped early, not read whole.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf(db.Query("select generate_series(1, 100000000) g", vec())),
            "database result exceeds 10000 rows");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  auto after = db.Query("select 1 as one", vec());
  ASSERT_TRUE(after) << after.error().message;
}

TEST_F(NativeDatabaseTest, ByteLimitSpansATransaction) {
  NativeDatabase db(url_);
  // Each result alone fits; together they cross the one total.
  std::string half = "select repeat('x', 5000000) as v";
  ASSERT_TRUE(db.Query(half, vec()));
  auto tx = db.Transaction(vec({statement("query", half), statement("query", half)}));
  EXPECT_EQ(errorOf(tx), "database transaction statement 1: database result exceeds 8388608 bytes");
  EXPECT_EQ(errorOf(db.Query("select repeat('x', 8388608) as v", vec())), "database result exceeds 8388608 bytes");
}

TEST_F(NativeDatabaseTest, TransactionRollsBackOnFailure) {
  NativeDatabase db(url_);
  ASSERT_TRUE(db.Execute("create table t (id int primary key)", vec()));
  auto tx = db.Transaction(vec({statement("execute", "insert into t values ($1)", {Value::integer(1)}),
                                statement("execute", "insert into t values ($1)", {Value::integer(1)})}));
  EXPECT_EQ(errorOf(tx),
            "database transaction statement 1: ERROR: duplicate key value violates unique constraint \"t_pkey\" "
            "(SQLSTATE 23505)");
  auto count = db.Query("select count(*) as n from t", vec());
  EXPECT_EQ(rowAt(*count, 0).find("n")->asInt(), 0);
  auto ok = db.Transaction(vec({statement("execute", "insert into t values ($1)", {Value::integer(2)}),
                                statement("query", "select id from t")}));
  ASSERT_TRUE(ok) << ok.error().message;
  ASSERT_EQ(value::asList(*ok)->items.size(), 2u);
  EXPECT_EQ(affected(value::asList(*ok)->items[0]), 1);
  EXPECT_EQ(rowAt(value::asList(*ok)->items[1], 0).find("id")->asInt(), 2);
}

TEST_F(NativeDatabaseTest, StatementCacheBounds) {
  NativeDatabase db(url_);
  // Sequential calls reuse the most recently idle connection, so its
  // prepared statements show what the cache kept.
  for (int i = 0; i < 129; ++i) {
    auto r = db.PreparedQuery("select " + std::to_string(i) + "::int8 + $1 as v", vec({Value::integer(1)}));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(rowAt(*r, 0).find("v")->asInt(), i + 1);
  }
  EXPECT_EQ(db.CachedStatementCount(), 128u);
  auto prepared = db.Query("select count(*) as n from pg_prepared_statements", vec());
  EXPECT_EQ(rowAt(*prepared, 0).find("n")->asInt(), 128);
  // The 129th text still runs, again and again, outside the cache.
  ASSERT_TRUE(db.PreparedQuery("select 128::int8 + $1 as v", vec({Value::integer(1)})));
  EXPECT_EQ(db.CachedStatementCount(), 128u);
  ASSERT_TRUE(db.Close());

  // The byte bound: a text that would take the cache past 1 MiB is not kept.
  std::string big = "select 1 as v -- " + std::string(1048576 - 40, 'x');
  ASSERT_TRUE(db.PreparedQuery(big, vec()));
  EXPECT_EQ(db.CachedStatementCount(), 1u);
  ASSERT_TRUE(db.PreparedQuery("select 2 as v -- " + std::string(100, 'y'), vec()));
  EXPECT_EQ(db.CachedStatementCount(), 1u);
  // A text that fails to prepare takes no place.
  EXPECT_NE(errorOf(db.PreparedQuery("select from from", vec())), "");
  EXPECT_EQ(db.CachedStatementCount(), 1u);
}

TEST_F(NativeDatabaseTest, TwoThreadsPrepareOneText) {
  NativeDatabase db(url_);
  for (int round = 0; round < 5; ++round) {
    std::string sql = "select $1::int8 * " + std::to_string(round + 2) + " as v";
    std::barrier sync(2);
    std::atomic<int> good{0};
    auto worker = [&] {
      sync.arrive_and_wait();
      auto r = db.PreparedQuery(sql, vec({Value::integer(21)}));
      if (r && rowAt(*r, 0).find("v")->asInt() == 21 * (round + 2)) ++good;
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(good.load(), 2);
    EXPECT_EQ(db.CachedStatementCount(), static_cast<size_t>(round + 1));
  }
}

TEST_F(NativeDatabaseTest, DroppedOrChangedCachedStatementsArePreparedAgain) {
  NativeDatabase db(url_);
  ASSERT_TRUE(db.Execute("create table t (a int)", vec()));
  ASSERT_TRUE(db.Execute("insert into t values (1)", vec()));
  auto before = db.PreparedQuery("select * from t", vec());
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_EQ(listAt(*before, "columns").items.size(), 1u);
  // The server drops every statement of the session...
  ASSERT_TRUE(db.Execute("deallocate all", vec()));
  auto again = db.PreparedQuery("select * from t", vec());
  ASSERT_TRUE(again) << again.error().message;
  // ...or the statement's result type changes under it.
  ASSERT_TRUE(db.Execute("alter table t add column b text default 'x'", vec()));
  auto changed = db.PreparedQuery("select * from t", vec());
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(listAt(*changed, "columns").items.size(), 2u);
  EXPECT_EQ(text(*rowAt(*changed, 0).find("b")), "x");
  auto exec = db.PreparedExecute("update t set a = a + 1", vec());
  ASSERT_TRUE(exec);
  EXPECT_EQ(affected(*exec), 1);
}

TEST_F(NativeDatabaseTest, AtMostSixteenConnectionsUnderLoad) {
  NativeDatabase db(url_);
  std::atomic<bool> done{false};
  std::atomic<int64_t> peak{0};
  std::thread watcher([&] {
    NativeDatabase admin(server().url("postgres"));
    while (!done) {
      auto r = admin.Query("select count(*) as n from pg_stat_activity where datname = $1", vec({str(database_)}));
      if (r) peak = std::max(peak.load(), rowAt(*r, 0).find("n")->asInt());
      std::this_thread::sleep_for(5ms);
    }
  });
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 32; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 3; ++k) {
        auto r = (i % 2) ? db.PreparedQuery("select pg_sleep(0.05), $1::int as v", vec({Value::integer(i)}))
                         : db.Query("select pg_sleep(0.05), $1::int as v", vec({Value::integer(i)}));
        if (r && rowAt(*r, 0).find("v")->asInt() == i) ++good;
      }
    });
  for (auto& t : threads) t.join();
  done = true;
  watcher.join();
  EXPECT_EQ(good.load(), 96);
  EXPECT_LE(peak.load(), 16);
  EXPECT_GE(peak.load(), 2);
}

TEST_F(NativeDatabaseTest, DeadlineCancelsTheStatement) {
  NativeDatabaseOptions options;
  options.operationTimeout = 300ms;
  NativeDatabase db(url_, options);
  ASSERT_TRUE(db.Query("select 1 as v", vec()));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf(db.Query("select pg_sleep(30)", vec())), "context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  auto tx = db.Transaction(vec({statement("query", "select pg_sleep(30)")}));
  EXPECT_EQ(errorOf(tx), "database transaction statement 0: context deadline exceeded");
  ASSERT_TRUE(db.Query("select 1 as v", vec()));
  // The server stopped the sleeps instead of running them out.
  bool sleeping = true;
  for (int i = 0; i < 50 && sleeping; ++i) {
    NativeDatabase admin(server().url("postgres"));
    auto r = admin.Query("select count(*) as n from pg_stat_activity where query like 'select pg_sleep(30)%'", vec());
    sleeping = !r || rowAt(*r, 0).find("n")->asInt() > 0;
    if (sleeping) std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(sleeping);
}

TEST_F(NativeDatabaseTest, CloseThenReopen) {
  NativeDatabase db(url_);
  ASSERT_TRUE(db.PreparedQuery("select 1 as v", vec()));
  EXPECT_EQ(db.CachedStatementCount(), 1u);
  ASSERT_TRUE(db.Close());
  EXPECT_EQ(db.CachedStatementCount(), 0u);
  ASSERT_TRUE(db.Close());
  auto again = db.PreparedQuery("select 1 as v", vec());
  ASSERT_TRUE(again) << again.error().message;
}

TEST_F(NativeDatabaseTest, StoppedServerFailsQuicklyThenReconnects) {
  NativeDatabase db(url_);
  ASSERT_TRUE(db.Query("select 1 as v", vec()));
  ASSERT_TRUE(server().stop());
  auto start = std::chrono::steady_clock::now();
  auto down = db.Query("select 1 as v", vec());
  EXPECT_FALSE(down);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  NativeDatabase fresh(url_);
  start = std::chrono::steady_clock::now();
  auto first = fresh.Query("select 1 as v", vec());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message.rfind("connect to PostgreSQL database: ", 0), 0u) << first.error().message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(server().start());
  auto up = db.Query("select 1 as v", vec());
  ASSERT_TRUE(up) << up.error().message;
  auto freshUp = fresh.Query("select 1 as v", vec());
  ASSERT_TRUE(freshUp) << freshUp.error().message;
}

TEST(NativeDatabaseCredentials, PasswordsToAClosedPortLeakNothing) {
  int port = PostgresServer::instance().available() ? PostgresServer::instance().port() + 1 : 1;
  const std::string p = std::to_string(port);
  struct Case {
    std::string url;
    std::vector<std::string> secrets;
  };
  const Case cases[] = {
      {"postgresql://alice:hunter2@127.0.0.1:" + p + "/app", {"hunter2"}},
      {"postgresql://alice:s3cr%zzet@127.0.0.1:" + p + "/app", {"s3cr", "zzet"}},
      {"postgresql://alice:p%40ss@127.0.0.1:" + p + "/app", {"p@ss", "p%40ss"}},
      {"host=127.0.0.1 port=" + p + " user=alice password='a\\'b c' dbname=app", {"b c", "a\\'b"}},
      {"postgresql://127.0.0.1:" + p + "/app?password=topsecret", {"topsecret"}},
  };
  for (const auto& c : cases) {
    NativeDatabase db(c.url);
    auto r = db.Query("select 1", vec());
    ASSERT_FALSE(r);
    const std::string& m = r.error().message;
    EXPECT_EQ(m.find(c.url), std::string::npos) << m;
    for (const std::string& s : c.secrets) EXPECT_EQ(m.find(s), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace tavrine::database::testing
