// Source positions (1-based lines and code-point columns, a carriage
// return, a line feed or both together ending a line) of many offsets in
// one text. The reader's own conversion walks from the first byte, which
// is right for one position and quadratic for the thousands a feature
// such as folding makes; this index gives the same positions, each in
// time of its own line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::language {

class SourceLines {
 public:
  // The text must outlive the index.
  explicit SourceLines(std::string_view text);

  // Exactly phase0::positionAt(text, offset).
  phase0::Position positionAt(int64_t offset) const;
  // Exactly phase0::offsetSpan(text, start, end).
  phase0::Span offsetSpan(int64_t start, int64_t end) const;

 private:
  std::string_view text_;
  std::vector<size_t> starts_;  // the first byte of each line after the first
  std::vector<bool> ascii_;     // per line, the first included
};

}  // namespace tavrine::language
