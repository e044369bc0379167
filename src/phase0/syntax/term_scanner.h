// The term reader of one logical line, or of the decoded inside of one
// string interpolation. An interpolation's reader maps each byte boundary of
// its decoded text to a byte index of the line, so its spans are positions
// in the source line; columns come from the line reader's one table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/reader_state.h"

namespace tavrine::phase0::reader {

class TermScanner {
 public:
  // The reader of a whole line.
  TermScanner(Parser& p, const SourceLine& line)
      : p_(p), line_(line), text_(line.content), root_(this) {}
  // The reader of an interpolation inside `parent`'s text.
  TermScanner(TermScanner& parent, std::string_view decoded, const std::vector<uint32_t>* lineIndexes)
      : p_(parent.p_), line_(parent.line_), text_(decoded), map_(lineIndexes), root_(parent.root_),
        depth_(parent.depth_ + 1), interpolationDepth_(parent.interpolationDepth_ + 1) {}

  // Terms up to `closer` (')' or ']'), or to the end when closer is 0.
  void sequence(char closer, CompactList<Term>& out);
  template <typename List>
  void sequenceInto(char closer, List& out);

 private:
  // Each fills `t` in place; the bool ones read nothing and return false
  // when no term of theirs begins at pos_.
  bool term(Term& t);
  void bracketTerm(char open, Term& t);
  bool keywordTerm(Term& t);
  void returnAnnotation(Term& t);
  void numberTerm(Term& t);
  bool pathTerm(Term& t);
  void stringTerm(Term& t);
  void interpolation(size_t brace, size_t close, CompactList<StringPart>& parts);

  // Fills pathParts_ with slices of the text; `end` is where the last part
  // ends, so the path as written is the slice up to it.
  bool path(size_t& end);
  void scanWord();
  void typeParameterList(Term& t);
  // A type reference's name: the path's parts, or one text when it carries
  // an argument list.
  bool typeReference(CompactList<std::string>& out);
  // Appends the type reference at pos_ to `out`; false when none starts here.
  bool typeText(int depth, std::string& out);
  // The argument list opening at pos_ after `head` (already appended at
  // headAt of `out`); a bad argument leaves the head alone.
  void typeArguments(std::string_view head, size_t headAt, int depth, std::string& out);
  bool startsNumber() const;

  char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  bool boundaryAt(size_t i) const {
    return i >= text_.size() || isBlank(text_[i]) || text_[i] == ')' || text_[i] == ']';
  }
  void skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  }
  size_t runeLength(size_t i) const;
  // Steps over a bracketed stretch that is nested too deeply to read.
  void skipBalanced(std::string_view openers, std::string_view closers);

  // The line index of byte boundary i of this reader's text.
  size_t lineIndex(size_t i) const { return map_ ? (*map_)[i] : i; }
  // Once a line is known to be ASCII (most are), a point is its byte
  // offset: read inline, as every term asks for two.
  Position linePoint(size_t lineIndex) {
    if (asciiState_ == 1) {
      const auto at = static_cast<int64_t>(lineIndex);
      return Position::saturated(line_.offset + at, line_.number, line_.column + at);
    }
    return measuredLinePoint(lineIndex);
  }
  Position measuredLinePoint(size_t lineIndex);
  Position point(size_t i) { return root_->linePoint(lineIndex(i)); }
  Span span(size_t i, size_t j) { return Span{point(i), point(j)}; }
  void problem(std::string_view code, std::string_view message, size_t i, size_t j) {
    p_.report(code, message, span(i, j));
  }
  // A fix with new text inserts at j; one without removes the span.
  void problemFix(std::string_view code, std::string_view message, size_t i, size_t j,
                  std::string_view title, std::string newText) {
    Span s = span(i, j);
    Span fixSpan = newText.empty() ? s : Span{s.end, s.end};
    p_.reportFix(code, message, s, title, fixSpan, std::move(newText));
  }

  Parser& p_;
  const SourceLine& line_;
  std::string_view text_;
  const std::vector<uint32_t>* map_ = nullptr;
  TermScanner* root_;
  int depth_ = 0;
  int interpolationDepth_ = 0;
  size_t pos_ = 0;
  int asciiState_ = -1;            // -1 unknown, 1 all ASCII, 0 not
  std::vector<uint32_t> columns_;  // code points before each byte index
  std::vector<std::string_view>& pathParts_ = p_.pathParts;
};

// Declaration names written with a bracket list of type parameters take
// them as their TypeParameters (with spans), and lose the vector.
void normalizeGenericDeclaration(CompactList<Term>& terms);

}  // namespace tavrine::phase0::reader
