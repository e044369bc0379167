// Functions, tests, async functions, intrinsics and constants.
#include <gtest/gtest.h>

#include "intrinsic/dispatch.h"
#include "check/eval/session_bytecode.h"
#include "check/session/declarations.h"
#include "check/session_fixture.h"
#include "phase0/stdmodules/standard_modules.h"
#include "runtimecontract/natives.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using testing::checkLines;
using testing::describeAll;

// One source text and the diagnostics it must give; an empty list means the session builds. The
// tests below take two routes: tables of these cases go through runCases and compare printed
// diagnostics, while tests that look at what was registered build a session and read its functions
// and constants by qualified name, such as shapes.tvn::area.
struct DeclarationCase {
  const char* source;
  // Compared as a whole list, so an extra diagnostic, a changed column or a different order fails
  // the case as surely as a changed message.
  std::vector<std::string> diagnostics;
};

// Each source is the only module and also the entry, under the name shapes.tvn, which is why that
// name opens every expected path and qualified name. EXPECT rather than ASSERT lets the remaining
// cases run after a mismatch.
void runCases(std::span<const DeclarationCase> cases) {
  for (const DeclarationCase& c : cases)
    EXPECT_EQ(checkLines({{"shapes.tvn", c.source}}, "shapes.tvn"), c.diagnostics) << c.source;
}

TEST(FunctionDeclarations, Defs) {
  const DeclarationCase cases[] = {
      {"def area [shape] -> Float\n  1.0\n", {}},
      {"def area [shape]\n", {"shapes.tvn:1:1 S0007 def requires a name, parameter vector, and body"}},
      {"def area shape\n  1\n", {"shapes.tvn:1:1 S0007 def requires a name, parameter vector, and body"}},
      {"def area\n  1\n", {"shapes.tvn:1:1 S0007 def requires a name, parameter vector, and body"}},
      {"def area [s]\n  1\ndef area [t]\n  2\n", {"shapes.tvn:3:5 S0007 duplicate function shapes.tvn::area"}},
      {"protocol Show\n  area [x]\ndef area [s]\n  1\n",
       {"shapes.tvn:3:5 S0007 function name is already used by a protocol method"}},
      {"def pick [t] [x]\n  x\n", {"shapes.tvn:1:5 S0007 generic type parameters must begin with an uppercase letter"}},
  };
  runCases(cases);
}

// A test is registered as a function under $test:: and its string, so two tests of one name meet
// the duplicate-function check, at the string in column 6. The last async case has its def, name
// and parameters and so passes the async check; the missing body is then reported in def's own
// words.
TEST(FunctionDeclarations, TestsAndAsyncFunctions) {
  const DeclarationCase cases[] = {
      {"test \"adds\"\n  true\n", {}},
      {"test \"adds\"\n  true\ntest \"adds\"\n  true\n",
       {"shapes.tvn:3:6 S0007 duplicate function shapes.tvn::$test::adds"}},
      {"test \"\"\n  true\n", {"shapes.tvn:1:1 S0007 test requires one non-empty String name and an indented body"}},
      {"test \"adds\"\n", {"shapes.tvn:1:1 S0007 test requires one non-empty String name and an indented body"}},
      {"test adds\n  true\n", {"shapes.tvn:1:1 S0007 test requires one non-empty String name and an indented body"}},
      {"async def load [name: String] -> Result[String, String]\n  Ok name\n", {}},
      {"async fn load [name]\n  name\n", {"shapes.tvn:1:1 S0007 async must be followed by def name [parameters]"}},
      {"async def load\n  1\n", {"shapes.tvn:1:1 S0007 async must be followed by def name [parameters]"}},
      {"async def load [x]\n", {"shapes.tvn:1:1 S0007 def requires a name, parameter vector, and body"}},
  };
  runCases(cases);
}

