#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrine/database/parameter_text.h"
#include "tavrine/database/rows.h"
#include "value/plain.h"

namespace tavrine::database {
namespace {

using value::Value;

// Rows given as texts ("\x01" stands for SQL null).
class FakeReader final : public RowReader {
 public:
  std::vector<std::string> names;
  std::vector<uint32_t> types;
  std::vector<std::vector<std::string>> rows;
  std::string endError;
  size_t closed = 0;
  size_t next = 0;

  Result<std::vector<std::string>> Columns() override { return names; }
  Result<std::vector<uint32_t>> Types() override { return types; }
  Result<bool> Next(std::vector<Cell>& cells) override {
    if (next == rows.size()) {
      if (!endError.empty()) return fail(endError);
      return false;
    }
    cells.clear();
    for (const std::string& t : rows[next]) cells.push_back(t == "\x01" ? Cell{{}, true} : Cell{t, false});
    ++next;
    return true;
  }
  void Close() override { ++closed; }
};

std::string errorOf(const Result<Value>& r) { return r ? "" : r.error().message; }

const value::List& listAt(const Value& dict, std::string_view key) {
  return *value::asList(*value::asMap(dict)->find(key));
}

TEST(ReadDatabaseRows, ColumnsRowsAndConversions) {
  FakeReader r;
  r.names = {"id", "ok", "f", "b", "at", "n", "note"};
  r.types = {oid::Int8, oid::Bool, oid::Float8, oid::Bytea, oid::TimestampTz, 1700, 25};
  r.rows = {{"-42", "t", "1.5", "\\x010203", "2024-05-01 12:30:00.5+00", "12.50", "\x01"}};
  ResultBudget budget;
  auto result = readDatabaseRows(r, budget);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(r.closed, 1u);
  EXPECT_EQ(listAt(*result, "columns").items.size(), 7u);
  EXPECT_EQ(value::asMap(*result)->find("affected")->asInt(), 0);
  const value::Map& row = *value::asMap(listAt(*result, "rows").items.at(0));
  EXPECT_EQ(row.find("id")->asInt(), -42);
  EXPECT_TRUE(row.find("ok")->asBool());
  EXPECT_EQ(row.find("f")->asFloat(), 1.5);
  EXPECT_EQ(value::asString(*row.find("b"))->text(), "AQID");
  EXPECT_EQ(value::asString(*row.find("at"))->text(), "2024-05-01T12:30:00.5Z");
  EXPECT_EQ(value::asString(*row.find("n"))->text(), "12.50");
  EXPECT_TRUE(row.find("note")->isNil());
  // Counted: 8+2, 1+2, 8+1, 4+1 (Base64 of three bytes), 22+2, 5+1, 0+4.
  EXPECT_EQ(kMaxResultBytes - budget.remaining, 10 + 3 + 9 + 5 + 24 + 6 + 4);
}

TEST(ReadDatabaseRows, NoRowsKeepsColumns) {
  FakeReader r;
  r.names = {"a", "b"};
  r.types = {25, 25};
  ResultBudget budget;
  auto result = readDatabaseRows(r, budget);
  ASSERT_TRUE(result);
  EXPECT_EQ(listAt(*result, "columns").items.size(), 2u);
  EXPECT_TRUE(listAt(*result, "rows").items.empty());
}

TEST(ReadDatabaseRows, Refusals) {
  struct Case {
    std::vector<std::string> names;
    std::vector<uint32_t> types;
    std::vector<std::vector<std::string>> rows;
    std::string endError;
    std::string error;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 257; ++i) many.push_back("c" + std::to_string(i));
  const Case cases[] = {
      {many, std::vector<uint32_t>(257, 25), {}, "", "database result exceeds 256 columns"},
      {{"a", ""}, {25, 25}, {}, "", "database result columns must have nonempty names"},
      {{"a", "b", "a"}, {25, 25, 25}, {}, "", "database result contains duplicate column \"a\""},
      {{"f"}, {oid::Float8}, {{"NaN"}}, "", "database column f: non-finite database Float"},
      {{"f"}, {oid::Float4}, {{"-Infinity"}}, "", "database column f: non-finite database Float"},
      {{"f"}, {oid::Float8}, {{"1e999"}}, "", "database column f: invalid database Float \"1e999\""},
      {{"i"}, {oid::Int8}, {{"9223372036854775808"}}, "", "database column i: invalid database Int \"9223372036854775808\""},
      {{"i"}, {oid::Int4}, {{"12x"}}, "", "database column i: invalid database Int \"12x\""},
      {{"b"}, {oid::Bool}, {{"yes"}}, "", "database column b: invalid database Bool \"yes\""},
      {{"a"}, {25}, {{"x"}}, "connection lost", "connection lost"},
  };
  for (const auto& c : cases) {
    FakeReader r;
    r.names = c.names;
    r.types = c.types;
    r.rows = c.rows;
    r.endError = c.endError;
    ResultBudget budget;
    EXPECT_EQ(errorOf(readDatabaseRows(r, budget)), c.error);
    EXPECT_EQ(r.closed, 1u);
  }
}

TEST(ReadDatabaseRows, RowLimitEdge) {
  for (size_t n : {size_t(10000), size_t(10001)}) {
    FakeReader r;
    r.names = {"i"};
    r.types = {oid::Int4};
    r.rows.assign(n, {"7"});
    ResultBudget budget;
    auto result = readDatabaseRows(r, budget);
    if (n == 10000) {
      ASSERT_TRUE(result);
      EXPECT_EQ(listAt(*result, "rows").items.size(), 10000u);
    } else {
      EXPECT_EQ(errorOf(result), "database result exceeds 10000 rows");
      EXPECT_EQ(r.next, 10001u);  // stopped at the first row past the limit
    }
  }
}

TEST(ReadDatabaseRows, ByteLimitEdgeAndSharedBudget) {
  // One cell of 8,388,607 bytes under the name "x" fills the budget exactly.
  FakeReader exact;
  exact.names = {"x"};
  exact.types = {25};
  exact.rows = {{std::string(8388607, 'a')}};
  ResultBudget budget;
  ASSERT_TRUE(readDatabaseRows(exact, budget));
  EXPECT_EQ(budget.remaining, 0);
  // The next statement of the same transaction cannot add a null cell.
  FakeReader more;
  more.names = {"y"};
  more.types = {25};
  more.rows = {{"\x01"}};
  EXPECT_EQ(errorOf(readDatabaseRows(more, budget)), "database result exceeds 8388608 bytes");
}

TEST(DatabaseValue, TimesAsRFC3339) {
  struct Case {
    uint32_t type;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {oid::TimestampTz, "2024-05-01 12:30:00.5+00", "2024-05-01T12:30:00.5Z"},
      {oid::TimestampTz, "2024-05-01 12:30:00+00", "2024-05-01T12:30:00Z"},
      {oid::TimestampTz, "2024-05-01 12:30:00.123456+05:30", "2024-05-01T12:30:00.123456+05:30"},
      {oid::TimestampTz, "2024-05-01 12:30:00.120-08", "2024-05-01T12:30:00.12-08:00"},
      {oid::TimestampTz, "1900-01-01 00:00:00+00:19:32", "1900-01-01T00:00:00+00:19"},
      {oid::Timestamp, "2024-05-01 12:30:00.25", "2024-05-01T12:30:00.25Z"},
      {oid::Date, "2024-05-01", "2024-05-01T00:00:00Z"},
      {oid::Date, "infinity", "infinity"},
      {oid::Timestamp, "0044-03-15 12:00:00 BC", "0044-03-15 12:00:00 BC"},
  };
  for (const auto& c : cases) {
    auto v = databaseValue(c.type, Cell{c.text, false});
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(value::asString(v->value)->text(), c.want);
    EXPECT_EQ(v->size, static_cast<int64_t>(c.want.size()));
  }
}

TEST(DatabaseValue, BoolSpellingsAndNull) {
  for (std::string t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(databaseValue(oid::Bool, Cell{t, false})->value.asBool());
  for (std::string f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(databaseValue(oid::Bool, Cell{f, false})->value.asBool());
  auto null = databaseValue(oid::Int8, Cell{{}, true});
  EXPECT_TRUE(null->value.isNil());
  EXPECT_EQ(null->size, 0);
}

TEST(ParameterText, ShortestPlainDecimals) {
  struct Case {
    double x;
    std::string want;
  };
  const Case cases[] = {{0.1, "0.1"}, {-2.5, "-2.5"}, {1.0, "1"}, {0.0, "0"}, {-0.0, "-0"},
                        {1e21, "1000000000000000000000"}, {1.5e-7, "0.00000015"}, {123456.789, "123456.789"}};
  for (const auto& c : cases) EXPECT_EQ(floatParameterText(c.x), c.want);
  std::vector<std::string> storage;
  std::vector<Value> params = {Value(), Value::boolean(true), Value::integer(-9), value::makeString("s")};
  auto texts = parameterTexts(params, storage);
  EXPECT_EQ(texts[0], nullptr);
  EXPECT_STREQ(texts[1], "true");
  EXPECT_STREQ(texts[2], "-9");
  EXPECT_STREQ(texts[3], "s");
}

}  // namespace
}  // namespace tavrine::database
