// The term reader: paths, keywords, numbers, groups, vectors, annotations
// and type references of one line. Strings are in reader_strings.cpp.
#include "phase0/syntax/reader_state.h"
#include "phase0/syntax/term_scanner.h"
#include "support/utf8.h"

namespace tavrine::phase0::reader {
namespace {

constexpr std::string_view kTooDeep = "terms are nested too deeply";


}  // namespace

// Passes 0 as the closer, so the sequence runs to the end of the line's text. The generic
// declaration is folded only afterwards, because that step looks at the complete list of top-level
// terms.
void readLineTerms(Parser& p, const SourceLine& line, CompactList<Term>& out) {
  TermScanner scanner(p, line);
  scanner.sequence(0, out);
  normalizeGenericDeclaration(out);
}

// The first call finds out whether the line is pure ASCII and keeps the answer in asciiState_
// (negative while unknown, then 1 or 0). In an ASCII line the byte index is also the column step.
// Otherwise columns_ maps each byte to the index of its character: for "aéb", whose é takes two
// bytes, it holds 0, 1, 1, 2, 3. The extra last entry serves an i equal to the text's size, the
// end of a span.
Position TermScanner::measuredLinePoint(size_t i) {
  int64_t column = line_.column;
  if (asciiState_ < 0) {
    asciiState_ = 1;
    for (char c : text_)
      if (static_cast<unsigned char>(c) >= 0x80) {
        asciiState_ = 0;
        break;
      }
    if (!asciiState_) {
      columns_.assign(text_.size() + 1, 0);
      uint32_t index = 0;
      for (size_t k = 0; k < text_.size(); ++index) {
        size_t len = runeLength(k);
        for (size_t b = 0; b < len; ++b) columns_[k + b] = index;
        k += len;
      }
      columns_[text_.size()] = index;
    }
  }
  column += asciiState_ ? static_cast<int64_t>(i) : static_cast<int64_t>(columns_[i]);
  return Position::saturated(line_.offset + static_cast<int64_t>(i), line_.number, column);
}

// Needs i inside the text. Error recovery moves by this length, so that pos_ steps over a
// character of several bytes as a whole.
size_t TermScanner::runeLength(size_t i) const {
  if (static_cast<unsigned char>(text_[i]) < 0x80) return 1;
  return utf8::decode(text_, i).length;
}

// Expects pos_ on the opening bracket: that one raises the level to 1, and the closer that brings
// it back to 0 ends the skip with pos_ just behind it. The kinds of bracket are not told apart, so
// "(a]" counts as balanced. Brackets inside a string do not count, and a backslash there takes the
// next byte with it, so an escaped quote does not end the string. Without a matching closer the
// skip stops at the end of the text.
void TermScanner::skipBalanced(std::string_view openers, std::string_view closers) {
  int level = 0;
  bool inString = false;
  while (pos_ < text_.size()) {
    char c = text_[pos_++];
    if (inString) {
      if (c == '\\' && pos_ < text_.size()) ++pos_;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (openers.find(c) != std::string_view::npos) {
      ++level;
    } else if (closers.find(c) != std::string_view::npos) {
      if (--level <= 0) return;
    }
  }
}

namespace {

template <typename List>
void takeTerms(std::vector<Term>& scratch, List& out) {
  // An empty sequence leaves the target list alone, without a reservation. Otherwise the list is
  // reserved once at the final count, and the scratch vector keeps its capacity for the next
  // sequence at this depth.
  if (scratch.empty()) return;
  out.reserve(scratch.size());
  for (Term& t : scratch) out.push_back(std::move(t));
  scratch.clear();
}

}  // namespace

void TermScanner::sequence(char closer, CompactList<Term>& out) { sequenceInto(closer, out); }

// Reads terms until the closer or the end of the text; a closer of 0 means that only the end of
// the text stops it. Bad input never ends the loop early: each branch reports it, moves pos_ past
// it and goes on, so one line can give several diagnostics and still keep its good terms.
template <typename List>
void TermScanner::sequenceInto(char closer, List& out) {
  // One scratch vector for each depth. bracketTerm raises depth_ before it comes back here, so an
  // inner sequence grows another vector and the reference t below stays valid while term fills it.
  std::vector<Term>& terms = p_.termScratch[static_cast<size_t>(depth_)];
  for (;;) {
    skipBlanks();
    if (pos_ >= text_.size()) {
      if (closer)
        problemFix(diag::kUnclosed, "unclosed delimiter", pos_, pos_, "Insert closing delimiter",
                   std::string(1, closer));
      return takeTerms(terms, out);
    }
    char c = text_[pos_];
    if (closer && c == closer) {
      ++pos_;
      return takeTerms(terms, out);
    }
    // The sequence's own closer was handled above, so a closer seen here matches nothing. In "(a ]
    // b)" the ] is reported and dropped, and the group goes on to its ).
    if (c == ')' || c == ']') {
      problemFix(diag::kMalformedSyntax, "unexpected closing delimiter", pos_, pos_ + 1,
                 "Remove unexpected closing delimiter", "");
      ++pos_;
      continue;
    }
    Term& t = terms.emplace_back();
    // term fails only before it moves pos_, so pos_ still stands on the offending character. The
    // half-made entry must be removed before going on, or it would end up in the result.
    if (!term(t)) {
      terms.pop_back();
      size_t len = runeLength(pos_);
      problem(diag::kMalformedSyntax, "unexpected token", pos_, pos_ + len);
      pos_ += len;
      continue;
    }
    // The term just read is kept; what touches it, up to the next boundary, is reported once and
    // dropped.
    if (!boundaryAt(pos_)) {
      size_t start = pos_;
      while (!boundaryAt(pos_)) pos_ += runeLength(pos_);
      problem(diag::kMalformedSyntax, "terms must be separated by whitespace", start, pos_);
    }
  }
}

// Chooses the reader by the first character, so pos_ must be inside the text. A false result
// leaves pos_ where it was, which the recovery in sequenceInto relies on.
bool TermScanner::term(Term& t) {
  char c = text_[pos_];
  switch (c) {
    case '"':
      stringTerm(t);
      return true;
    case '(':
    case '[':
      bracketTerm(c, t);
      return true;
    case ':':
      return keywordTerm(t);
    default:
      break;
  }
  if (c == '-' && at(pos_ + 1) == '>') {
    returnAnnotation(t);
    return true;
  }
  // Must come before the test for a dot: .5 is a number, while the branch below accepts a leading
  // dot only as the start of "...".
  if (startsNumber()) {
    numberTerm(t);
    return true;
  }
  if (c == '.') {
    if (at(pos_ + 1) != '.' || at(pos_ + 2) != '.' || !boundaryAt(pos_ + 3)) return false;
    t.kind = TermKind::Path;
    t.text = "...";
    t.span = span(pos_, pos_ + 3);
    pos_ += 3;
    return true;
  }
  return pathTerm(t);
}

// A bracket beyond the nesting limit is reported at its opener and skipped whole; it still gives a
// Group or Vector, empty but with the full span. The limit also keeps depth_, the index into
// termScratch, below kMaxTermNesting.
void TermScanner::bracketTerm(char open, Term& t) {
  const size_t start = pos_;
  const char close = open == '(' ? ')' : ']';
  const bool tooDeep = depth_ + 1 >= kMaxTermNesting;
  if (tooDeep) problem(diag::kMalformedSyntax, kTooDeep, start, start + 1);
  // Both ways start with pos_ still on the opening bracket: skipBalanced has to count it itself,
  // while the normal way steps over it first.
  auto read = [&](auto& inner) {
    if (tooDeep) {
      skipBalanced("([", ")]");
      return;
    }
    ++pos_;
    ++depth_;
    sequenceInto(close, inner);
    --depth_;
  };
  if (open == '(') {
    t.kind = TermKind::Group;
    t.expr = makeForm();
    read(t.expr->terms);
    t.span = span(start, pos_);
    t.expr->span = t.span;
  } else {
    t.kind = TermKind::Vector;
    read(t.items);
    t.span = span(start, pos_);
  }
}

// The text leaves out the colon but the span includes it: ":name" gives the text "name" and a span
// of five bytes.
bool TermScanner::keywordTerm(Term& t) {
  if (!isWordStart(at(pos_ + 1))) return false;
  const size_t start = pos_++;
  const size_t wordStart = pos_;
  scanWord();
  t.kind = TermKind::Keyword;
  t.text = std::string(text_.substr(wordStart, pos_ - wordStart));
  t.span = span(start, pos_);
  return true;
}

// Blanks after the arrow are optional. Without a type the problem is reported, and the term stays
// a ReturnAnnotation whose typeName has had nothing added.
void TermScanner::returnAnnotation(Term& t) {
  const size_t start = pos_;
  pos_ += 2;
  skipBlanks();
  t.kind = TermKind::ReturnAnnotation;
  if (!typeReference(t.details().typeName)) problem(diag::kMalformedSyntax, "expected a return type after ->", start, pos_);
  t.span = span(start, pos_);
}

// Accepts the starts of 7, .5, -7 and -.5. A minus sign without a digit or a dot and digit after
// it is left to the path reader.
bool TermScanner::startsNumber() const {
  char c = at(pos_);
  if (isDigit(c)) return true;
  if (c == '.') return isDigit(at(pos_ + 1));
  if (c == '-') return isDigit(at(pos_ + 1)) || (at(pos_ + 1) == '.' && isDigit(at(pos_ + 2)));
  return false;
}

// Relies on startsNumber having accepted the text. Only the spelling is stored and no value is
// computed, so no range is checked here. 12 is an Integer; 1., .5 and 2e3 are Floats.
void TermScanner::numberTerm(Term& t) {
  const size_t start = pos_;
  t.kind = TermKind::Integer;
  if (at(pos_) == '-') ++pos_;
  while (isDigit(at(pos_))) ++pos_;
  if (at(pos_) == '.') {
    ++pos_;
    while (isDigit(at(pos_))) ++pos_;
    t.kind = TermKind::Float;
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    const size_t exponent = pos_++;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    const size_t digits = pos_;
    while (isDigit(at(pos_))) ++pos_;
    // For "1e+" the problem covers "e+", and the term is still a Float with the text as written.
    if (pos_ == digits) problem(diag::kMalformedSyntax, "expected exponent digits", exponent, pos_);
    t.kind = TermKind::Float;
  }
  t.text = std::string(text_.substr(start, pos_ - start));
  t.span = span(start, pos_);
}

void TermScanner::scanWord() {
  if (!isWordStart(at(pos_))) return;
  ++pos_;
  while (isWordChar(at(pos_))) ++pos_;
}

// Reads a run of operator characters or a word, then any further words after dots. end marks the
// end of the last complete part, while pos_ may be further on: "a." reports the dot and leaves end
// at 1 and pos_ at 2. The parts are views into text_ and last only until the next call, which
// clears pathParts_.
bool TermScanner::path(size_t& end) {
  pathParts_.clear();
  const size_t start = pos_;
  char c = at(pos_);
  if (isOperatorChar(c)) {
    while (isOperatorChar(at(pos_))) ++pos_;
  } else if (isWordStart(c)) {
    scanWord();
  } else {
    return false;
  }
  pathParts_.push_back(text_.substr(start, pos_ - start));
  end = pos_;
  while (at(pos_) == '.') {
    const size_t dot = pos_++;
    if (!isWordStart(at(pos_))) {
      problem(diag::kMalformedSyntax, "expected a name after .", dot, dot + 1);
      break;
    }
    const size_t partStart = pos_;
    scanWord();
    pathParts_.push_back(text_.substr(partStart, pos_ - partStart));
    end = pos_;
  }
  return true;
}

bool TermScanner::pathTerm(Term& t) {
  const size_t start = pos_;
  size_t end = 0;
  if (!path(end)) return false;
  // Parts are joined by single dots, so the joined path is the slice itself.
  const std::string_view written = text_.substr(start, end - start);
  // Taken now because the type parameter list and the type reference below call path again and
  // overwrite pathParts_.
  const size_t count = pathParts_.size();
  if (count == 1 && at(pos_) == '<') typeParameterList(t);
  if (count == 1 && at(pos_) == ':') {
    ++pos_;
    skipBlanks();
    t.kind = TermKind::Annotation;
    // Type parameters between the name and the colon, as in "x<T>: U", are not kept on an
    // annotation.
    t.details().typeParameters.clear();
    if (!typeReference(t.details().typeName)) problem(diag::kMalformedSyntax, "expected a type after annotation colon", start, pos_);
    t.text = written;
    t.span = span(start, pos_);
    return true;
  }
  t.span = span(start, pos_);
  t.text = written;
  if (written == "nil") {
    t.kind = TermKind::Nil;
  } else if (written == "true" || written == "false") {
    t.kind = TermKind::Bool;
  } else {
    t.kind = TermKind::Path;
    // With more than one part neither branch above ran, so pathParts_ still holds this path. A
    // single name is stored in text alone.
    if (count > 1) {
      CompactList<std::string>& parts = t.details().partList;
      parts.reserve(count);
      for (std::string_view part : pathParts_) parts.emplace_back(part);
    }
    return true;
  }
  // Parameters read after nil, true or false are discarded. Asking hasDetails first means that a
  // plain literal does not call details().
  if (t.hasDetails()) t.details().typeParameters.clear();
  return true;
}

// Starts on the <. A dotted name is refused, since each parameter must be a single part. After a
// problem the list ends at once, and the names read before it stay on the term.
void TermScanner::typeParameterList(Term& t) {
  const size_t open = pos_++;
  for (;;) {
    skipBlanks();
    const size_t start = pos_;
    size_t end = 0;
    if (!path(end) || pathParts_.size() != 1) {
      problem(diag::kMalformedSyntax, "generic parameters must be simple type names", open, pos_);
      return;
    }
    t.details().typeParameters.emplace_back(text_.substr(start, end - start));
    skipBlanks();
    if (pos_ >= text_.size()) {
      problemFix(diag::kUnclosed, "unclosed generic parameter list", open, pos_, "Insert >", ">");
      return;
    }
    char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      continue;
    }
    if (c == '>') {
      ++pos_;
      return;
    }
    size_t len = runeLength(pos_);
    problem(diag::kMalformedSyntax, "expected , or > after generic parameter", pos_, pos_ + len);
    pos_ += len;
    return;
  }
}

// Fills out in one of two shapes. A plain path gives one entry for each part, so "a.b" becomes "a"
// and "b". A type with arguments becomes a single entry in normal form, so "List[Int]" becomes
// "List<Int>".
bool TermScanner::typeReference(CompactList<std::string>& out) {
  const size_t start = pos_;
  size_t end = 0;
  if (!path(end)) return false;
  const char open = at(pos_);
  if (open != '<' && open != '[') {
    out.reserve(pathParts_.size());
    for (std::string_view part : pathParts_) out.emplace_back(part);
    return true;
  }
  const std::string_view head = text_.substr(start, end - start);
  std::string text(head);
  typeArguments(head, 0, 0, text);
  out.push_back(std::move(text));
  return true;
}

// Appends to the text the outer type is building. headAt remembers where this type's head begins
// there, so that typeArguments can cut back to it.
bool TermScanner::typeText(int depth, std::string& out) {
  const size_t start = pos_;
  size_t end = 0;
  if (!path(end)) return false;
  const std::string_view head = text_.substr(start, end - start);
  const size_t headAt = out.size();
  out += head;
  const char open = at(pos_);
  if (open == '<' || open == '[') typeArguments(head, headAt, depth, out);
  return true;
}

// Writes angle brackets and bare commas whatever the source used: "Map[K, List<V>]" gives
// "Map<K,List<V>>".
void TermScanner::typeArguments(std::string_view head, size_t headAt, int depth, std::string& out) {
  const char close = at(pos_) == '<' ? '>' : ']';
  // Bracket nesting and type nesting count together towards the one limit. The check precedes the
  // first write to out, so a type nested too deeply keeps just its head.
  if (depth_ + depth + 1 >= kMaxTermNesting) {
    problem(diag::kMalformedSyntax, kTooDeep, pos_, pos_ + 1);
    skipBalanced("<[", ">]");
    return;
  }
  ++pos_;
  out += '<';
  for (bool first = true;; first = false) {
    skipBlanks();
    if (!first) out += ',';
    if (!typeText(depth + 1, out)) {
      problem(diag::kMalformedSyntax, "expected a type argument", pos_, pos_);
      // Drops this type's arguments but not the outer text. If the second argument is missing in
      // "Box<Map<K,", headAt is 4 and the head has 3 characters, so the text is cut to 7:
      // "Box<Map".
      out.resize(headAt + head.size());
      return;
    }
    skipBlanks();
    if (pos_ >= text_.size()) {
      problemFix(diag::kUnclosed, "unclosed type argument list", pos_, pos_, "Insert closing type delimiter",
                 std::string(1, close));
      return;
    }
    char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      continue;
    }
    // A wrong character is reported and consumed, and the list is closed all the same: "List<Int]"
    // still yields "List<Int>".
    if (c != close) {
      size_t len = runeLength(pos_);
      problem(diag::kMalformedSyntax, "expected , or > after type argument", pos_, pos_ + len);
      pos_ += len;
    } else {
      ++pos_;
    }
    out += '>';
    return;
  }
}

