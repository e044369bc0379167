// Query results become the Dicts that programs receive: "columns",
// "rows" and "affected", bounded in columns, rows and counted bytes and
// converted cell by cell as the rows arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "tavrine/database/session.h"
#include "value/value.h"

namespace tavrine::database {

inline constexpr size_t kMaxResultColumns = 256;
inline constexpr size_t kMaxResultRows = 10000;

// Type OIDs with a conversion of their own; every other type is text.
namespace oid {
inline constexpr uint32_t Bool = 16, Bytea = 17, Int8 = 20, Int2 = 21, Int4 = 23, Float4 = 700, Float8 = 701,
                          Date = 1082, Timestamp = 1114, TimestampTz = 1184;
}

// One cell in the server's text format.
struct Cell {
  std::string_view text;
  bool null = false;
};

// The rows of one statement as the client hands them over.
class RowReader {
 public:
  virtual ~RowReader() = default;
  virtual Result<std::vector<std::string>> Columns() = 0;
  virtual Result<std::vector<uint32_t>> Types() = 0;
  // The next row's cells (valid until the next call), or false after the
  // last row; a failure is the iteration's.
  virtual Result<bool> Next(std::vector<Cell>& cells) = 0;
  // Called once on every way out; a reader left before its end stops the
  // statement.
  virtual void Close() = 0;
};

struct ConvertedCell {
  value::Value value;
  int64_t size = 0;
};

// One cell as a program value with its counted size.
Result<ConvertedCell> databaseValue(uint32_t typeOid, const Cell& cell);

// A timestamp, timestamp with time zone or date in the server's ISO text
// as RFC 3339; nothing when the text has another shape (infinity, BC).
std::optional<std::string> rfc3339FromISO(uint32_t typeOid, std::string_view text);

// Reads every row within the limits; `budget` is shared by the statements
// of one transaction. Always closes the reader.
Result<value::Value> readDatabaseRows(RowReader& reader, ResultBudget& budget);
Result<value::Value> databaseExecutionResult(int64_t affected);

}  // namespace tavrine::database