TEST(FunctionDeclarations, WhatIsRegistered) {
  auto built = testing::sessionFromTexts(
      {{"shapes.tvn", "def area [shape] -> Float\n  1.0\n  2.0\ntest \"adds\"\n  true\n"
                      "async def load [name: String] -> Result[String, String]\n  Ok name\n"}},
      "shapes.tvn");
  // The streamed text is evaluated only when the assertion fails, so front() is not called on the
  // empty list of a session that built.
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  const Session& s = *built.session;
  const function& area = s.functions.at("shapes.tvn::area");
  EXPECT_EQ(area.localName, "area");
  EXPECT_EQ(area.module, "shapes.tvn");
  // An unannotated parameter still takes a slot, holding a default TypeRef, so paramTypes stays in
  // step with the parameters.
  EXPECT_EQ(area.paramTypes, std::vector<TypeRef>{TypeRef{}});
  EXPECT_EQ(area.returnType, TypeRef{"Float"});
  EXPECT_EQ(area.body.size(), 2u);
  EXPECT_TRUE(area.exported);
  EXPECT_FALSE(area.async);
  EXPECT_TRUE(area.intrinsic.empty());
  EXPECT_EQ(area.span.start.line, 1);
  // A body the stack compiler takes is compiled when first asked for,
  // named for the function and pointing its result check at the body's
  // last line.
  EXPECT_TRUE(area.bytecodePending);
  const bytecodeFunction* code = functionBytecode(s, area);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->name, "shapes.tvn::area");
  EXPECT_EQ(code->returnType, TypeRef{"Float"});
  EXPECT_EQ(code->resultSpan.start.line, 3);
  // The same pointer must come back: the first call stores the compiled code and later calls reuse
  // it.
  EXPECT_EQ(functionBytecode(s, area), code);

  // The test form becomes a function without parameters that returns Bool, though its source
  // states neither.
  const function& test = s.functions.at("shapes.tvn::$test::adds");
  EXPECT_EQ(test.localName, "$test::adds");
  EXPECT_TRUE(test.params.empty());
  EXPECT_EQ(test.returnType, TypeRef{"Bool"});
  EXPECT_TRUE(test.exported);

  const function& load = s.functions.at("shapes.tvn::load");
  EXPECT_TRUE(load.async);
  // Type arguments are kept in one normal spelling, with angle brackets and no space after the
  // comma, whatever the source wrote.
  EXPECT_EQ(load.returnType, TypeRef{"Result<String,String>"});
  EXPECT_EQ(load.paramTypes, std::vector<TypeRef>{TypeRef{"String"}});
}

// Intrinsics live in standard modules only, which no source map may hold:
// their compiler is called directly here.
std::optional<Diagnostic> intrinsicIn(Session& s, std::string_view module, const char* source) {
  auto parsed = std::make_shared<ParseResult>(Parse(source));
  // The session shares ownership of the parse result, so the form tree outlives this helper and
  // lasts as long as the functions compiled from it.
  s.formStorage.push_back(parsed);
  return compileIntrinsic(s, parsed->module->forms.at(0), module);
}

TEST(FunctionDeclarations, Intrinsics) {
  struct Case {
    std::string_view module;
    const char* source;
    std::string message;  // empty when accepted
  };
  // The std/ prefix alone does not permit an intrinsic: std/results.tvn is refused just as
  // main.tvn is. The unknown host intrinsic is a separate refusal, given in a module that may
  // declare them.
  const Case cases[] = {
      {"std/math.tvn", "intrinsic abs [x: Number] -> Number\n", ""},
      {"std/math.tvn", "intrinsic cube [x]\n", "unknown host intrinsic cube"},
      {"main.tvn", "intrinsic abs [x]\n", "intrinsic declarations are reserved for standard modules"},
      {"std/results.tvn", "intrinsic abs [x]\n", "intrinsic declarations are reserved for standard modules"},
      {"std/math.tvn", "intrinsic abs [x]\n  1\n", "intrinsic requires a name, parameter vector, and optional return type"},
      {"std/math.tvn", "intrinsic abs x\n", "intrinsic requires a name, parameter vector, and optional return type"},
      {"std/math.tvn", "intrinsic abs [x] -> A -> B\n", "function accepts one optional return annotation"},
      {"std/dicts.tvn", "intrinsic remove [d k]\n", ""},
  };
  for (const Case& c : cases) {
    // A fresh session for each case, so that a name registered by one cannot turn up as a
    // duplicate in the next.
    Session s;
    auto d = intrinsicIn(s, c.module, c.source);
    EXPECT_EQ(d ? d->message : "", c.message) << c.module << " " << c.source;
  }
  Session s;
  ASSERT_FALSE(intrinsicIn(s, "std/math.tvn", "intrinsic abs [x: Number] -> Number\n"));
  const function& abs = s.functions.at("std/math.tvn::abs");
  // The native's name is the module group's prefix followed by the declared name: abs in
  // std/math.tvn gives math.abs.
  EXPECT_EQ(abs.intrinsic, "math.abs");
  EXPECT_TRUE(abs.body.empty());
  EXPECT_FALSE(functionBytecode(s, abs));
  EXPECT_TRUE(abs.exported);
  // The same session is used again on purpose. The signature differs from the first, but the
  // qualified name alone decides what is a duplicate.
  auto again = intrinsicIn(s, "std/math.tvn", "intrinsic abs [x]\n");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message, "duplicate function std/math.tvn::abs");
}

// The groups are read from the native table; each name must be a native
// the dispatcher runs, in a module of the standard-module table.
TEST(FunctionDeclarations, IntrinsicGroupsAreTheNatives) {
  size_t names = 0;
  for (const IntrinsicGroup& group : intrinsicGroups()) {
    EXPECT_TRUE(StandardModuleSource(group.module).has_value()) << group.module;
    for (std::string_view name : group.names) {
      EXPECT_TRUE(intrinsic::Resolve(std::string(group.prefix) + std::string(name)).has_value()) << name;
      ++names;
    }
  }
  // Every native, in one group per namespace of the native table.
  EXPECT_EQ(intrinsicGroups().size(), runtimecontract::nativeNamespaces().size());
  // A native left out of the groups would bring the sum below kNativeCount, which the lookups
  // above could not notice.
  EXPECT_EQ(names, static_cast<size_t>(runtimecontract::kNativeCount));
}