// Moves type parameters written as a vector after the name onto the name's own term: "record Pair
// [A B]" becomes record and Pair with the parameters A and B. For def and intrinsic the vector
// counts as generic only if another vector follows it, so "def f [x]" stays as it is. After async
// the name is one place further on.
void normalizeGenericDeclaration(CompactList<Term>& terms) {
  if (terms.size() < 3 || terms[0].kind != TermKind::Path) return;
  auto isPath = [&](size_t i) { return i < terms.size() && terms[i].kind == TermKind::Path; };
  auto isVector = [&](size_t i) { return i < terms.size() && terms[i].kind == TermKind::Vector; };
  const std::string& head = terms[0].text;
  size_t name = 0;
  if ((head == "record" || head == "variant") && terms.size() == 3 && isPath(1) && isVector(2)) {
    name = 1;
  } else if ((head == "def" || head == "intrinsic") && isPath(1) && isVector(2) && isVector(3)) {
    name = 1;
  } else if (head == "async" && terms.size() >= 5 && isPath(1) && terms[1].text == "def" && isPath(2) &&
             isVector(3) && isVector(4)) {
    name = 2;
  } else {
    return;
  }
  Term& vector = terms[name + 1];
  // Every item is checked before anything is moved, so a vector with an annotation, a dotted name
  // or a generic item leaves the terms untouched. An empty vector passes and is removed.
  for (const Term& item : vector.items)
    if (item.kind != TermKind::Path || item.parts().size() != 1 || !item.typeParameters().empty()) return;
  Term& target = terms[name];
  // Names from the vector replace any parameters already read in angle brackets. The two lists are
  // filled in step, so entry i of the spans belongs to entry i of the names.
  target.details().typeParameters.clear();
  target.details().typeParameterSpans.clear();
  target.details().typeParameters.reserve(vector.items.size());
  target.details().typeParameterSpans.reserve(vector.items.size());
  for (Term& item : vector.items) {
    target.details().typeParameters.push_back(std::move(item.text));
    target.details().typeParameterSpans.push_back(item.span);
  }
  // Has to come last, because vector refers to the very term that is erased here.
  terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(name + 1));
}

}  // namespace tavrine::phase0::reader
