/*
 * Turns a statement's outcome into a Dict with affected, columns and rows. readRows asks the
 * reader for names, then types, then rows until it says false, and checks the limits as it goes,
 * so an oversized result stops early instead of being collected first. Any failure discards the
 * rows read so far.
 */
#include "tavrine/database/rows.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include <fmt/format.h>

#include "support/quote.h"
#include "value/plain.h"

namespace tavrine::database {

namespace {

// Closes the reader on the error returns of readRows too.
struct ReaderCloser {
  RowReader& reader;
  ~ReaderCloser() { reader.Close(); }
};

Result<value::Value> readRows(RowReader& reader, ResultBudget& budget) {
  auto names = reader.Columns();
  if (!names) return std::unexpected(names.error());
  if (names->size() > kMaxResultColumns) return fail(fmt::format("database result exceeds {} columns", kMaxResultColumns));
  // The views point into names, which must not change while seen is in use.
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : *names) {
    if (name.empty()) return fail("database result columns must have nonempty names");
    if (!seen.insert(name).second) return fail(fmt::format("database result contains duplicate column {}", quote(name)));
  }
  auto types = reader.Types();
  if (!types) return std::unexpected(types.error());
  if (types->size() != names->size()) return fail("database result has a type for each column");

  std::vector<value::Value> columns;
  columns.reserve(names->size());
  for (const std::string& name : *names) columns.push_back(value::makeString(name));
  // Rows are built in key order, so every insertion lands at the end.
  std::vector<size_t> order(names->size());
  std::iota(order.begin(), order.end(), 0);
  // Columns b, a, c give the order 1, 0, 2. The columns list itself keeps the server's order.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return (*names)[a] < (*names)[b]; });

  std::vector<value::Value> rows;
  rows.reserve(64);
  std::vector<Cell> cells;
  std::vector<value::Value> converted(names->size());
  for (;;) {
    auto more = reader.Next(cells);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // Checked once a further row has arrived, so exactly 10000 rows pass and the next one fails.
    if (rows.size() >= kMaxResultRows) return fail(fmt::format("database result exceeds {} rows", kMaxResultRows));
    if (cells.size() != names->size()) return fail("database row does not match its columns");
    for (size_t c = 0; c < cells.size(); ++c) {
      const std::string& name = (*names)[c];
      auto cell = databaseValue((*types)[c], cells[c]);
      if (!cell) return fail(fmt::format("database column {}: {}", name, cell.error().message));
      // The name is charged again in every row: three rows of a column id with cells of size 4
      // cost 3 * (4 + 2) = 18.
      budget.remaining -= cell->size + static_cast<int64_t>(name.size());
      if (budget.remaining < 0) return fail(fmt::format("database result exceeds {} bytes", kMaxResultBytes));
      converted[c] = std::move(cell->value);
    }
    value::Map::Entries row;
    // Moving empties the slots of converted, which the next row fills again.
    for (size_t c : order) row.emplace_hint(row.end(), (*names)[c], std::move(converted[c]));
    rows.push_back(value::makeMap(std::move(row)));
  }
  return value::makeMap({{"affected", value::Value::integer(0)},
                         {"columns", value::makeList(std::move(columns))},
                         {"rows", value::makeList(std::move(rows))}});
}

}  // namespace

Result<value::Value> readDatabaseRows(RowReader& reader, ResultBudget& budget) {
  ReaderCloser closer{reader};
  return readRows(reader, budget);
}

// Has the same keys as a query result, with empty lists, so programs can read both alike.
Result<value::Value> databaseExecutionResult(int64_t affected) {
  if (affected < 0) return fail("database result affected must be nonnegative");
  return value::makeMap({{"affected", value::Value::integer(affected)},
                         {"columns", value::makeList({})},
                         {"rows", value::makeList({})}});
}

}  // namespace tavrine::database
