// The reader's per-call state, shared by the line, block and term readers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/node_arena.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/cancel.h"
#include "support/diagnostic_codes.h"

namespace tavrine::phase0::reader {

// Bounds that keep every walk over a parsed tree off the edge of the C++
// stack: deeper nesting is diagnosed instead of read.
inline constexpr int kMaxTermNesting = 256;
inline constexpr int kMaxBlockDepth = 256;
// Each interpolation level keeps a decoded copy and an index map of its
// inside alive, so this one is kept small.
inline constexpr int kMaxInterpolationNesting = 8;

// A list of one per line or so, dropped when the parse ends: a large
// source's lists go to an arena of their own (null: the heap).
template <typename T>
using ScratchList = std::vector<T, ScratchAllocator<T>>;

// One non-blank physical line after comment removal.
struct SourceLine {
  int64_t number = 0;  // physical line, from 1
  int64_t offset = 0;  // byte offset of the content
  int64_t column = 0;  // column of the content
  int64_t indent = 0;  // blanks before the content, a tab counting 1
  std::string_view content;
  std::unique_ptr<Term> term;  // the folded triple-quote string opened here
};

// Physical line starts, so a position costs one search and one short walk.
class LineIndex {
 public:
  explicit LineIndex(ScratchArena* scratch)
      : starts_(ScratchAllocator<size_t>(scratch)), ends_(starts_.get_allocator()) {}
  void reserve(size_t lines) {
    starts_.reserve(lines);
    ends_.reserve(lines);
  }
  void add(size_t start, size_t end) {
    starts_.push_back(start);
    ends_.push_back(end);
  }
  size_t count() const { return starts_.size(); }
  size_t start(size_t number) const { return starts_[number - 1]; }  // from 1
  size_t end(size_t number) const { return ends_[number - 1]; }      // before the break
  Position positionAt(std::string_view text, size_t offset) const;

 private:
  ScratchList<size_t> starts_;
  ScratchList<size_t> ends_;
};

struct Parser {
  Parser(std::string_view text, size_t physicalLines, ScratchArena* scratch)
      : source(text), physicalLines(physicalLines), scratch(scratch), lines(ScratchAllocator<SourceLine>(scratch)),
        index(scratch), termScratch(kMaxTermNesting + 2) {}

  std::string_view source;
  const Cancellation* cancel = nullptr;  // see ParseOptions
  size_t physicalLines;  // line feeds plus one: what the line lists reserve
  ScratchArena* scratch;
  ScratchList<SourceLine> lines;
  std::vector<Diagnostic> diagnostics;
  LineIndex index;
  // One reusable list per nesting depth: terms are gathered there and moved
  // once into a list of exactly their number.
  std::vector<std::vector<Term>> termScratch;
  // The parts of the path last read, as slices of the line.
  std::vector<std::string_view> pathParts;
  // Conditional chains are folded as each block is finished; their
  // diagnostics follow every other one.
  std::vector<Diagnostic> chainDiagnostics;
  // See ParseOptions; the arenas of the definitions to hold while they are
  // read and of the fields and cases of the records and variants beside
  // them, when they have them.
  bool holdDefinitions = false;
  NodeArena* bodies = nullptr;
  NodeArena* declarations = nullptr;

  void report(std::string_view code, std::string_view message, Span primary) {
    Diagnostic& d = diagnostics.emplace_back();
    d.code = code;
    d.message = message;
    d.primary = primary;
  }
  void reportFix(std::string_view code, std::string_view message, Span primary,
                 std::string_view title, Span fixSpan, std::string newText) {
    report(code, message, primary);
    diagnostics.back().fixes.push_back(DiagnosticFix{std::string(title), fixSpan, std::move(newText)});
  }
};

Span lineSpan(const SourceLine& line);

// Text level (reader_lines.cpp).
size_t physicalLineCount(std::string_view text);
// What the scratch arena holds for a text of this many physical lines.
inline size_t scratchBytes(size_t physicalLines) {
  return physicalLines * (sizeof(SourceLine) + 4 * sizeof(size_t)) + (size_t{64} << 10);
}
void checkText(Parser& p);
void scanLines(Parser& p);
void foldMultilineStrings(Parser& p);
// Blocks and forms (reader_blocks.cpp).
std::vector<Form> readBlocks(Parser& p);
// Terms of one logical line (reader_terms.cpp).
void readLineTerms(Parser& p, const SourceLine& line, CompactList<Term>& out);

// Character classes of the term reader.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool isWordChar(char c) {
  return isWordStart(c) || isDigit(c) || c == '-' || c == '!' || c == '?';
}
inline bool isOperatorChar(char c) {
  switch (c) {
    case '+': case '*': case '/': case '%': case '=': case '<': case '>': case '!': case '-': case '?':
      return true;
    default:
      return false;
  }
}

// Length of `text` without its trailing Unicode white space.
size_t trimmedLength(std::string_view text);
size_t runeCount(std::string_view text);
// The index of the first byte at or after `from` that is not ASCII, or the
// size; eight bytes at a time, as source text is mostly ASCII.
size_t asciiRunEnd(std::string_view text, size_t from);

}  // namespace tavrine::phase0::reader
