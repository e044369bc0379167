/*
 * Scans a text once for its line starts, noting which lines are pure ASCII, then turns byte
 * offsets into positions by binary search over those starts. Columns on ASCII lines come from a
 * subtraction; other lines are decoded from their start up to the offset. The scan must leave
 * ascii_ exactly one entry longer than starts_, because the lookup indexes both by line.
 */
#include "language/source_lines.h"

#include <algorithm>

#include "support/utf8.h"

namespace tavrine::language {

SourceLines::SourceLines(std::string_view text) : text_(text) {
  bool ascii = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ascii_.push_back(ascii);
      starts_.push_back(i + 1);
      ascii = true;
    } else if (c >= 0x80) {
      ascii = false;
    }
  }
  ascii_.push_back(ascii);
}

phase0::Position SourceLines::positionAt(int64_t offset) const {
  const size_t limit = std::min<size_t>(static_cast<size_t>(std::max<int64_t>(offset, 0)), text_.size());
  // Lines that start at or before the limit.
  const auto before = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), limit) - starts_.begin());
  // A limit between the carriage return and the line feed of a pair: the
  // return alone has ended the line there.
  if (limit > 0 && limit < text_.size() && text_[limit - 1] == '\r' && text_[limit] == '\n')
    return phase0::Position::saturated(offset, static_cast<int64_t>(before) + 2, 1);
  const size_t start = before == 0 ? 0 : starts_[before - 1];
  int64_t column = 1;
  if (ascii_[before]) {
    column += static_cast<int64_t>(limit - start);
  } else {
    for (size_t i = start; i < limit; ++column) {
      const auto c = static_cast<unsigned char>(text_[i]);
      i += c < 0x80 ? 1 : utf8::decode(text_, i).length;
    }
  }
  return phase0::Position::saturated(offset, static_cast<int64_t>(before) + 1, column);
}

phase0::Span SourceLines::offsetSpan(int64_t start, int64_t end) const {
  return phase0::Span{positionAt(start), positionAt(end)};
}

}  // namespace tavrine::language
