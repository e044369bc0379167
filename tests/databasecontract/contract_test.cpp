/*
 * Checks how database requests, given as language values, are validated and turned into plain
 * structures: SQL text, parameter lists, single statements, transactions and migrations. Small
 * builders make the request values, and `errorOf` reduces a result to its message, with an empty
 * string for success, so one table can hold accepted and refused input. The messages are compared
 * in full, including the zero-based index of the offending item. Many rows break more than one
 * rule and so fix the order of the checks. Byte limits are tested at the last size that passes and
 * the first that fails.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "databasecontract/contract.h"
#include "value/plain.h"

namespace tavrine::databasecontract {
namespace {

using value::Value;

Value str(std::string s) { return value::makeString(std::move(s)); }
Value vec(std::vector<Value> items) { return value::makeList(std::move(items)); }
Value dict(value::Map::Entries entries) { return value::makeMap(std::move(entries)); }

// An empty string stands for success, so a table row with no error text expects the request to be
// accepted.
std::string errorOf(const Result<void>& r) { return r ? "" : r.error().message; }
template <class T>
std::string errorOf(const Result<T>& r) { return r ? "" : r.error().message; }

// Builds a dictionary with exactly the three fields a statement needs. Rows that need a missing,
// extra or mistyped field spell out the dictionary themselves.
Value statement(std::string kind, std::string sql, std::vector<Value> params = {}) {
  return dict({{"kind", str(std::move(kind))}, {"sql", str(std::move(sql))}, {"parameters", vec(std::move(params))}});
}

// The version is taken as a value rather than a number, so that a row can pass a Float and see it
// refused.
Value migration(Value version, std::string name, std::vector<Value> statements) {
  return dict({{"version", std::move(version)}, {"name", str(std::move(name))}, {"statements", vec(std::move(statements))}});
}

TEST(ValidateSQL, LimitsAndNul) {
  struct Case {
    std::string sql;
    std::string error;
  };
  // The limit is inclusive: 1048576 bytes pass and one more fails. Text of nothing but blanks
  // counts as empty, and that includes the Unicode spaces U+3000 and U+00A0. The row with a NUL
  // gives its length, 27, because a string built from the bare literal would end at the NUL and
  // lose the very byte under test.
  const Case cases[] = {
      {"select 1", ""},
      {std::string(1048576, 'x'), ""},
      {std::string(1048577, 'x'), "database SQL exceeds 1048576 bytes"},
      {" \n\t\r\n ", "database SQL must not be empty"},
      {"\u3000\u00a0", "database SQL must not be empty"},
      {"", "database SQL must not be empty"},
      {std::string("delete from t\0 where id = 1", 27), "database SQL must not contain NUL"},
  };
  // The SQL is cut to 40 bytes for the failure message, since two of the rows are a megabyte long.
  for (const auto& c : cases) EXPECT_EQ(errorOf(ValidateSQL(c.sql)), c.error) << c.sql.substr(0, 40);
}

TEST(ValidateParameters, KindsCountsAndBytes) {
  // The result is the number of bytes the parameters count for: 1 for nil or Bool, 8 for Int or
  // Float, and the length of a String, here 21 in all.
  EXPECT_EQ(*validateParameters(vec({Value(), Value::boolean(true), Value::integer(5), Value::floating(1.5), str("abc")})),
            1 + 1 + 8 + 8 + 3);
  // The highest allowed count, all nil, so the total equals the count at one byte each.
  EXPECT_EQ(*validateParameters(vec(std::vector<Value>(65535))), 65535);
  // The count is checked before any parameter: a Vector at the end is not reached.
  std::vector<Value> tooMany(65536);
  tooMany.back() = vec({});
  EXPECT_EQ(errorOf(validateParameters(vec(tooMany))), "database parameter count exceeds 65535");

  // The index in the message counts from 0, so the third parameter is number 2. NaN and both
  // infinities are refused with the same text as a value of the wrong kind.
  const std::string kind = "database parameter 2 must be nil, Bool, Int, finite Float, or String";
  for (Value bad : {vec({}), dict({}), Value::floating(std::nan("")),
                    Value::floating(std::numeric_limits<double>::infinity()),
                    Value::floating(-std::numeric_limits<double>::infinity())})
    EXPECT_EQ(errorOf(validateParameters(vec({Value::integer(1), str("a"), bad}))), kind);

  EXPECT_EQ(errorOf(validateParameters(vec({str("ok"), str(std::string("a\0b", 3))}))),
            "database parameter 1 must not contain NUL");
  // A single string may use up the whole 8 MiB.
  EXPECT_EQ(*validateParameters(vec({str(std::string(8388608, 'p'))})), 8388608);
  // The string and the Int together make 8388600 + 8 = 8388608 bytes, exactly the limit, so it is
  // the single byte of the final nil that goes over. This fails if nil is ever counted as nothing.
  EXPECT_EQ(errorOf(validateParameters(vec({str(std::string(8388600, 'p')), Value::integer(1), Value()}))),
            "database parameters exceed 8388608 bytes");
}

TEST(ValidateStatement, SQLAndParametersTogether) {
  // The parameters alone are at their limit and would pass; the nine bytes of SQL take the sum
  // over it. The message speaks of the request, not of the parameters.
  EXPECT_EQ(errorOf(ValidateStatement("select $1", vec({str(std::string(8388608, 'p'))}))),
            "database request exceeds 8388608 bytes");
  // One byte of SQL and 8388607 of parameters fill the limit exactly.
  EXPECT_EQ(errorOf(ValidateStatement("x", vec({str(std::string(8388607, 'p'))}))), "");
  // Both parts are bad here, and the SQL is reported because it is checked first.
  EXPECT_EQ(errorOf(ValidateStatement("  ", vec({vec({})}))), "database SQL must not be empty");
  EXPECT_EQ(errorOf(ValidateStatement("select 1", vec({vec({})}))),
            "database parameter 0 must be nil, Bool, Int, finite Float, or String");
}

TEST(ParseTransactionRequest, RecordsStatementsInOrder) {
  Value params = vec({Value::integer(7), str("x")});
  auto parsed = ParseTransactionRequest(vec({statement("query", " select $1 ", {Value::integer(7), str("x")}),
                                             statement("execute", "delete from t")}));
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0].kind, "query");
  // Blanks around the SQL are kept as written, although text made of blanks alone is refused.
  EXPECT_EQ((*parsed)[0].sql, " select $1 ");
  ASSERT_EQ((*parsed)[0].parameters.size(), 2u);
  EXPECT_EQ((*parsed)[0].parameters[0].asInt(), 7);
  EXPECT_EQ((*parsed)[1].kind, "execute");
  EXPECT_TRUE((*parsed)[1].parameters.empty());
  // A transaction without statements is valid and gives an empty list.
  EXPECT_TRUE(ParseTransactionRequest(vec({}))->empty());
}

TEST(ParseTransactionRequest, RefusalsInCheckOrder) {
  struct Case {
    Value request;
    std::string error;
  };
  Value good = statement("query", "select 1");
  // The rows follow the order of the checks: the number of statements, the Dict, unknown fields,
  // required fields, the kind, and last the SQL and parameters, whose own message is put after the
  // statement's index. Of two unknown fields `alpha` is named although `zeta` is written first. A
  // missing field and one of the wrong type share one message, and `QUERY` shows that the kind is
  // matched with its case.
  const Case cases[] = {
      {vec(std::vector<Value>(1025, good)), "database transaction exceeds 1024 statements"},
      {vec({good, str("select 1")}), "database transaction statement 1 must be a Dict"},
      {vec({dict({{"kind", str("query")}, {"sql", str("s")}, {"parameters", vec({})}, {"zeta", Value()}, {"alpha", Value()}})}),
       "database transaction statement 0 contains unknown field \"alpha\""},
      // The empty key is as unknown as any other.
      {vec({dict({{"kind", str("query")}, {"sql", str("s")}, {"parameters", vec({})}, {"", Value()}})}),
       "database transaction statement 0 contains unknown field \"\""},
      // An unknown key wins over a missing one.
      {vec({dict({{"sql", str("s")}, {"extra", Value()}})}), "database transaction statement 0 contains unknown field \"extra\""},
      {vec({dict({{"sql", str("s")}, {"parameters", vec({})}})}),
       "database transaction statement 0 requires kind, sql, and parameters"},
      {vec({dict({{"kind", str("query")}, {"sql", str("s")}, {"parameters", dict({})}})}),
       "database transaction statement 0 requires kind, sql, and parameters"},
      {vec({statement("QUERY", "select 1")}), "database transaction statement 0 kind must be query or execute"},
      {vec({good, statement("execute", "")}), "database transaction statement 1: database SQL must not be empty"},
      {vec({statement("query", std::string("select 1\0; drop table t", 23))}),
       "database transaction statement 0: database SQL must not contain NUL"},
      {vec({statement("query", "select $1", {Value::floating(NAN)})}),
       "database transaction statement 0: database parameter 0 must be nil, Bool, Int, finite Float, or String"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(ParseTransactionRequest(c.request)), c.error);
}

TEST(ParseTransactionRequest, WholeRequestBytes) {
  // 1,024 statements of 8,192 bytes each fill the request exactly.
  Value full = statement("execute", std::string(8192, 's'));
  // The kind is not part of the total: the SQL alone already fills the limit, so counting the word
  // `execute` would make this fail.
  EXPECT_EQ(errorOf(ParseTransactionRequest(vec(std::vector<Value>(1024, full)))), "");
  std::vector<Value> over(1024, full);
  // The Bool adds one byte, to 8388609. Every statement is far below its own limits, so the
  // refusal can come from the running total alone.
  over[1023] = statement("execute", std::string(8192, 's'), {Value::boolean(false)});
  EXPECT_EQ(errorOf(ParseTransactionRequest(vec(over))), "database transaction exceeds 8388608 request bytes");
}

TEST(ParseMigrationRequest, TrimsNamesAndKeepsStatements) {
  // The name is trimmed but the SQL is stored with its blanks. Versions need to rise, not to be
  // consecutive, so 3 may follow 1.
  auto parsed = ParseMigrationRequest(vec({migration(Value::integer(1), "  init  ", {str(" create table t (id int) ")}),
                                           migration(Value::integer(3), "two", {str("a"), str("b")})}));
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0].version, 1);
  EXPECT_EQ((*parsed)[0].name, "init");
  EXPECT_EQ((*parsed)[0].statements, std::vector<std::string>{" create table t (id int) "});
  EXPECT_EQ((*parsed)[1].statements, (std::vector<std::string>{"a", "b"}));
  // As with transactions, an empty list is accepted.
  EXPECT_TRUE(ParseMigrationRequest(vec({}))->empty());
}

TEST(ParseMigrationRequest, RefusalsInCheckOrder) {
  struct Case {
    Value request;
    std::string error;
  };
  Value one = migration(Value::integer(1), "one", {str("s")});
  // One more than the 256 statements a migration may hold.
  std::vector<Value> many(257, str("s"));
  // Two good strings come first, so the message must name statement 2, the position of the Int,
  // and not the start of the list.
  std::vector<Value> intThird = {str("a"), str("b"), Value::integer(3)};
  // Versions are checked first for their type, where the Float 1.0 does not pass for an Int, then
  // for being positive. Each must be greater than the one before, so a repeated 2 fails as well as
  // a 2 after a 3. The name limits apply after trimming, which makes a name of blanks as bad as an
  // empty one. Errors in the SQL carry two indexes, the migration's and the statement's.
  const Case cases[] = {
      {vec(std::vector<Value>(1025, one)), "database migration count exceeds 1024"},
      {vec({one, vec({})}), "database migration 1 must be a Dict"},
      {vec({dict({{"version", Value::integer(1)}, {"name", str("n")}, {"statements", vec({str("s")})}, {"zeta", Value()}, {"alpha", Value()}})}),
       "database migration 0 contains unknown field \"alpha\""},
      {vec({dict({{"version", Value::integer(1)}, {"name", str("n")}, {"statements", vec({str("s")})}, {"", Value()}})}),
       "database migration 0 contains unknown field \"\""},
      {vec({migration(Value::floating(1.0), "n", {str("s")})}), "database migration 0 requires version, name, and statements"},
      {vec({dict({{"version", Value::integer(1)}, {"name", str("n")}})}), "database migration 0 requires version, name, and statements"},
      {vec({migration(Value::integer(0), "n", {str("s")})}), "database migration 0 version must be positive"},
      {vec({one, migration(Value::integer(3), "n", {str("s")}), migration(Value::integer(2), "n", {str("s")})}),
       "database migration versions must be strictly increasing"},
      {vec({migration(Value::integer(2), "n", {str("s")}), migration(Value::integer(2), "n", {str("s")})}),
       "database migration versions must be strictly increasing"},
      // A bad version wins over a bad name, a long name over missing statements.
      {vec({migration(Value::integer(-1), "", {})}), "database migration 0 version must be positive"},
      {vec({migration(Value::integer(1), std::string(257, 'n'), {})}), "database migration 0 name must contain 1 to 256 bytes"},
      {vec({migration(Value::integer(1), " \t ", {str("s")})}), "database migration 0 name must contain 1 to 256 bytes"},
      {vec({migration(Value::integer(1), std::string("a\0b", 3), {str("s")})}), "database migration 0 name must not contain NUL"},
      {vec({migration(Value::integer(1), "n", {})}), "database migration 0 must contain 1 to 256 statements"},
      {vec({migration(Value::integer(1), "n", many)}), "database migration 0 must contain 1 to 256 statements"},
      {vec({migration(Value::integer(1), "n", intThird)}), "database migration 0 statement 2 must be a String"},
      {vec({one, migration(Value::integer(2), "n", {str("a"), str(" ")})}),
       "database migration 1 statement 1: database SQL must not be empty"},
      {vec({migration(Value::integer(1), "n", {str(std::string("drop\0 table t", 13))})}),
       "database migration 0 statement 0: database SQL must not contain NUL"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(ParseMigrationRequest(c.request)), c.error);
}

TEST(ParseMigrationRequest, OnlyTrimmedNameBytesCount) {
  // 256 name bytes with blanks around pass; the request total counts the
  // trimmed name and every statement.
  std::string name = "  " + std::string(256, 'n') + "  ";
  // The name is 260 bytes as given and 256 after trimming, the longest allowed.
  EXPECT_EQ(errorOf(ParseMigrationRequest(vec({migration(Value::integer(1), name, {str("s")})}))), "");
  std::vector<Value> big(8, str(std::string(1048576, 's')));  // exactly 8 MiB of statements
  // The statements alone fill the limit, so the one byte of the name `n` is what exceeds it.
  EXPECT_EQ(errorOf(ParseMigrationRequest(vec({migration(Value::integer(1), "n", big)}))),
            "database migrations exceed 8388608 request bytes");
  std::vector<Value> fits(7, str(std::string(1048576, 's')));
  fits.push_back(str(std::string(1048576 - 256, 's')));
  // Seven full statements, one shortened by 256 bytes and the 256 bytes of the name make exactly
  // 8388608. Counting the four blanks around the name would go over.
  EXPECT_EQ(errorOf(ParseMigrationRequest(vec({migration(Value::integer(1), "  " + std::string(256, 'n') + "  ", fits)}))), "");
  // One byte more in the last statement, with the name unchanged, gives 8388609 and is refused.
  fits.back() = str(std::string(1048576 - 255, 's'));
  EXPECT_EQ(errorOf(ParseMigrationRequest(vec({migration(Value::integer(1), std::string(256, 'n'), fits)}))),
            "database migrations exceed 8388608 request bytes");
}

}  // namespace
}  // namespace tavrine::databasecontract
