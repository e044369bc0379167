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
  // The bytes of the image of the form's children while they are held
  // (Form::holdChildren), which follow in the same block.
  uint32_t heldBytes = 0;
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

  // Held children: how the compiler keeps a large program's function
  // bodies between its passes, as a compact image of a few bytes a term
  // instead of a tree of some hundred (defined beside the image codec in
  // syntax_image.cpp). While held, `children` is empty except when shown.
  //
  // holdChildren writes the image of the children and frees them; false,
  // and they stay, when they nest deeper than an image holds.
  bool holdChildren();
  // An image is held (the children may be shown as well).
  bool holdsChildren() const { return aside_ && aside_->heldBytes > 0; }
  // Reads the held children back into `children` for a pass that needs
  // them; nothing when none are held or they are shown already.
  void showChildren();
  // Frees the shown copy again, the image staying: for a pass that only
  // read them (one that changed them holds them again instead). Nothing
  // when no children are held.
  void hideChildren();
  // Shows the children for good and drops the image: an ordinary form again.
  void releaseHeldChildren();

 private:
  FormAside& aside();
  // A new aside with this image after the else span (the old one goes, so
  // a rewritten body's image is not kept beside the block of the first).
  void replaceAside(std::string_view image);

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
