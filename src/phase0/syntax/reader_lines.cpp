// Text level of the reader: validity, physical and logical lines, comments,
// indentation and triple-quote string blocks.
#include <algorithm>
#include <cstring>

#include "phase0/syntax/reader.h"
#include "phase0/syntax/reader_state.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::phase0 {

Position positionAt(std::string_view text, int64_t offset) {
  int64_t line = 1, column = 1;
  size_t limit = std::min<size_t>(static_cast<size_t>(std::max<int64_t>(offset, 0)), text.size());
  size_t i = 0;
  while (i < limit) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < limit && text[i + 1] == '\n') {
      ++line, column = 1, i += 2;
    } else if (c == '\r' || c == '\n') {
      ++line, column = 1, ++i;
    } else {
      ++column;
      i += c < 0x80 ? 1 : utf8::decode(text, i).length;
    }
  }
  return Position::saturated(offset, line, column);
}

Span offsetSpan(std::string_view text, int64_t start, int64_t end) {
  return Span{positionAt(text, start), positionAt(text, end)};
}

namespace reader {

size_t asciiRunEnd(std::string_view text, size_t from) {
  size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // The mask tests the top bit of all eight bytes at once; on a hit the byte loop below finds
    // which of them it was, and it also covers a tail shorter than eight.
    if (word & 0x8080808080808080u) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

size_t runeCount(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const size_t end = asciiRunEnd(text, i);
      // One less than the run's length, because `continue` still runs the loop's ++n. For "abé"
      // the run adds 1, then ++n makes 2, and the é makes 3.
      n += end - i - 1;
      i = end;
      continue;
    }
    i += utf8::decode(text, i).length;
  }
  return n;
}

// Works backwards, so the cost depends on the white space removed and not on the length of the
// text. A text of white space alone gives 0.
size_t trimmedLength(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x80) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        --end;
        continue;
      }
      return end;
    }
    // Steps back over at most three continuation bytes to where the last character should begin.
    // It is cut only if it decodes as valid, ends exactly at `end` and is a space; U+3000, for
    // one, takes three bytes off.
    size_t lead = end - 1;
    while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    utf8::Decoded d = utf8::decode(text, lead);
    if (!d.valid || lead + d.length != end || !unicode::isSpace(d.rune)) return end;
    end = lead;
  }
  return 0;
}

Position LineIndex::positionAt(std::string_view text, size_t offset) const {
  // Between a carriage return and its line feed the walk has already broken
  // the line at the carriage return.
  if (offset > 0 && offset < text.size() && text[offset - 1] == '\r' && text[offset] == '\n') {
    // The search finds the line holding the carriage return, and one is added for the line after
    // it, so the answer agrees with the free positionAt.
    size_t number = std::upper_bound(starts_.begin(), starts_.end(), offset - 1) - starts_.begin();
    return Position::saturated(static_cast<int64_t>(offset), static_cast<int64_t>(number) + 1, 1);
  }
  // The count of starts at or before the offset is the line's number, from 1. The first start must
  // be 0, so scanLines has to have filled the index before this is called.
  size_t number = std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin();
  size_t start = starts_[number - 1];
  return Position::saturated(static_cast<int64_t>(offset), static_cast<int64_t>(number),
                             1 + static_cast<int64_t>(runeCount(text.substr(start, offset - start))));
}

Span lineSpan(const SourceLine& line) {
  // The content holds no line break, comment or trailing white space, so both ends lie on one line
  // and the width is its character count.
  Position start = Position::saturated(line.offset, line.number, line.column);
  Position end = Position::saturated(line.offset + static_cast<int64_t>(line.content.size()), line.number,
                                     line.column + static_cast<int64_t>(runeCount(line.content)));
  return Span{start, end};
}

