/*
 * Checks the tokens of one source line, asked for by line text, start and end, both with a cache
 * and without one. Calls go through tokensNative, through a SourceTokenCache, or through
 * executeSourceTokens, which takes a cache or null. The cache is limited in entries and in bytes
 * and drops the oldest entry first; the tests tell a hit from a fresh result by the identity of
 * the returned value. The last test reads single tokens and turns the result into plain lists and
 * maps.
 */
#include "sourcelex/token_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tavrine::sourcelex {
namespace {

using value::Value;

// The bounds are taken as Values, not as integers, so that a test can also pass a bound of the
// wrong kind.
std::vector<Value> args(std::string line, Value start, Value end) {
  return {value::makeString(std::move(line)), start, end};
}

// A wrong number of arguments has its own message; three arguments of a wrong kind or range share
// the other. A floating 0 is refused although it is a whole number, and so is a start of 3 with an
// end of 2.
TEST(TokensNative, RefusesBadArguments) {
  const std::string bounds = "source.tokens expects a String and valid non-negative bounds";
  const struct {
    std::vector<Value> args;
    std::string message;
  } cases[] = {
      {args("x", Value::integer(3), Value::integer(2)), bounds},
      {args("x", Value::integer(-1), Value::integer(2)), bounds},
      {args("x", Value::floating(0), Value::integer(2)), bounds},
      {{Value::integer(1), Value::integer(0), Value::integer(2)}, bounds},
      {{value::makeString("x")}, "unknown or incorrectly called intrinsic source.tokens"},
  };
  SourceTokenCache cache;
  for (const auto& c : cases) {
    auto direct = executeSourceTokens(nullptr, c.args);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().text(), c.message);
    auto cached = executeSourceTokens(&cache, c.args);
    ASSERT_FALSE(cached);
    EXPECT_EQ(cached.error().text(), c.message);
  }
  // Refused calls leave nothing behind in the cache.
  EXPECT_EQ(cache.size(), 0u);
}

TEST(TokenCache, HitsReturnTheSameResultAndEvictFirstIn) {
  SourceTokenCache cache;
  auto first = cache.execute(args("line 0", Value::integer(0), Value::integer(10)));
  ASSERT_TRUE(first);
  auto again = cache.execute(args("line 0", Value::integer(0), Value::integer(10)));
  ASSERT_TRUE(again);
  EXPECT_TRUE(first->identical(*again));
  // A different window is a different key.
  auto other = cache.execute(args("line 0", Value::integer(1), Value::integer(10)));
  EXPECT_FALSE(first->identical(*other));

  for (int i = 1; i < 255; ++i)
    ASSERT_TRUE(cache.execute(args("line " + std::to_string(i), Value::integer(0), Value::integer(10))));
  EXPECT_EQ(cache.size(), 256u);
  // A hit does not make a key younger: the 257th line evicts line 0.
  ASSERT_TRUE(cache.execute(args("line 0", Value::integer(0), Value::integer(10))));
  ASSERT_TRUE(cache.execute(args("line 255", Value::integer(0), Value::integer(10))));
  EXPECT_EQ(cache.size(), 256u);
  auto after = cache.execute(args("line 0", Value::integer(0), Value::integer(10)));
  EXPECT_FALSE(first->identical(*after));
}

TEST(TokenCache, BoundedInBytes) {
  SourceTokenCache cache(64 << 10);
  const std::string longLine(10000, 'x');
  // The number at the end makes each line a new key. Forty lines stay far below the limit of 256
  // entries, so it is the limit of 65,536 bytes that forces entries out: the text of seven such
  // lines alone would already exceed it.
  for (int i = 0; i < 40; ++i) {
    auto r = cache.execute(args(longLine + std::to_string(i), Value::integer(0), Value::integer(5)));
    ASSERT_TRUE(r);
    EXPECT_LE(cache.bytes(), size_t{64} << 10);
  }
  EXPECT_LT(cache.size(), 10u);
  EXPECT_GT(cache.size(), 0u);
  // A line too large to keep is still answered.
  const std::string huge(100 << 10, 'y');
  auto r = cache.execute(args(huge, Value::integer(0), Value::integer(3)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->as<Tokens>()->Len(), 1u);
  EXPECT_LE(cache.bytes(), size_t{64} << 10);
}

TEST(TokenCache, ConcurrentCallersAgree) {
  SourceTokenCache cache;
  std::vector<std::thread> threads;
  std::vector<Value> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // The 40 different lines fit in the cache together, so nothing is evicted and every thread
      // must end up with the same object for a line.
      for (int i = 0; i < 300; ++i) {
        auto r = cache.execute(args("l " + std::to_string(i % 40), Value::integer(0), Value::integer(9)));
        // A failed ASSERT returns from the lambda only: that thread stops and its slot in seen
        // keeps the default value.
        ASSERT_TRUE(r);
        // The sixth round is each thread's first request for "l 5", when several threads may
        // compute it at once. They must all still receive one shared result.
        if (i == 5) seen[t] = *r;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 1; t < 8; ++t) EXPECT_TRUE(seen[0].identical(seen[t]));
}

TEST(SourceValues, FieldsAndMaterialize) {
  // The end bound of 9 lies past the five characters of the line and is accepted. Columns count
  // from zero, so let is at 0 and x at 4.
  auto r = tokensNative(args("let x", Value::integer(0), Value::integer(9)));
  ASSERT_TRUE(r);
  const Tokens* tokens = r->as<Tokens>();
  ASSERT_EQ(tokens->Len(), 2u);
  Value token = tokens->element(1);
  auto column = sourceTokenField(token, "column");
  ASSERT_TRUE(column && column->isInt());
  EXPECT_EQ(column->asInt(), 4);
  auto text = sourceTokenField(token, "text");
  ASSERT_TRUE(text);
  EXPECT_EQ(plainText(*text), "x");
  // An unknown field and a value that is no token both give a result that tests false.
  EXPECT_FALSE(sourceTokenField(token, "line"));
  EXPECT_FALSE(sourceTokenField(Value::integer(1), "column"));

  // Materializing reaches into the result: the tokens become a List of Maps holding column, kind
  // and text. A value that is already plain, such as the integer 7 below, stays an integer.
  Value plain = materializeSourceValue(*r);
  const value::List* list = value::asList(plain);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->items.size(), 2u);
  const value::Map* first = value::asMap(list->items[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->find("column")->asInt(), 0);
  EXPECT_EQ(value::asString(*first->find("kind"))->text(), "keyword");
  EXPECT_EQ(value::asString(*first->find("text"))->text(), "let");
  EXPECT_EQ(value::asString(materializeSourceValue(*text))->text(), "x");
  EXPECT_TRUE(materializeSourceValue(Value::integer(7)).isInt());
}

}  // namespace
}  // namespace tavrine::sourcelex
