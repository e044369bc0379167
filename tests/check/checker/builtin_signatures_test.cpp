// The builtins' static signatures.
#include "check/checker/builtin_signatures.h"

#include <gtest/gtest.h>

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using enum staticKind;

// Goes through the whole builtin table, so a new builtin is held to these rules without an edit
// here. A variadic one carries arity 0, so arity can't be read as a parameter count for it, and a
// further variadic builtin would need its name in the condition below.
TEST(BuiltinSignatures, OnlyConcatAndVectorAreVariadic) {
  for (const BuiltinInfo& b : builtinTable()) {
    staticValue v = staticBuiltin(b.id);
    // The next line dereferences callable, so an entry without one must end the test here.
    ASSERT_TRUE(v.callable);
    const staticCallable& c = *v.callable;
    bool variadic = b.name == "concat" || b.name == "vector";
    EXPECT_EQ(c.variadic, variadic) << b.name;
    EXPECT_EQ(c.arity, variadic ? 0 : static_cast<int64_t>(c.params.size())) << b.name;
    EXPECT_EQ(c.name, b.name);
    EXPECT_FALSE(c.async) << b.name;
    EXPECT_FALSE(c.hasBody) << b.name;
  }
}

// A change of case or a trailing space makes a name miss. The two syntax names differ by their
// final ? alone and must still reach different signatures.
TEST(BuiltinSignatures, LookupIsExact) {
  EXPECT_FALSE(staticBuiltin("Length"));
  EXPECT_FALSE(staticBuiltin("length "));
  EXPECT_FALSE(staticBuiltin("dict"));
  EXPECT_FALSE(staticBuiltin("nowhere"));
  auto id = staticBuiltin("syntax.identifier");
  auto pred = staticBuiltin("syntax.identifier?");
  ASSERT_TRUE(id && pred);
  EXPECT_EQ(id->callable->params.size(), 2u);
  EXPECT_TRUE(pred->callable->result.is(staticBool));
}

TEST(BuiltinSignatures, Shapes) {
  struct Case {
    const char* name;
    std::vector<std::string> params;  // display names
    std::string result;
  } cases[] = {
      {"+", {"Number", "Number"}, "Number"},
      {"%", {"Int", "Int"}, "Int"},
      {"json.parse", {"String"}, "Result"},
      {"fs.list", {}, "Task"},
      {"fs.read", {"String"}, "Task"},
      {"http.request", {"String", "String", "String", "String"}, "Task"},
      {"db.query", {"String", "Vector"}, "Task"},
      {"text", {"Int", "Int", "String", "String"}, "Terminal drawing"},
      {"first", {"Vector"}, "an unknown value"},
      {"reduce", {"Function", "an unknown value", "Vector"}, "an unknown value"},
  };
  for (const Case& c : cases) {
    auto v = staticBuiltin(c.name);
    ASSERT_TRUE(v) << c.name;
    std::vector<std::string> params;
    for (const staticValue& p : v->callable->params) params.push_back(staticName(p));
    EXPECT_EQ(params, c.params) << c.name;
    EXPECT_EQ(staticName(v->callable->result), c.result) << c.name;
  }
  auto parse = staticBuiltin("json.parse");
  // The display name is plain Result, as the table above shows, so the payload is read from args.
  // Any is a type of its own here, distinct from an unknown value, and fits on either side of
  // staticCompatible.
  const staticValue& ok = parse->callable->result.args.at(0);
  EXPECT_EQ(staticName(ok), "Any");
  EXPECT_TRUE(staticCompatible(staticValue(staticString), ok));
  EXPECT_TRUE(staticCompatible(ok, staticValue(staticInt)));
  auto task = staticBuiltin("clock.now");
  // A Task's display name hides what it yields, which inner holds.
  ASSERT_TRUE(task->callable->result.inner);
  EXPECT_TRUE(task->callable->result.inner->is(staticResult));
}

}  // namespace
}  // namespace tavrine::check
