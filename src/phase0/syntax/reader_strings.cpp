// Quoted strings: escapes, doubled braces and interpolations, each of which
// is read by a nested term reader whose spans map back into the line.
#include "phase0/syntax/term_scanner.h"
#include "support/utf8.h"

namespace tavrine::phase0::reader {
namespace {

// These four are ASCII, and no byte of a multi-byte UTF-8 character equals one, so a run of plain
// bytes never splits a character.
bool isPlainStringByte(char c) { return c != '"' && c != '\\' && c != '{' && c != '}'; }

// The index of the brace that closes the interpolation opened before `from`.
std::optional<size_t> interpolationEnd(std::string_view text, size_t from) {
  // Braces are counted without regard to quotes, so one inside a nested string counts too unless a
  // backslash precedes it. After the opening brace of `{f {x}}` the depth goes 2, 1, 0, and the
  // last brace is the match.
  int depth = 1;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

// Starts with pos_ on the opening quote and leaves it after the closing one, or at the end of the
// text if there is none. `"a{x}b"` becomes three parts: the text "a", the form for x and the text
// "b".
void TermScanner::stringTerm(Term& t) {
  const size_t quote = pos_++;
  std::string buffer;
  CompactList<StringPart> parts;
  size_t runStart = pos_;
  bool interpolated = false;
  auto endRun = [&](size_t at) {
    // No part is made for an empty run, so neighbouring interpolations have nothing between them.
    if (!buffer.empty()) {
      StringPart& part = parts.emplace_back();
      part.text = std::move(buffer);
      part.span = span(runStart, at);
      buffer.clear();
    }
    runStart = at;
  };
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (isPlainStringByte(c)) {
      size_t end = pos_ + 1;
      while (end < text_.size() && isPlainStringByte(text_[end])) ++end;
      buffer.append(text_.substr(pos_, end - pos_));
      pos_ = end;
      continue;
    }
    if (c == '"') {
      endRun(pos_);
      ++pos_;
      t.kind = TermKind::String;
      t.span = span(quote, pos_);
      // Without an interpolation endRun has run only once, so there is at most one part, and its
      // text goes straight into the term.
      if (interpolated) t.details().stringParts = std::move(parts);
      else if (!parts.empty()) t.text = std::move(parts.front().text);
      return;
    }
    if (c == '\\') {
      // A backslash that ends the text has nothing to escape, so the string is handled as unclosed
      // below.
      if (pos_ + 1 >= text_.size()) break;
      char e = text_[pos_ + 1];
      size_t len = 1;
      switch (e) {
        case '"': case '\\': case '{': case '}': buffer += e; break;
        case 'n': buffer += '\n'; break;
        case 'r': buffer += '\r'; break;
        case 't': buffer += '\t'; break;
        default:
          // The span is the backslash and the byte after it; the whole
          // escaped character is kept and stepped over.
          len = runeLength(pos_ + 1);
          problem(diag::kMalformedSyntax, "unsupported string escape", pos_, pos_ + 2);
          buffer.append(text_.substr(pos_ + 1, len));
          break;
      }
      pos_ += 1 + len;
      continue;
    }
    // Doubled braces are tested before single ones; otherwise the first of "{{" would open an
    // interpolation.
    if (c == '{' && at(pos_ + 1) == '{') {
      buffer += '{';
      pos_ += 2;
      continue;
    }
    if (c == '}' && at(pos_ + 1) == '}') {
      buffer += '}';
      pos_ += 2;
      continue;
    }
    if (c == '{') {
      const size_t brace = pos_;
      endRun(brace);
      std::optional<size_t> close = interpolationEnd(text_, brace + 1);
      if (!close) {
        problem(diag::kUnclosed, "unclosed interpolation", brace, text_.size());
        // Nothing after the brace is read, and leaving the loop reports the string as unclosed
        // too.
        pos_ = text_.size();
        break;
      }
      interpolation(brace, *close, parts);
      interpolated = true;
      pos_ = *close + 1;
      runStart = pos_;
      continue;
    }
    problem(diag::kMalformedSyntax, "unescaped } in string", pos_, pos_ + 1);
    buffer += '}';
    ++pos_;
  }
  // Reached only without a closing quote. What was read is kept, here as parts even when it is
  // plain text.
  pos_ = text_.size();
  problemFix(diag::kUnclosed, "unclosed string", quote, pos_, "Insert closing quote", "\"");
  endRun(pos_);
  t.kind = TermKind::String;
  t.span = span(quote, pos_);
  if (!parts.empty()) t.details().stringParts = std::move(parts);
}

void TermScanner::interpolation(size_t brace, size_t close, CompactList<StringPart>& parts) {
  const size_t start = brace + 1;
  const Span inside = span(start, close);
  // The part is added before the depth check, so even an interpolation nested too deeply leaves a
  // form with a span, though without terms.
  StringPart& part = parts.emplace_back();
  part.span = inside;
  part.expr = makeForm();
  part.expr->span = inside;
  if (depth_ + 1 >= kMaxTermNesting || interpolationDepth_ + 1 >= kMaxInterpolationNesting) {
    problem(diag::kMalformedSyntax, "terms are nested too deeply", brace, brace + 1);
    return;
  }
  // Decode the inside; each decoded byte maps to the line index of its
  // source character (or escape pair), its last byte to the index after it.
  std::string decoded;
  std::vector<uint32_t> map;
  decoded.reserve(close - start);
  map.reserve(close - start + 1);
  // The map holds one entry more than the decoded text has bytes, so the end of the last byte can
  // be looked up too. If `\"a\"` starts at line index 5, it decodes to three bytes with the map 5,
  // 7, 8, 10.
  map.push_back(static_cast<uint32_t>(lineIndex(start)));
  for (size_t i = start; i < close;) {
    size_t end;
    if (text_[i] == '\\' && i + 1 < close) {
      char e = text_[i + 1];
      end = i + 2;
      switch (e) {
        case '"': case '\\': case '{': case '}': decoded += e; break;
        case 'n': decoded += '\n'; break;
        case 'r': decoded += '\r'; break;
        case 't': decoded += '\t'; break;
        default:
          // The backslash stays in the decoded text, unlike in stringTerm, so the nested scanner
          // meets the escape itself.
          end = i + 1 + runeLength(i + 1);
          decoded.append(text_.substr(i, end - i));
          break;
      }
    } else {
      end = i + runeLength(i);
      decoded.append(text_.substr(i, end - i));
    }
    // The map was one longer than the text before this step, so the difference is the number of
    // bytes just added. A two-byte character at 5 adds 5 and 7.
    size_t decodedBytes = decoded.size() + 1 - map.size();
    const uint32_t first = static_cast<uint32_t>(lineIndex(i));
    for (size_t k = 1; k < decodedBytes; ++k) map.push_back(first);
    map.push_back(static_cast<uint32_t>(lineIndex(end)));
    i = end;
  }
  TermScanner nested(*this, decoded, &map);
  nested.sequence(0, part.expr->terms);
  if (part.expr->terms.empty())
    problem(diag::kMalformedSyntax, "interpolation requires an expression", start, close);
}

}  // namespace tavrine::phase0::reader
