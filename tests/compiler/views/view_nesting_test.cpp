// Deep view trees fail at a form instead of exhausting the C++ stack, and
// lowering leaves the program's forms as they were, also when it fails.
#include <gtest/gtest.h>

#include <functional>

#include "compiler/program_compiler.h"
#include "phase0/style/style_terms.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/render.h"
#include "support/small_stack.h"
#include "view_fixture.h"

namespace tavrine::compiler::testing {
namespace {

using phase0::Form;
using phase0::Span;
using phase0::Term;
using phase0::style::keywordTerm;
using phase0::style::pathTerm;
using phase0::style::stringTerm;

Span at(int line) {
  Span s;
  s.start.line = line;
  s.start.column = 1;
  s.end = s.start;
  return s;
}

Form line(std::vector<Term> terms, int number) {
  Form f;
  f.terms = std::move(terms);
  f.span = at(number);
  return f;
}

std::vector<Term> words(std::initializer_list<const char*> paths, int number) {
  std::vector<Term> out;
  for (const char* p : paths) out.push_back(pathTerm(p, at(number)));
  return out;
}

// `levels` forms, each the only child of the one before.
Form chain(size_t levels, const std::function<Form(int)>& make) {
  Form root = make(1);
  Form* into = &root;
  for (size_t i = 1; i < levels; ++i) {
    into->children.push_back(make(static_cast<int>(i + 1)));
    into = &into->children.back();
  }
  return root;
}

Form divChain(size_t levels) {
  return chain(levels, [](int n) { return line(words({"div"}, n), n); });
}

Form whenChain(size_t levels) {
  return chain(levels, [](int n) {
    std::vector<Term> t = words({"when"}, n);
    Term yes;
    yes.kind = phase0::TermKind::Bool;
    yes.text = "true";
    yes.span = at(n);
    t.push_back(std::move(yes));
    return line(std::move(t), n);
  });
}

Form forChain(size_t levels) {
  return chain(levels, [](int n) {
    std::vector<Term> t = words({"for", "x", "in"}, n);
    Term xs;
    xs.kind = phase0::TermKind::Vector;
    xs.span = at(n);
    t.push_back(std::move(xs));
    return line(std::move(t), n);
  });
}

Form viewsChain(size_t levels) {
  return chain(levels, [](int n) { return line(words({"views"}, n), n); });
}

// `div` whose one property line `:title` holds the next level: every
// level is compiled in the same function.
Form propertyChain(size_t levels) {
  Form root = line(words({"div"}, 1), 1);
  Form* into = &root;
  for (size_t i = 1; i < levels; ++i) {
    const int n = static_cast<int>(i + 1);
    Form& title = into->children.emplace_back(line({}, n));
    title.terms.push_back(keywordTerm("title", at(n)));
    into = &title.children.emplace_back(line(words({"div"}, n), n));
  }
  return root;
}

// `workspace` whose surface is a split whose first surface is a split ...
Form splitChain(size_t levels) {
  Form root = line(words({"workspace", "w", "w"}, 1), 1);
  Form* slot = &root.children.emplace_back();
  for (size_t i = 0; i < levels; ++i) {
    const int n = static_cast<int>(i + 2);
    *slot = line(words({"split"}, n), n);
    slot->terms.push_back(stringTerm("rows", at(n)));
    slot->terms.push_back(pathTerm("w", at(n)));
    slot->children.emplace_back();  // the first surface, the next level
    Form& pane = slot->children.emplace_back(line(words({"pane"}, n), n));
    pane.terms.push_back(stringTerm("p", at(n)));
    pane.terms.push_back(stringTerm("P", at(n)));
    pane.children.push_back(line(words({"terminal", "w", "w"}, n), n));
    slot = &slot->children.front();
  }
  *slot = line(words({"pane"}, 1), 1);
  slot->terms.push_back(stringTerm("q", at(1)));
  slot->terms.push_back(stringTerm("Q", at(1)));
  slot->children.push_back(line(words({"terminal", "w", "w"}, 1), 1));
  return root;
}

// Walks `split` chains through their first child without recursion.
size_t firstChildDepth(const Form& form) {
  size_t depth = 0;
  for (const Form* f = &form; f; f = f->children.empty() ? nullptr : &f->children.front()) ++depth;
  return depth;
}

// Lowers the form as the body of a function of one parameter `w:Int`.
std::string lowerForm(const Form& form) {
  programCompiler program;
  program.path = "main.tvn";
  program.options.optimise = false;
  program.functions.emplace_back();
  functionBuilder* b = program.transientBuilder();
  b->sourcePath = "main.tvn";
  auto r = b->allocateRegister(at(1));
  if (r) {
    b->setKind(*r, valueKind::Int);
    b->rememberBinding("w", *r);
  }
  auto result = b->compileFormTail(form, true);
  program.releaseTransientBuilder(b);
  return result ? "ok" : result.error().text();
}

TEST(ViewNesting, DeepTreesFailAtTheOutermostForm) {
  struct row {
    const char* name;
    std::function<Form(size_t)> make;
  };
  const std::vector<row> rows = {
      {"elements", divChain},  {"when", whenChain},       {"for", forChain},
      {"views", viewsChain},   {"properties", propertyChain}, {"splits", splitChain},
  };
  for (const row& r : rows) {
    Form deep = r.make(100'000);
    const size_t before = firstChildDepth(deep);
    EXPECT_EQ(lowerForm(deep), "main.tvn:1:1: views nest too deeply") << r.name;
    EXPECT_EQ(firstChildDepth(deep), before) << r.name;
  }
}

TEST(ViewNesting, NestingWithinTheSyntaxBoundStopsAtTheRoutineBound) {
  // Shallow enough to pass the measurement of the outermost form, deeper
  // than the routines may nest (each level a function of its own): the
  // error is at the first level too deep, with every level before it on
  // the stack.
  Form deep = divChain(1030);
  EXPECT_EQ(lowerForm(deep), "main.tvn:1025:1: views nest too deeply");
  // Splits nest in one function, whose registers run out long before.
  EXPECT_EQ(lowerForm(splitChain(1000)), "main.tvn:257:1: function requires more than 256 registers");
}

TEST(ViewNesting, NestingToTheRoutineBoundNeedsLittleStack) {
  // Each level is a function compiled inside its parent's lowering; on a
  // 512 KiB stack the bound is still reached and reported, as on any other.
  tavrine::testing::onStackOf(512 << 10, [] {
    EXPECT_EQ(lowerForm(divChain(1030)), "main.tvn:1025:1: views nest too deeply");
    EXPECT_EQ(lowerForm(whenChain(1030)), "main.tvn:1025:1: views nest too deeply");
  });
}

TEST(ViewNesting, TreesAsDeepAsTheReaderAllowsCompile) {
  std::string body;
  for (int i = 0; i < 200; ++i) body += std::string(2 * i, ' ') + "div\n";
  body += std::string(400, ' ') + "p \"leaf\"\n";
  auto s = lowerSnippet(body);
  EXPECT_TRUE(s.error.empty()) << s.error;
  EXPECT_EQ(s.run(), "= <View div>");
}

TEST(ViewNesting, LoweringLeavesTheFormsAsTheyWere) {
  const std::vector<std::pair<std::string, bool>> bodies = {
      {"div \"a\" :id \"x\"\n  p \"b\"\n  button\n    :on-click\n      assoc model \"n\" 1\n  input :bind model.name", true},
      {"for x in xs :key x\n  li x\n  li (str x)", true},
      {"when c\n  p \"a\"\n  span\n    p \"b\"", true},
      // Fails deep inside, after children have been lent out.
      {"div\n  p \"a\"\n  ul\n    li\n      text 1 2 3 \"b\"", false},
  };
  for (const auto& [body, compiles] : bodies) {
    auto parsed = phase0::Parse("fn [model xs c]\n" + [&] {
      std::string indented;
      size_t start = 0;
      while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        indented += "  " + body.substr(start, end - start) + "\n";
        start = end + 1;
      }
      return indented;
    }());
    ASSERT_TRUE(parsed.diagnostics.empty()) << body;
    const Form& fn = parsed.module->forms.front();
    const std::string before = phase0::renderGeneratedForm(fn, 0);
    programCompiler program;
    program.path = "main.tvn";
    program.functions.emplace_back();
    functionBuilder* b = program.transientBuilder();
    b->sourcePath = "main.tvn";
    auto value = b->compileFormTail(fn, false);
    program.releaseTransientBuilder(b);
    EXPECT_EQ(value.has_value(), compiles) << body;
    EXPECT_EQ(phase0::renderGeneratedForm(fn, 0), before) << body;
  }
}

}  // namespace
}  // namespace tavrine::compiler::testing
