#include "tavrine/lsp/positions.h"

#include <algorithm>
#include <cstring>

#include "support/files.h"
#include "support/url.h"
#include "support/utf8.h"

namespace tavrine::lsp {

namespace {

// UTF-16 units of the character decoded at a position: two for a code
// point beyond the basic plane, one for anything else, an invalid byte too.
int64_t utf16Units(const utf8::Decoded& d) { return d.valid && d.rune >= 0x10000 ? 2 : 1; }

}  // namespace

lspPosition lspPositionAtByteOffset(std::string_view text, int64_t offset) {
  const auto end = static_cast<size_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text.size())));
  lspPosition at;
  size_t i = 0;
  while (i < end) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (i + d.length > end) break;  // inside a character: its start
    if (text[i] == '\n') {
      ++at.line;
      at.character = 0;
    } else {
      at.character += utf16Units(d);
    }
    i += d.length;
  }
  return at;
}

ByteOffset byteOffsetAtLSPPosition(std::string_view text, lspPosition position) {
  if (position.line < 0 || position.character < 0) return {};
  int64_t line = 0;
  int64_t character = 0;
  size_t i = 0;
  for (;;) {
    if (line == position.line && character == position.character) return {static_cast<int64_t>(i), true};
    if (i >= text.size()) return {};
    const utf8::Decoded d = utf8::decode(text, i);
    if (text[i] == '\n') {
      if (line == position.line) return {};  // beyond the line's end
      ++line;
      character = 0;
    } else {
      character += utf16Units(d);
      if (line == position.line && position.character < character) return {};  // inside a surrogate pair
    }
    i += d.length;
  }
}

int64_t sourceOffsetForPosition(std::string_view text, const phase0::Position& position) {
  if (position.offset != 0 || (position.line <= 1 && position.column <= 1)) return position.offset;
  int64_t line = 1;
  int64_t column = 1;
  size_t i = 0;
  while (i < text.size()) {
    if (line == position.line && column == position.column) return static_cast<int64_t>(i);
    const utf8::Decoded d = utf8::decode(text, i);
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    i += d.length;
  }
  return static_cast<int64_t>(text.size());
}

lspRange spanRange(std::string_view text, const phase0::Span& span) {
  return lspRange{lspPositionAtByteOffset(text, sourceOffsetForPosition(text, span.start)),
                  lspPositionAtByteOffset(text, sourceOffsetForPosition(text, span.end))};
}

namespace {

// Whether a run of bytes is plain ASCII, eight at a time.
bool asciiOnly(const char* at, size_t n) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, at + i, 8);
    high |= word;
  }
  for (; i < n; ++i) high |= static_cast<unsigned char>(at[i]);
  return (high & 0x8080808080808080ull) == 0;
}

}  // namespace

// Made once per version of a document, on the thread answering requests,
// as the text of each edit arrives: line ends found by memchr, each line's
// bytes looked at a word at a time.
LineIndex::LineIndex(std::string_view text) : size_(text.size()) {
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  starts_.reserve(lines);
  ascii_.reserve(lines);
  starts_.push_back(0);
  readLines(text, 0, text.size());
}

std::optional<size_t> LineIndex::readLines(std::string_view text, size_t from, size_t stop) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* line = begin + from;
  while (line < end) {
    const void* found = std::memchr(line, '\n', static_cast<size_t>(end - line));
    const char* feed = found ? static_cast<const char*>(found) : end;
    ascii_.push_back(asciiOnly(line, static_cast<size_t>(feed - line)));
    if (!found) return std::nullopt;
    const auto at = static_cast<size_t>(feed - begin);
    if (at >= stop) return at;
    starts_.push_back(at + 1);
    line = feed + 1;
  }
  ascii_.push_back(true);  // the empty line after a final line feed, or of an empty text
  return std::nullopt;
}