namespace {

size_t findByte(std::string_view text, size_t from, size_t to, char c) {
  // Absence is reported as `to`, so callers can use the result as an end without a special case.
  if (from >= to) return to;
  const void* hit = std::memchr(text.data() + from, c, to - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : to;
}

// Finds line breaks with memchr. The next line feed is kept, so text that
// breaks its lines with carriage returns alone is still scanned once.
class LineBreaks {
 public:
  explicit LineBreaks(std::string_view text) : text_(text) {}
  // The first line break at or after `from`, or the size.
  size_t next(size_t from) {
    // Calls must come with `from` never decreasing: the kept line feed is searched again only once
    // passed, so going back could miss an earlier one.
    if (!lfKnown_ || lf_ < from) {
      lf_ = findByte(text_, from, text_.size(), '\n');
      lfKnown_ = true;
    }
    // Only the stretch before the line feed is searched for a carriage return, so for "a\r\nb" the
    // first break is at 1, and scanLines steps over the pair.
    return findByte(text_, from, lf_, '\r');
  }

 private:
  std::string_view text_;
  size_t lf_ = 0;
  // Without this flag the first call, from 0, would take the initial lf_ of 0 for a line feed
  // already found.
  bool lfKnown_ = false;
};

bool startsWithMark(std::string_view text) {
  return text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
}

// The content up to a "#" that stands outside a string.
size_t commentCut(std::string_view rest) {
  // The state starts afresh on each line. In `"a\"#" # b` the escaped quote does not end the
  // string, so the first "#" stays and the cut falls at the second.
  bool inString = false, escaped = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (escaped) {
      escaped = false;
    } else if (inString && c == '\\') {
      escaped = true;
    } else if (c == '"') {
      inString = !inString;
    } else if (c == '#' && !inString) {
      return i;
    }
  }
  return rest.size();
}

void scanPhysicalLine(Parser& p, size_t start, size_t end, int64_t number) {
  std::string_view text = p.source;
  size_t mark = (number == 1 && startsWithMark(text)) ? 3 : 0;
  size_t i = start + mark;
  bool hasTab = false;
  while (i < end && isBlank(text[i])) hasTab |= text[i++] == '\t';
  size_t indentStart = start + mark;
  int64_t width = static_cast<int64_t>(i - indentStart);
  // A byte-order mark takes up one column but no indentation: with a mark and two spaces the width
  // is 2 and the column 4.
  int64_t column = width + 1 + (mark ? 1 : 0);
  // Reported before the test for an empty line, so tabs on a blank or comment-only line are
  // diagnosed too.
  if (hasTab) {
    Position from = Position::saturated(static_cast<int64_t>(indentStart), number, mark ? 2 : 1);
    Position to = Position::saturated(static_cast<int64_t>(i), number, column);
    std::string spaces;
    // The fix writes two spaces for a tab, although the width above counts it as 1.
    for (size_t k = indentStart; k < i; ++k) spaces += text[k] == '\t' ? "  " : " ";
    p.reportFix(diag::kTabIndentation, "tabs are not allowed in indentation", Span{from, to},
                "Replace indentation tabs with spaces", Span{from, to}, std::move(spaces));
  }
  std::string_view rest = text.substr(i, end - i);
  // The comment is cut first, so the blanks that stood before it are trimmed as well.
  rest = rest.substr(0, trimmedLength(rest.substr(0, commentCut(rest))));
  // A blank line leaves no SourceLine, but scanLines has already put it in the index, where
  // foldMultilineStrings finds it again.
  if (rest.empty()) return;
  SourceLine& line = p.lines.emplace_back();
  line.number = number;
  line.offset = static_cast<int64_t>(i);
  line.column = column;
  line.indent = width;
  line.content = rest;
}

bool allSpaces(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

std::string_view trimSpacesTabs(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

void checkText(Parser& p) {
  std::string_view text = p.source;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      i = asciiRunEnd(text, i);
      continue;
    }
    utf8::Decoded d = utf8::decode(text, i);
    // Only the first invalid sequence is reported, and the rest of the reader still runs.
    if (!d.valid) {
      // The line index is still empty at this point, so the span is found by walking the text.
      p.report(diag::kMalformedSyntax, "source is not valid UTF-8",
               offsetSpan(text, static_cast<int64_t>(i), static_cast<int64_t>(i) + 1));
      break;
    }
    i += d.length;
  }
  if (startsWithMark(text))
    p.report(diag::kMalformedSyntax, "UTF-8 byte-order marks are not supported",
             Span{Position{0, 1, 1}, Position{3, 1, 2}});
}

size_t physicalLineCount(std::string_view text) {
  // Lines broken by a lone carriage return are not counted, so this is a size to reserve and not a
  // bound on the number of lines.
  size_t breaks = 1;
  for (size_t at = findByte(text, 0, text.size(), '\n'); at < text.size();
       at = findByte(text, at + 1, text.size(), '\n'))
    ++breaks;
  return breaks;
}

void scanLines(Parser& p) {
  std::string_view text = p.source;
  p.lines.reserve(p.physicalLines);
  p.index.reserve(p.physicalLines);
  LineBreaks lineBreaks(text);
  size_t start = 0;
  // At least one line is added, even for an empty text, and a text ending in a break gets a last
  // empty line: "a\n" gives the ranges 0 to 1 and 2 to 2.
  for (int64_t number = 1;; ++number) {
    size_t end = lineBreaks.next(start);
    p.index.add(start, end);
    scanPhysicalLine(p, start, end, number);
    if (end >= text.size()) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

void foldMultilineStrings(Parser& p) {
  std::string_view text = p.source;
  const size_t physicalCount = p.index.count();
  // Compacted in place: the lines a block swallows are dropped.
  size_t kept = 0;
  for (size_t li = 0; li < p.lines.size(); ++li) {
    SourceLine& open = p.lines[li];
    // The content must be the delimiter alone. A "#" after it counts as inside a string for
    // commentCut, so such a line opens no block.
    if (open.content != "\"\"\"") {
      if (kept != li) p.lines[kept] = std::move(open);
      ++kept;
      continue;
    }
    const size_t n = static_cast<size_t>(open.indent);
    std::string body;
    bool closed = false, firstBodyLine = true;
    size_t last = static_cast<size_t>(open.number);  // last physical line of the block
    // The body is read from the source through the index, because p.lines has lost its blank
    // lines, trailing blanks and whatever followed a "#".
    for (size_t b = last + 1; b <= physicalCount; ++b) {
      last = b;
      std::string_view line = text.substr(p.index.start(b), p.index.end(b) - p.index.start(b));
      bool indented = line.size() >= n && allSpaces(line.substr(0, n));
      // The closing delimiter must stand at the opener's indentation. With n = 2, a delimiter
      // after four spaces is body text.
      if (indented && trimSpacesTabs(line.substr(n)) == "\"\"\"") {
        closed = true;
        break;
      }
      // Line breaks go between body lines only, so "a", an empty line and "b" give "a\n\nb", with
      // none at the end.
      if (!firstBodyLine) body += '\n';
      firstBodyLine = false;
      if (trimmedLength(line) == 0) {
        // an empty body line
      } else if (indented) {
        // Indentation beyond n and trailing blanks belong to the string.
        body += line.substr(n);
      } else {
        // A misaligned line is still kept, without its leading blanks, and the search for the
        // delimiter goes on.
        p.report(diag::kIndentation, "multiline string content must align with its delimiter",
                 Span{p.index.positionAt(text, p.index.start(b)), p.index.positionAt(text, p.index.end(b))});
        size_t k = 0;
        while (k < line.size() && isBlank(line[k])) ++k;
        body += line.substr(k);
      }
    }
    Position quotesStart = Position::saturated(open.offset, open.number, open.column);
    Position quotesEnd = Position::saturated(open.offset + 3, open.number, open.column + 3);
    Position end;
    if (closed) {
      end = p.index.positionAt(text, p.index.end(last));
    } else {
      // With no closing delimiter the block takes the rest of the text, and the fix adds one at
      // the end, indented by n so that it would match.
      Position textEnd = p.index.positionAt(text, text.size());
      p.reportFix(diag::kUnclosed, "unclosed multiline string", Span{quotesStart, quotesEnd},
                  "Insert closing delimiter", Span{textEnd, textEnd},
                  "\n" + std::string(n, ' ') + "\"\"\"");
      end = textEnd;
      last = physicalCount;
    }
    // readLine moves this term into the form instead of reading the line's content.
    open.term = std::make_unique<Term>();
    Term& term = *open.term;
    term.kind = TermKind::String;
    term.multiline = true;
    term.text = std::move(body);
    term.span = Span{quotesStart, end};
    // Done only after the term is set, since `open` refers to the old slot.
    if (kept != li) p.lines[kept] = std::move(open);
    ++kept;
    while (li + 1 < p.lines.size() && p.lines[li + 1].number <= static_cast<int64_t>(last)) ++li;
  }
  p.lines.resize(kept);
}

}  // namespace reader
}  // namespace tavrine::phase0
