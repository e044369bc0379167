// Editor positions and file addresses. The language service counts bytes
// and code points; an editor counts zero-based lines and UTF-16 units and
// names files by URI. Every position the server receives or sends passes
// through these conversions, each over the text of one file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::lsp {

struct lspPosition {
  int64_t line = 0;
  int64_t character = 0;  // UTF-16 units within the line
  bool operator==(const lspPosition&) const = default;
};

struct lspRange {
  lspPosition start;
  lspPosition end;  // exclusive
  bool operator==(const lspRange&) const = default;
};

// The position of a byte offset, clamped to the text; an offset inside a
// multi-byte character maps to that character's start. Only a line feed
// ends a line.
lspPosition lspPositionAtByteOffset(std::string_view text, int64_t offset);

struct ByteOffset {
  int64_t offset = 0;
  bool exists = false;
};
// The byte offset of an editor position; `exists` is false for a position
// beyond its line, inside a surrogate pair, on a missing line or negative.
ByteOffset byteOffsetAtLSPPosition(std::string_view text, lspPosition position);

// A source position's byte offset; one that carries only a line and a
// column (offset 0 past the first column) is found by walking the text.
int64_t sourceOffsetForPosition(std::string_view text, const phase0::Position& position);

lspRange spanRange(std::string_view text, const phase0::Span& span);

// The start of every line of one text, and whether the line is plain
// ASCII (where bytes, code points and UTF-16 units count alike): the same
// conversions as above, each in time of one line instead of the whole
// text before it, so a request that converts thousands of positions stays
// linear in the text. Built once per text; the text itself is passed to
// each call and must be the one the index was built from.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  // The index of `text` made from that of an earlier text of the same
  // document (`earlier`, indexed by `before`): the lines before and after
  // what changed are taken over, and only the lines between are read. An
  // edit of a document of megabytes changes a line or two of it.
  LineIndex(std::string_view text, const LineIndex& before, std::string_view earlier);

  // Two indexes of one text are equal, however they were made.
  bool operator==(const LineIndex&) const = default;

  size_t textSize() const { return size_; }
  lspPosition position(std::string_view text, int64_t offset) const;
  // The same, looking from line `line` onward first: a walk through
  // offsets in order finds each a line or two after the last. `line` is
  // set to the offset's line. Inline where the offset is on that line or
  // the next and the line is plain ASCII, as a walk through the tokens of
  // a file meets nearly every offset.
  lspPosition position(std::string_view text, int64_t offset, size_t& line) const {
    if (offset >= 0 && static_cast<uint64_t>(offset) <= text.size() && line < starts_.size()) {
      const auto end = static_cast<size_t>(offset);
      size_t at = line;
      if (at + 1 < starts_.size() && starts_[at + 1] <= end) ++at;
      if (starts_[at] <= end && (at + 1 == starts_.size() || starts_[at + 1] > end) && ascii_[at]) {
        line = at;
        return lspPosition{static_cast<int64_t>(at), static_cast<int64_t>(end - starts_[at])};
      }
    }
    return positionFrom(text, offset, line);
  }
  ByteOffset offset(std::string_view text, lspPosition position) const;
  // Inline for a position that carries its offset, as every parsed one does.
  int64_t sourceOffset(std::string_view text, const phase0::Position& position) const {
    if (position.offset != 0 || (position.line <= 1 && position.column <= 1)) return position.offset;
    return sourceOffsetByLine(text, position);
  }
  lspRange range(std::string_view text, const phase0::Span& span) const;

 private:
  lspPosition positionFrom(std::string_view text, int64_t offset, size_t& line) const;
  lspPosition positionOnLine(std::string_view text, size_t end, size_t line) const;
  int64_t sourceOffsetByLine(std::string_view text, const phase0::Position& position) const;

  // Reads the lines from `from` (a line's start, already in `starts_`) to
  // the end of the text, or to the first line break at or past `stop`,
  // whose offset is returned (nothing at the end of the text).
  std::optional<size_t> readLines(std::string_view text, size_t from, size_t stop);

  std::vector<size_t> starts_;   // byte offset of each line's first byte
  std::vector<uint8_t> ascii_;   // per line: 1 when no byte is 0x80 or more
  size_t size_ = 0;
};

// The file-system path that a "file" URI names, or empty when it names
// none (another scheme, a malformed escape, a NUL byte in the path).
std::string uriPath(std::string_view uri);
// The file URI of a path made absolute against the working directory, or
// empty when that fails.
std::string pathURI(std::string_view path);

}  // namespace tavrine::lsp
