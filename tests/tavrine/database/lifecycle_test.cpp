#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tavrine/database/db_values.h"
#include "tavrine/database/native_database.h"
#include "tavrine/database/rows.h"

namespace tavrine::database::testing {
namespace {

using namespace std::chrono_literals;

// A pool whose statements answer at once, or wait while `hold` is set.
struct FakeBackend {
  std::mutex mu;
  std::condition_variable changed;
  bool hold = false;
  int running = 0;
  std::atomic<int> connects{0};
  std::atomic<int> closes{0};
  std::string closeError;
  std::string connectError;  // the next connect fails with it, once

  void release() {
    std::lock_guard l(mu);
    hold = false;
    changed.notify_all();
  }
  void waitRunning(int n) {
    std::unique_lock l(mu);
    changed.wait(l, [&] { return running >= n; });
  }
};

class FakeSession final : public DatabaseSession {
 public:
  explicit FakeSession(FakeBackend& b) : b_(b) {}
  Result<Value> Run(const StatementCall& call, ResultBudget&, Deadline, bool*) override {
    std::unique_lock l(b_.mu);
    ++b_.running;
    b_.changed.notify_all();
    b_.changed.wait(l, [&] { return !b_.hold; });
    --b_.running;
    return databaseExecutionResult(static_cast<int64_t>(call.parameters.size()));
  }
  Result<std::string> Script(std::string_view sql, Deadline) override { return std::string(sql); }

 private:
  FakeBackend& b_;
};

class FakePool final : public DatabasePool {
 public:
  explicit FakePool(FakeBackend& b) : b_(b) {}
  Result<std::unique_ptr<DatabaseSession>> Acquire(Deadline) override { return std::make_unique<FakeSession>(b_); }
  Result<void> Close() override {
    ++b_.closes;
    if (!b_.closeError.empty()) return fail(b_.closeError);
    return {};
  }

 private:
  FakeBackend& b_;
};

NativeDatabaseOptions fakeOptions(FakeBackend& b) {
  NativeDatabaseOptions o;
  o.connect = [&b](const std::string& url) -> Result<std::unique_ptr<DatabasePool>> {
    ++b.connects;
    std::this_thread::sleep_for(20ms);
    if (!b.connectError.empty()) {
      std::string e = std::exchange(b.connectError, "");
      return fail(e + " " + url);
    }
    return std::make_unique<FakePool>(b);
  };
  return o;
}

const std::string kURL = "postgresql://app:pw123@db.internal/app";

TEST(NativeDatabaseLifecycle, WithoutAConnectionString) {
  NativeDatabase db("");
  EXPECT_EQ(errorOf(db.Query("select 1", vec())), "database is unavailable; set TAVRINE_DATABASE_URL");
  EXPECT_EQ(errorOf(db.PreparedExecute("select 1", vec())), "database is unavailable; set TAVRINE_DATABASE_URL");
  // The contract speaks first.
  EXPECT_EQ(errorOf(db.Query(" ", vec())), "database SQL must not be empty");
  EXPECT_EQ(errorOf(db.Execute(std::string("delete from t\0 where id = 1", 27), vec())), "database SQL must not contain NUL");
  EXPECT_EQ(errorOf(db.Query("select $1", vec({str(std::string("a\0", 2))}))), "database parameter 0 must not contain NUL");
  EXPECT_EQ(errorOf(db.Transaction(vec({str("x")}))), "database transaction statement 0 must be a Dict");
  EXPECT_TRUE(value::asList(*db.Transaction(vec()))->items.empty());
  EXPECT_TRUE(value::asList(*db.Migrate(vec()))->items.empty());
  EXPECT_TRUE(db.Close());
}

TEST(NativeDatabaseLifecycle, AFailedOpenIsRedactedAndNotRemembered) {
  FakeBackend b;
  b.connectError = "connect to PostgreSQL database: password=pw123 refused for";
  NativeDatabase db(kURL, fakeOptions(b));
  EXPECT_EQ(errorOf(db.Query("select 1", vec())),
            "connect to PostgreSQL database: password=[redacted] refused for [redacted database URL]");
  auto r = db.Execute("delete from t where id = $1", vec({Value::integer(1)}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(b.connects.load(), 2);
}

TEST(NativeDatabaseLifecycle, ConcurrentFirstOperationsShareOneConnect) {
  FakeBackend b;
  NativeDatabase db(kURL, fakeOptions(b));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (db.Query("select 1", vec())) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 8);
  EXPECT_EQ(b.connects.load(), 1);
}

TEST(NativeDatabaseLifecycle, CloseWaitsRefusesAndSharesItsResult) {
  FakeBackend b;
  b.hold = true;
  b.closeError = "pool stuck";
  NativeDatabase db(kURL, fakeOptions(b));
  auto running = std::async(std::launch::async, [&] { return db.Query("select 1", vec()); });
  b.waitRunning(1);
  auto close1 = std::async(std::launch::async, [&] { return db.Close(); });
  // Once closing, new work is refused while the running query goes on.
  // An empty transaction is admitted and answers at once, so it can probe.
  Result<Value> refused;
  for (int i = 0; i < 400; ++i) {
    refused = db.Transaction(vec());
    if (!refused) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(errorOf(refused), "database is closing");
  EXPECT_EQ(errorOf(db.Query("select 1", vec())), "database is closing");
  auto close2 = std::async(std::launch::async, [&] { return db.Close(); });
  EXPECT_EQ(close1.wait_for(50ms), std::future_status::timeout);
  b.release();
  ASSERT_TRUE(running.get());
  auto r1 = close1.get();
  auto r2 = close2.get();
  ASSERT_FALSE(r1);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r1.error().message, "close PostgreSQL pool: pool stuck");
  EXPECT_EQ(r2.error().message, r1.error().message);
  EXPECT_EQ(b.closes.load(), 1);

  // A completed Close leaves the handle usable with a new pool.
  b.closeError.clear();
  ASSERT_TRUE(db.Query("select 1", vec()));
  EXPECT_EQ(b.connects.load(), 2);
  EXPECT_TRUE(db.Close());
  EXPECT_TRUE(db.Close());
}

}  // namespace
}  // namespace tavrine::database::testing
