// The binding walk: for each form of the language, which binder each name
// read in it resolves to, resolved the way hygiene, qualification and the
// editor's scopes resolve them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "phase0/syntax/binding_walk.h"
#include "phase0/syntax/reader.h"

namespace tavrine::phase0 {
namespace {

// Writes each name read as "name@line" of the binder it resolves to, or
// the bare name when no binder in scope has it; a case name as "case:Name".
class Resolver : public BindingSink<const Form> {
 public:
  std::string out;

  void reference(const Term& t) override {
    if (t.kind != TermKind::Path || t.parts().empty()) return;
    add(t.text);
    for (size_t i = names_.size(); i-- > 0;)
      if (names_[i].first == t.parts().front()) {
        out += "@" + std::to_string(names_[i].second);
        return;
      }
  }
  void bind(const Term& t, BinderKind) override {
    if (t.kind == TermKind::Vector) {
      for (const Term& item : t.items) bind(item, BinderKind::Local);
      return;
    }
    names_.emplace_back(t.text, t.span.start.line);
  }
  void caseName(const Term& t) override { add("case:" + t.text); }
  void open(ScopeKind, const Form*) override { marks_.push_back(names_.size()); }
  void close() override {
    names_.resize(marks_.back());
    marks_.pop_back();
  }

 private:
  void add(const std::string& s) { out += (out.empty() ? "" : " ") + s; }

  std::vector<std::pair<std::string, int64_t>> names_;
  std::vector<size_t> marks_;
};

std::string resolved(const char* source) {
  ParseResult parsed = Parse(source);
  EXPECT_TRUE(parsed.module) << source;
  if (!parsed.module) return "";
  Resolver r;
  walkBindingBlock(std::span<const Form>(parsed.module->forms.data(), parsed.module->forms.size()), r);
  return r.out;
}

TEST(BindingWalk, EachFormsNamesAreSeenWhereItsShapeSays) {
  struct Case {
    const char* source;
    const char* resolved;
  } cases[] = {
      // A flat let binds for the rest of its block.
      {"let x 1\nprint x", "print x@1"},
      {"let [a b] pair\nprint a b", "pair print a@1 b@1"},
      // A value written below is read where the let stands; the body sees the name.
      {"let y\n  y\n  print y\ny", "y print y@1 y"},
      // A let with a body binds inside the body only.
      {"let z 1\n  print z\nprint z", "print z@1 print z"},
      {"fn [a b]\n  + a b\na", "+ a@1 b@1 a"},
      {"let x 1\nfn [x]\n  x\nx", "x@2 x@1"},
      {"async fn [p]\n  p\np", "p@1 p"},
      {"def f [x]\n  x\nx", "x@1 x"},
      {"async def g [x]\n  x", "x@1"},
      // The collection is read outside the loop; the key and the body inside.
      {"for item in items :key item.id\n  text item\nitem", "items item.id@1 text item@1 item"},
      {"match v\n  Some n\n    n\n  None\n    n", "v case:Some n@2 case:None n"},
      {"implement Show Point\n  show [p]\n    p", "Show Point p@2"},
      // A let in a group binds for nothing after the group.
      {"print (let q 1)\nq", "print q"},
      // A function's parameters do not reach its result type or beyond it.
      {"fn [x] x\n  x", "x x@1"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(c.source), c.resolved) << c.source;
}

TEST(BindingWalk, DeeplyNestedGroupsAreWalkedWithoutExhaustingTheStack) {
#if defined(__SANITIZE_THREAD__)
  // The walk recurses a frame per level, on stack segments added as it goes;
  // the thread sanitizer records at most 65,536 frames of one stack and
  // ends the process when a stack holds more.
  GTEST_SKIP() << "the thread sanitizer keeps at most 65,536 frames of a stack";
#endif
  Form outer;
  outer.terms.emplace_back();
  Term* at = &outer.terms[0];
  for (int i = 0; i < 200000; ++i) {
    at->kind = TermKind::Group;
    at->expr = makeForm();
    at = &at->expr->terms.emplace_back();
  }
  at->text = "leaf";
  Resolver r;
  walkBindingForm(static_cast<const Form&>(outer), r);
  EXPECT_EQ(r.out, "leaf");
}

}  // namespace
}  // namespace tavrine::phase0