namespace {

// The length of the bytes that two texts start with alike, and of those
// they end with alike after that: by blocks first, as the texts are mostly
// the same.
size_t commonPrefix(std::string_view a, std::string_view b) {
  const size_t shorter = std::min(a.size(), b.size());
  constexpr size_t kBlock = 4096;
  size_t n = 0;
  while (n + kBlock <= shorter && std::memcmp(a.data() + n, b.data() + n, kBlock) == 0) n += kBlock;
  while (n < shorter && a[n] == b[n]) ++n;
  return n;
}
size_t commonSuffix(std::string_view a, std::string_view b, size_t most) {
  constexpr size_t kBlock = 4096;
  size_t n = 0;
  while (n + kBlock <= most &&
         std::memcmp(a.data() + a.size() - n - kBlock, b.data() + b.size() - n - kBlock, kBlock) == 0)
    n += kBlock;
  while (n < most && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

}  // namespace

LineIndex::LineIndex(std::string_view text, const LineIndex& before, std::string_view earlier) : size_(text.size()) {
  if (before.size_ != earlier.size() || before.starts_.empty()) {
    *this = LineIndex(text);
    return;
  }
  const size_t prefix = commonPrefix(earlier, text);
  const size_t suffix = commonSuffix(earlier, text, std::min(earlier.size(), text.size()) - prefix);
  // Lines that start at or before the first changed byte start where they
  // did; all but the last of them end before it too, and are as they were.
  const size_t kept =
      static_cast<size_t>(std::upper_bound(before.starts_.begin(), before.starts_.end(), prefix) - before.starts_.begin());
  starts_.assign(before.starts_.begin(), before.starts_.begin() + static_cast<std::ptrdiff_t>(kept));
  ascii_.assign(before.ascii_.begin(), before.ascii_.begin() + static_cast<std::ptrdiff_t>(kept - 1));
  // The lines from there are read up to the first line break of the
  // unchanged end; every line after it is as it was, moved.
  const auto feed = readLines(text, starts_.back(), text.size() - suffix);
  if (!feed) return;
  const size_t earlierEnd = earlier.size() - suffix;
  auto after = std::upper_bound(before.starts_.begin(), before.starts_.end(), earlierEnd);
  const auto first = static_cast<size_t>(after - before.starts_.begin());
  starts_.reserve(starts_.size() + (before.starts_.size() - first));
  for (auto it = after; it != before.starts_.end(); ++it) starts_.push_back(*it - earlier.size() + text.size());
  ascii_.insert(ascii_.end(), before.ascii_.begin() + static_cast<std::ptrdiff_t>(first), before.ascii_.end());
}

lspPosition LineIndex::position(std::string_view text, int64_t offset) const {
  const auto end = static_cast<size_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text.size())));
  // The last line that starts at or before the offset; a line feed is never
  // inside a character, so the walk from that line's start is the walk
  // from the text's start.
  const size_t line = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), end) - starts_.begin()) - 1;
  return positionOnLine(text, end, line);
}

lspPosition LineIndex::positionFrom(std::string_view text, int64_t offset, size_t& line) const {
  const auto end = static_cast<size_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text.size())));
  constexpr size_t kSteps = 4;
  if (line < starts_.size() && starts_[line] <= end) {
    for (size_t step = 0; step < kSteps; ++step) {
      if (line + 1 == starts_.size() || starts_[line + 1] > end) return positionOnLine(text, end, line);
      ++line;
    }
  }
  line = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), end) - starts_.begin()) - 1;
  return positionOnLine(text, end, line);
}

// `line` is the last line that starts at or before `end`.
lspPosition LineIndex::positionOnLine(std::string_view text, size_t end, size_t line) const {
  size_t i = starts_[line];
  lspPosition at{static_cast<int64_t>(line), 0};
  if (ascii_[line]) {
    at.character = static_cast<int64_t>(end - i);
    return at;
  }
  while (i < end) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (i + d.length > end) break;
    at.character += utf16Units(d);
    i += d.length;
  }
  return at;
}

ByteOffset LineIndex::offset(std::string_view text, lspPosition position) const {
  if (position.line < 0 || position.character < 0) return {};
  if (static_cast<uint64_t>(position.line) >= starts_.size()) return {};
  const auto line = static_cast<size_t>(position.line);
  size_t i = starts_[line];
  const size_t stop = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text.size();  // the feed or the end
  if (ascii_[line]) {
    if (static_cast<uint64_t>(position.character) > stop - i) return {};
    return {static_cast<int64_t>(i + static_cast<size_t>(position.character)), true};
  }
  int64_t character = 0;
  for (;;) {
    if (character == position.character) return {static_cast<int64_t>(i), true};
    if (i >= stop) return {};
    const utf8::Decoded d = utf8::decode(text, i);
    character += utf16Units(d);
    if (position.character < character) return {};
    i += d.length;
  }
}

int64_t LineIndex::sourceOffsetByLine(std::string_view text, const phase0::Position& position) const {
  const auto whole = static_cast<int64_t>(text.size());
  if (position.line < 1 || position.column < 1 || static_cast<uint64_t>(position.line) > starts_.size()) return whole;
  const auto line = static_cast<size_t>(position.line - 1);
  size_t i = starts_[line];
  const size_t stop = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text.size();
  if (ascii_[line]) {
    const auto column = static_cast<uint64_t>(position.column - 1);
    return column <= stop - i ? static_cast<int64_t>(i + column) : whole;
  }
  int64_t column = 1;
  while (i <= stop && i < text.size()) {
    if (column == position.column) return static_cast<int64_t>(i);
    if (i == stop) break;
    i += utf8::decode(text, i).length;
    ++column;
  }
  return whole;
}

lspRange LineIndex::range(std::string_view text, const phase0::Span& span) const {
  return lspRange{position(text, sourceOffset(text, span.start)), position(text, sourceOffset(text, span.end))};
}

std::string uriPath(std::string_view uri) {
  auto parsed = url::Parse(uri);
  if (!parsed || parsed->scheme != "file" || parsed->opaque) return "";
  // A NUL would cut the path short at every system call: it names nothing.
  if (parsed->path.find('\0') != std::string::npos) return "";
  return parsed->path;
}

std::string pathURI(std::string_view path) {
  auto absolute = files::absolutePath(path);
  if (!absolute) return "";
  // An absolute path here always begins with "/": the URI's path as it is.
  return "file://" + url::EscapePath(*absolute);
}

}  // namespace tavrine::lsp