// Every intrinsic the standard modules declare registers.
TEST(FunctionDeclarations, EveryStandardIntrinsicRegisters) {
  int declared = 0;
  for (std::string_view path : StandardModulePaths()) {
    auto standard = LookupStandardModule(path);
    ASSERT_TRUE(standard);
    // One session per module, declared after `standard` so that it goes out of scope before the
    // forms it was given.
    Session s;
    for (const Form& form : standard->parsed->module->forms) {
      if (form.Head() != "intrinsic") continue;
      ++declared;
      auto d = compileIntrinsic(s, form, path);
      EXPECT_FALSE(d.has_value()) << path << ": " << (d ? d->message : "");
    }
  }
  // Without this the test would pass with nothing checked if no form had the head `intrinsic`.
  EXPECT_GT(declared, 0);
}

// The value may stand on the const line or in the indented block, and both places count together:
// `const limit 1` with a 2 below it has two values, while `+ 1 2` on one indented line is a single
// call.
TEST(FunctionDeclarations, Constants) {
  const DeclarationCase cases[] = {
      {"const limit 10\n", {}},
      {"const limit\n  + 1 2\n", {}},
      {"const limit\n", {"shapes.tvn:1:1 S0007 const requires exactly one value"}},
      {"const limit 1 2\n", {"shapes.tvn:1:1 S0007 const requires exactly one value"}},
      {"const limit\n  1\n  2\n", {"shapes.tvn:1:1 S0007 const requires exactly one value"}},
      {"const limit 1\n  2\n", {"shapes.tvn:1:1 S0007 const requires exactly one value"}},
      {"const \"limit\" 1\n", {"shapes.tvn:1:1 S0007 const requires a name and value"}},
      {"const a.b 1\n", {"shapes.tvn:1:1 S0007 const requires a name and value"}},
      {"const limit 1\nconst limit 2\n", {"shapes.tvn:2:7 S0007 duplicate constant limit"}},
      // Constants register after every function, wherever they stand.
      {"const area 1\ndef area [s]\n  s\n", {"shapes.tvn:1:7 S0007 name already used by function area"}},
      {"protocol Show\n  describe [x]\nconst describe 1\n",
       {"shapes.tvn:3:7 S0007 name already used by protocol method describe"}},
  };
  runCases(cases);
}

TEST(FunctionDeclarations, ConstantsSeeFunctionsAndTheConstantsBeforeThem) {
  auto built = testing::sessionFromTexts(
      {{"main.tvn", "use \"b\"\nconst total (+ base (twice 4))\ndef twice [x]\n  * x 2\nconst base b.start\n"},
       {"b.tvn", "const start 100\n"}});
  // `base` is declared after `total`, so `total` cannot see it.
  ASSERT_FALSE(built.session);
  ASSERT_EQ(built.diagnostics.size(), 1u);
  EXPECT_EQ(built.diagnostics[0].path, "main.tvn");
  EXPECT_EQ(built.diagnostics[0].primary.start.line, 2);

  // Only the order of the two constants changes. `twice` still stands below its use, which is
  // allowed because functions register before constants.
  built = testing::sessionFromTexts(
      {{"main.tvn", "use \"b\"\nconst base b.start\nconst total (+ base (twice 4))\ndef twice [x]\n  * x 2\n"},
       {"b.tvn", "const start 100\n"}});
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  const value::Value* total = testing::constantOf(*built.session, "main.tvn::total");
  ASSERT_TRUE(total);
  // base is b.start, 100, and twice 4 is 8, so total is 108.
  EXPECT_EQ(total->asInt(), 108);
}

// A constant runs user code while the session is built: the evaluator's
// budgets end a runaway one in one diagnostic at the constant.
TEST(FunctionDeclarations, ARunawayConstantEndsInOneDiagnostic) {
  for (const char* source : {"def loop [n]\n  loop n\nconst z (loop 1)\n",
                             "def grow [n]\n  + (grow n) (grow n)\nconst z\n  grow 1\n"}) {
    auto built = testing::sessionFromTexts({{"main.tvn", source}});
    ASSERT_FALSE(built.session) << source;
    ASSERT_EQ(built.diagnostics.size(), 1u) << source;
    EXPECT_EQ(built.diagnostics[0].path, "main.tvn") << source;
    EXPECT_EQ(built.diagnostics[0].code, "S0006") << built.diagnostics[0].message;
    EXPECT_EQ(built.diagnostics[0].primary.start.line, 2) << source;
  }
}

}  // namespace
}  // namespace tavrine::check
