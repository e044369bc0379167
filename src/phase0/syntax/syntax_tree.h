// The one representation of parsed source text, and the toolchain's one
// problem record. Trees own their nodes outright (no sharing), so a caller
// that rewrites a shared tree first takes a copy with CloneParseResult.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/compact_list.h"
#include "support/error.h"

namespace tavrine::phase0 {

// A source point. Columns count code points; an invalid byte and a
// byte-order mark count as one column each. Thirty-two bits each keep a
// tree of many spans small; in a source of 2 GiB or more, points past that
// saturate (compiled code keeps 32-bit lines and columns too).
struct Position {
  int32_t offset = 0;
  int32_t line = 0;
  int32_t column = 0;
  bool operator==(const Position&) const = default;

  static Position saturated(int64_t offset, int64_t line, int64_t column) {
    return Position{clamp(offset), clamp(line), clamp(column)};
  }
  static int32_t clamp(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }
};

// A source range with an exclusive end. The zero span means "no span":
// test start.line > 0.
struct Span {
  Position start;
  Position end;
  bool operator==(const Span&) const = default;
  bool present() const { return start.line > 0; }
};

enum class TermKind : uint8_t {
  Path, Keyword, Integer, Float, String, Group, Vector, Nil, Bool, Annotation, ReturnAnnotation,
};

// The serialised name ("path", "return-annotation", ...).
std::string_view termKindName(TermKind kind);

// A hygiene scope or binding id, issued by the macro expander; 0 is unbound.
using ScopeID = uint64_t;

struct Form;
struct StringPart;

// A form owned by a term, made by makeForm: from the current node arena
// while a parse has one open, else from the heap.
struct FormDeleter {
  void operator()(Form* form) const;
};
using FormBox = std::unique_ptr<Form, FormDeleter>;
FormBox makeForm();
FormBox makeForm(Form&& form);

// The parts of a path, read-only: a view of a term's part list or of its
// text alone.
class PathParts {
 public:
  PathParts(const std::string* first, size_t count) : first_(first), count_(count) {}
  const std::string* begin() const { return first_; }
  const std::string* end() const { return first_ + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::string& operator[](size_t i) const { return first_[i]; }
  const std::string& front() const { return first_[0]; }
  const std::string& back() const { return first_[count_ - 1]; }
  friend bool operator==(PathParts a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(PathParts a, PathParts b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

 private:
  const std::string* first_;
  size_t count_;
};

// What few terms carry: kept out of line, so every other term stays small.
struct TermDetails {
  ScopeID binding = 0;
  // A path's parts when it has more than one, or one other than its text;
  // most paths are a single name and keep none (see Term::parts()).
  CompactList<std::string> partList;
  CompactList<std::string> typeParameters;
  CompactList<Span> typeParameterSpans;
  CompactList<StringPart> stringParts;
  CompactList<std::string> typeName;

  TermDetails();
  ~TermDetails();
};

// Made by Term::details(), from the current node arena like a boxed form.
struct TermDetailsDeleter {
  void operator()(TermDetails* details) const;
};
using TermDetailsBox = std::unique_ptr<TermDetails, TermDetailsDeleter>;

struct Term {
  TermKind kind = TermKind::Path;
  bool multiline = false;
  Span span;  // beside the two flags, in the room their alignment leaves
  std::string text;
  // Lists are one pointer wide while empty, which most of them are.
  CompactList<Term> items;
  FormBox expr;

  Term();
  Term(Term&&) noexcept;
  Term& operator=(Term&&) noexcept;
  ~Term();  // iterative: a deeply nested term never recurses

  // A path's parts: its part list, or when that is empty its text alone.
  // Other kinds of term have the parts of their list (normally none).
  PathParts parts() const {
    const CompactList<std::string>& list = partList();
    if (list.empty() && kind == TermKind::Path && !text.empty()) return PathParts(&text, 1);
    return PathParts(list.data(), list.size());
  }
  // The part list alone (see TermDetails::partList): kept with the details,
  // as few terms have one and every term is smaller without it.
  const CompactList<std::string>& partList() const { return shownDetails().partList; }
  // Drops the part list, leaving the path its text alone.
  void clearPartList() {
    if (details_) details_->partList.reset();
  }

  // The rarer fields, read; empty when the term has no details.
  ScopeID binding() const { return details_ ? details_->binding : 0; }
  const CompactList<std::string>& typeParameters() const { return shownDetails().typeParameters; }
  const CompactList<Span>& typeParameterSpans() const { return shownDetails().typeParameterSpans; }
  const CompactList<StringPart>& stringParts() const { return shownDetails().stringParts; }
  const CompactList<std::string>& typeName() const { return shownDetails().typeName; }
  bool hasDetails() const { return details_ != nullptr; }
  // The rarer fields, to change: made empty on first use.
  TermDetails& details();

  // The hygienic binding name when bound, else the text.
  std::string BindingName() const;
  // The name under which the first part is resolved.
  std::string BindingRootName() const;

 private:
  // The details, or an empty set when the term has none.
  const TermDetails& shownDetails() const;

  TermDetailsBox details_;
};

// One part of an interpolated string: literal text, or an interpolated form.
struct StringPart {
  std::string text;
  FormBox expr;
  Span span;

  StringPart();
  StringPart(StringPart&&) noexcept;
  StringPart& operator=(StringPart&&) noexcept;
  ~StringPart();
};

// What few forms carry: kept out of line, so every other form stays small.
struct FormAside {
  Span elseSpan;
  // While the form is held (Form::hold): how many terms it keeps and holds,
  // how many children it holds, and its image, which follows in the same
  // block: the held terms, then from `childrenAt` the children.
  uint32_t keptTerms = 0;
  uint32_t heldTerms = 0;
  uint32_t heldChildren = 0;
  uint32_t childrenAt = 0;
  uint32_t heldBytes = 0;
  // While the held terms are shown, `terms` is a list of them all and the
  // kept terms' own list waits here.
  bool termsShown = false;
  CompactList<Term> keptWhileShown;
  std::string_view heldImage() const { return {reinterpret_cast<const char*>(this + 1), heldBytes}; }
};

// Made like a term's details, from the current node arena or the heap.
struct FormAsideDeleter {
  void operator()(FormAside* aside) const;
};
using FormAsideBox = std::unique_ptr<FormAside, FormAsideDeleter>;

struct Form {
  CompactList<Term> terms;
  CompactList<Form> children;
  Span span;
  bool malformed = false;
  // Never serialised: how a folded conditional chain was written, so the
  // formatter can write "elif" and "else" back.
  bool writtenAsElif = false;

  Form();
  Form(Form&&) noexcept;
  Form& operator=(Form&&) noexcept;
  ~Form();  // iterative: deep blocks and long chains never recurse

  // The first term's text when it is a path, else empty.
  std::string_view Head() const;

  // Where a folded chain's "else" was written (never serialised either);
  // the zero span for other forms. Kept out of line, as few forms have one.
  Span elseSpan() const { return aside_ ? aside_->elseSpan : Span{}; }
  void setElseSpan(Span at) { aside().elseSpan = at; }

  // Held forms: how the compiler keeps a large program's function
  // definitions between its passes, as a compact image of a few bytes a
  // term instead of a tree of some hundred. A held form keeps its first
  // terms (a definition's head and name) and holds the rest and its
  // children, which a pass shows while it reads them.
  //
  // hold writes the image of the terms from `keptTerms` on and of the
  // children and frees them; the kept terms are copied to a block of the
  // current arena (or the heap). False, and the form stays as it was, when
  // the image cannot be written (the form nests deeper than an image holds).
  // While the held terms are shown, `terms` is another list, with copies of
  // the kept terms: a term's address holds only until the form is shown or
  // hidden, and what a pass changes in a shown form goes when it is hidden.
  // A copy (syntax_clone.h) is of what is there, never of what is held.
  bool hold(size_t keptTerms);
  bool held() const { return aside_ && aside_->heldBytes > 0; }
  // Whether it holds children: a held definition has a body even while
  // its `children` are hidden.
  bool holdsChildren() const { return held() && aside_->heldChildren > 0; }
  // Read the held terms back after the kept ones, or the held children
  // into `children`; nothing when not held or shown already.
  void showHeldTerms();
  void showHeldChildren();
  bool heldTermsShown() const { return !held() || aside_->termsShown || aside_->heldTerms == 0; }
  bool heldChildrenShown() const { return !holdsChildren() || !children.empty(); }
  // Free what was shown, the image staying: for a pass that only read it
  // (one that changed it holds the form again instead).
  void hideHeldTerms();
  void hideHeldChildren();
  // Shows everything for good and drops the image: an ordinary form again.
  void releaseHeld();

 private:
  FormAside& aside();

  FormAsideBox aside_;
};

// A parsed source text (the syntax-level module, not a compiled one).
struct Module {
  std::vector<Form> forms;
  Span span;
};

struct DiagnosticFix {
  std::string title;
  Span span;
  std::string newText;
};

struct SyntaxSource {
  std::string module;
  Span span;
};

struct MacroDiagnosticFrame {
  std::string macro;
  SyntaxSource definition;
  SyntaxSource invocation;
};

struct Diagnostic {
  std::string code;
  std::string path;
  std::string message;
  Span primary;
  std::vector<Span> secondary;
  std::vector<DiagnosticFix> fixes;
  std::vector<MacroDiagnosticFrame> macroStack;  // innermost first

  // "CODE at LINE:COLUMN: MESSAGE"
  std::string Error() const;
  tavrine::Error toError() const { return tavrine::Error(Error()); }
};

struct ParseResult {
  std::optional<Module> module;
  std::vector<Diagnostic> diagnostics;
};

// A NUL byte, "binding:" and the id: never equal to a name written in source.
std::string hygienicBindingName(ScopeID id);
// Parts under which a path is resolved: the first part replaced by the
// hygienic name when the term is bound.
std::vector<std::string> bindingParts(const Term& term);

}  // namespace tavrine::phase0
