// The term reader: paths, keywords, numbers, groups, vectors, annotations
// and type references of one line. Strings are in reader_strings.cpp.
#include "phase0/syntax/reader_state.h"
#include "phase0/syntax/term_scanner.h"
#include "support/utf8.h"

namespace tavrine::phase0::reader {
namespace {

constexpr std::string_view kTooDeep = "terms are nested too deeply";

std::string joinParts(const std::vector<std::string>& parts, std::string_view sep) {
  if (parts.size() == 1) return parts.front();
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<Term> readLineTerms(Parser& p, const SourceLine& line) {
  TermScanner scanner(p, line);
  std::vector<Term> terms = scanner.sequence(0);
  normalizeGenericDeclaration(terms);
  return terms;
}

Position TermScanner::linePoint(size_t i) {
  Position pos{line_.offset + static_cast<int64_t>(i), line_.number, line_.column};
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
  pos.column += asciiState_ ? static_cast<int64_t>(i) : static_cast<int64_t>(columns_[i]);
  return pos;
}

size_t TermScanner::runeLength(size_t i) const {
  if (static_cast<unsigned char>(text_[i]) < 0x80) return 1;
  return utf8::decode(text_, i).length;
}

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

std::vector<Term> takeTerms(std::vector<Term>& scratch) {
  std::vector<Term> out;
  if (scratch.empty()) return out;
  out.reserve(scratch.size());
  for (Term& t : scratch) out.push_back(std::move(t));
  scratch.clear();
  return out;
}

}  // namespace

std::vector<Term> TermScanner::sequence(char closer) {
  std::vector<Term>& terms = p_.termScratch[static_cast<size_t>(depth_)];
  for (;;) {
    skipBlanks();
    if (pos_ >= text_.size()) {
      if (closer)
        problemFix(kUnclosed, "unclosed delimiter", pos_, pos_, "Insert closing delimiter",
                   std::string(1, closer));
      return takeTerms(terms);
    }
    char c = text_[pos_];
    if (closer && c == closer) {
      ++pos_;
      return takeTerms(terms);
    }
    if (c == ')' || c == ']') {
      problemFix(kMalformed, "unexpected closing delimiter", pos_, pos_ + 1,
                 "Remove unexpected closing delimiter", "");
      ++pos_;
      continue;
    }
    Term& t = terms.emplace_back();
    if (!term(t)) {
      terms.pop_back();
      size_t len = runeLength(pos_);
      problem(kMalformed, "unexpected token", pos_, pos_ + len);
      pos_ += len;
      continue;
    }
    if (!boundaryAt(pos_)) {
      size_t start = pos_;
      while (!boundaryAt(pos_)) pos_ += runeLength(pos_);
      problem(kMalformed, "terms must be separated by whitespace", start, pos_);
    }
  }
}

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
  if (startsNumber()) {
    numberTerm(t);
    return true;
  }
  if (c == '.') {
    if (at(pos_ + 1) != '.' || at(pos_ + 2) != '.' || !boundaryAt(pos_ + 3)) return false;
    t.kind = TermKind::Path;
    t.text = "...";
    t.parts = {"..."};
    t.span = span(pos_, pos_ + 3);
    pos_ += 3;
    return true;
  }
  return pathTerm(t);
}

void TermScanner::bracketTerm(char open, Term& t) {
  const size_t start = pos_;
  const char close = open == '(' ? ')' : ']';
  std::vector<Term> inner;
  if (depth_ + 1 >= kMaxTermNesting) {
    problem(kMalformed, kTooDeep, start, start + 1);
    skipBalanced("([", ")]");
  } else {
    ++pos_;
    ++depth_;
    inner = sequence(close);
    --depth_;
  }
  t.span = span(start, pos_);
  if (open == '(') {
    t.kind = TermKind::Group;
    t.expr = std::make_unique<Form>();
    t.expr->terms = std::move(inner);
    t.expr->span = t.span;
  } else {
    t.kind = TermKind::Vector;
    t.items = std::move(inner);
  }
}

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

void TermScanner::returnAnnotation(Term& t) {
  const size_t start = pos_;
  pos_ += 2;
  skipBlanks();
  t.kind = TermKind::ReturnAnnotation;
  if (auto type = typeReference(0)) t.typeName = std::move(*type);
  else problem(kMalformed, "expected a return type after ->", start, pos_);
  t.span = span(start, pos_);
}

bool TermScanner::startsNumber() const {
  char c = at(pos_);
  if (isDigit(c)) return true;
  if (c == '.') return isDigit(at(pos_ + 1));
  if (c == '-') return isDigit(at(pos_ + 1)) || (at(pos_ + 1) == '.' && isDigit(at(pos_ + 2)));
  return false;
}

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
    if (pos_ == digits) problem(kMalformed, "expected exponent digits", exponent, pos_);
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

bool TermScanner::path(std::vector<std::string>& parts) {
  const size_t start = pos_;
  char c = at(pos_);
  if (isOperatorChar(c)) {
    while (isOperatorChar(at(pos_))) ++pos_;
  } else if (isWordStart(c)) {
    scanWord();
  } else {
    return false;
  }
  parts.emplace_back(text_.substr(start, pos_ - start));
  while (at(pos_) == '.') {
    const size_t dot = pos_++;
    if (!isWordStart(at(pos_))) {
      problem(kMalformed, "expected a name after .", dot, dot + 1);
      break;
    }
    const size_t partStart = pos_;
    scanWord();
    parts.emplace_back(text_.substr(partStart, pos_ - partStart));
  }
  return true;
}

bool TermScanner::pathTerm(Term& t) {
  const size_t start = pos_;
  std::vector<std::string> parts;
  if (!path(parts)) return false;
  if (parts.size() == 1 && at(pos_) == '<') typeParameterList(t);
  if (parts.size() == 1 && at(pos_) == ':') {
    ++pos_;
    skipBlanks();
    t.kind = TermKind::Annotation;
    t.typeParameters.clear();
    if (auto type = typeReference(0)) t.typeName = std::move(*type);
    else problem(kMalformed, "expected a type after annotation colon", start, pos_);
    t.text = std::move(parts.front());
    t.span = span(start, pos_);
    return true;
  }
  t.span = span(start, pos_);
  t.text = joinParts(parts, ".");
  if (t.text == "nil") {
    t.kind = TermKind::Nil;
  } else if (t.text == "true" || t.text == "false") {
    t.kind = TermKind::Bool;
  } else {
    t.kind = TermKind::Path;
    t.parts = std::move(parts);
    return true;
  }
  t.typeParameters.clear();
  return true;
}

void TermScanner::typeParameterList(Term& t) {
  const size_t open = pos_++;
  for (;;) {
    skipBlanks();
    std::vector<std::string> parts;
    if (!path(parts) || parts.size() != 1) {
      problem(kMalformed, "generic parameters must be simple type names", open, pos_);
      return;
    }
    t.typeParameters.push_back(std::move(parts.front()));
    skipBlanks();
    if (pos_ >= text_.size()) {
      problemFix(kUnclosed, "unclosed generic parameter list", open, pos_, "Insert >", ">");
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
    problem(kMalformed, "expected , or > after generic parameter", pos_, pos_ + len);
    pos_ += len;
    return;
  }
}

std::optional<std::vector<std::string>> TermScanner::typeReference(int depth) {
  std::vector<std::string> parts;
  if (!path(parts)) return std::nullopt;
  char open = at(pos_);
  if (open != '<' && open != '[') return parts;
  const char close = open == '<' ? '>' : ']';
  std::string head = joinParts(parts, ".");
  if (depth_ + depth + 1 >= kMaxTermNesting) {
    problem(kMalformed, kTooDeep, pos_, pos_ + 1);
    skipBalanced("<[", ">]");
    return std::vector<std::string>{std::move(head)};
  }
  ++pos_;
  std::string text = head + "<";
  for (bool first = true;; first = false) {
    skipBlanks();
    auto arg = typeReference(depth + 1);
    if (!arg) {
      problem(kMalformed, "expected a type argument", pos_, pos_);
      return std::vector<std::string>{std::move(head)};
    }
    if (!first) text += ',';
    text += joinParts(*arg, ".");
    skipBlanks();
    if (pos_ >= text_.size()) {
      problemFix(kUnclosed, "unclosed type argument list", pos_, pos_, "Insert closing type delimiter",
                 std::string(1, close));
      return std::vector<std::string>{std::move(text)};
    }
    char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      continue;
    }
    if (c != close) {
      size_t len = runeLength(pos_);
      problem(kMalformed, "expected , or > after type argument", pos_, pos_ + len);
      pos_ += len;
    } else {
      ++pos_;
    }
    text += '>';
    return std::vector<std::string>{std::move(text)};
  }
}

void normalizeGenericDeclaration(std::vector<Term>& terms) {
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
  for (const Term& item : vector.items)
    if (item.kind != TermKind::Path || item.parts.size() != 1 || !item.typeParameters.empty()) return;
  Term& target = terms[name];
  target.typeParameters.clear();
  target.typeParameterSpans.clear();
  for (Term& item : vector.items) {
    target.typeParameters.push_back(std::move(item.text));
    target.typeParameterSpans.push_back(item.span);
  }
  terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(name + 1));
}

}  // namespace tavrine::phase0::reader
