// `implement` forms: visibility, the protocol's methods and types, and what
// a successful form registers.
#include <gtest/gtest.h>

#include "check/eval/values.h"
#include "check/session/declarations.h"
#include "check/session_fixture.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using testing::checkLines;
using testing::describeAll;

constexpr const char* kPeople =
    "record Person\n  name: String\nprotocol Describe\n  describe [x] -> String\n  rename [x to: String]\n";

std::string people(const char* rest) { return std::string(kPeople) + rest; }

TEST(Implementations, Refusals) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {people("implement Describe Person\n  describe [p]\n    p.name\n  rename [x to]\n    x\n"), {}},
      {people("implement Describe Int\n  describe [p]\n    \"n\"\n  rename [x to]\n    x\n"), {}},
      {people("implement Describe\n  describe [x]\n    x\n"),
       {"people.tvn:6:1 S0007 implement requires a protocol, a type, and method bodies"}},
      {people("implement Describe Person\n"),
       {"people.tvn:6:1 S0007 implement requires a protocol, a type, and method bodies"}},
      {people("implement Nope Person\n  describe [x]\n    x\n"), {"people.tvn:6:11 S0001 unknown protocol Nope"}},
      {people("implement Describe Number\n  describe [x]\n    x\n"),
       {"people.tvn:6:20 S0001 unknown implementation type Number"}},
      {people("implement Describe Animal\n  describe [x]\n    x\n"),
       {"people.tvn:6:20 S0001 unknown implementation type Animal"}},
      {people("implement Describe Person\n  describe [x]\n    x\n  rename [x to]\n    x\n"
              "implement Describe Person\n  describe [x]\n    x\n  rename [x to]\n    x\n"),
       {"people.tvn:11:1 S0007 duplicate implementation of Describe for Person"}},
      {people("implement Describe Person\n  describe [p]\n"),
       {"people.tvn:7:3 S0007 implementation methods use name [parameters] followed by a body"}},
      {people("implement Describe Person\n  shout [p]\n    p\n"),
       {"people.tvn:7:3 S0007 unknown Describe method shout"}},
      {people("implement Describe Person\n  describe [x]\n    x\n  describe [x]\n    x\n"),
       {"people.tvn:9:3 S0007 duplicate implementation method describe"}},
      {people("implement Describe Person\n  describe [a b]\n    a\n"),
       {"people.tvn:7:12 S0002 describe implementation expects 1 parameters"}},
      {people("implement Describe Person\n  describe [p: Person]\n    p.name\n  rename [x to]\n    x\n"), {}},
      {people("implement Describe Person\n  describe [p: Int]\n    p\n"),
       {"people.tvn:7:13 S0003 implementation parameter type does not match the protocol"}},
      {people("implement Describe Person\n  describe [x]\n    x\n  rename [p to: Int]\n    p\n"),
       {"people.tvn:9:13 S0003 implementation parameter type does not match the protocol"}},
      {people("implement Describe Person\n  describe [p] -> Int\n    p\n"),
       {"people.tvn:7:3 S0003 implementation return type does not match the protocol"}},
      {people("implement Describe Person\n  describe [x] -> String\n    x.name\n  rename [x to] -> Person\n    x\n"), {}},
      {people("implement Describe Person\n  describe [x]\n    x\n"),
       {"people.tvn:6:1 S0007 implementation is missing method rename"}},
      // A generic record's implementation serves every instantiation: its
      // dispatched parameter is not typed by the bare name.
      {people("record Box [T]\n  value: T\nimplement Describe Box\n  describe [b]\n    str b.value\n"
              "  rename [b to]\n    b\n"),
       {}},
      {people("variant Maybe [T]\n  Some value: T\n  Nothing\nimplement Describe Maybe\n  describe [m]\n    \"m\"\n"
              "  rename [m to]\n    m\n"),
       {}},
  };
  for (const auto& [source, expected] : cases)
    EXPECT_EQ(checkLines({{"people.tvn", source}}, "people.tvn"), expected) << source;
}

// A qualified name must be exported by its module, and this is checked before the methods, so the
// refused forms here can leave out rename without a word about it. The geo case imports nothing
// and gets the same "not exported" message. Columns point at the name at fault: "implement
// people.Describe " is 26 characters long, which puts the type at column 27.
TEST(Implementations, AcrossModules) {
  const std::pair<testing::Files, std::vector<std::string>> cases[] = {
      {{{"main.tvn", "use \"people\"\nimplement people.Describe Int\n  describe [p]\n    \"n\"\n  rename [x to]\n    x\n"},
        {"people.tvn", kPeople}},
       {}},
      {{{"main.tvn", "use \"people\"\nimplement people.Describe people.Person\n  describe [p]\n    \"n\"\n"
                     "  rename [x to]\n    x\n"},
        {"people.tvn", kPeople}},
       {}},
      {{{"main.tvn", "use \"people\"\nimplement people.Describe Int\n  describe [p]\n    \"n\"\n"},
        {"people.tvn", std::string("export [Person]\n") + kPeople}},
       {"main.tvn:2:11 S0001 protocol people.Describe is not exported"}},
      {{{"main.tvn", "implement geo.Describe Int\n  describe [p]\n    \"n\"\n"}},
       {"main.tvn:1:11 S0001 protocol geo.Describe is not exported"}},
      {{{"main.tvn", "use \"people\"\nimplement people.Describe people.Person\n  describe [p]\n    \"n\"\n"},
        {"people.tvn", std::string("export [Describe]\n") + kPeople}},
       {"main.tvn:2:27 S0001 implementation type people.Person is not exported"}},
      // One implementation per protocol and type, whichever module holds it.
      {{{"main.tvn", "use \"people\"\nimplement people.Describe people.Person\n  describe [p]\n    \"n\"\n"
                     "  rename [x to]\n    x\n"},
        {"people.tvn", people("implement Describe Person\n  describe [x]\n    x\n  rename [x to]\n    x\n")}},
       {"main.tvn:2:1 S0007 duplicate implementation of Describe for people.Person"}},
  };
  // The map must hold a main.tvn, since at() throws on a missing key when a mismatch is printed.
  for (const auto& [files, expected] : cases) EXPECT_EQ(checkLines(files), expected) << files.at("main.tvn");
}

TEST(Implementations, WhatAFormRegisters) {
  auto built = testing::sessionFromTexts(
      {{"people.tvn", people("implement Describe Person\n  describe [person]\n    person.name\n  rename [x to]\n    x\n"
                             "implement Describe Int\n  describe [n]\n    \"n\"\n  rename [n to]\n    n\n")}},
      "people.tvn");
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  const Session& s = *built.session;
  // The key joins the protocol, the type and the method, so implementations of one method for
  // several types stay apart. A record carries its module in the key; a built-in type such as Int,
  // below, stands bare.
  const std::string name = "people.tvn::implementation::people.tvn::Describe::people.tvn::Person::describe";
  const function& describe = s.functions.at(name);
  EXPECT_EQ(describe.localName, "describe");
  // The parameter has no annotation in the source; as the dispatched one it takes the implementing
  // type, here as a qualified name.
  EXPECT_EQ(describe.paramTypes, std::vector<TypeRef>{{"people.tvn::Person"}});
  EXPECT_EQ(describe.returnType, TypeRef{"String"});
  // Unlike a plain def in a module without an export form, an implementation method is not
  // exported.
  EXPECT_FALSE(describe.exported);
  EXPECT_EQ(describe.body.size(), 1u);
  const function& rename = s.functions.at("people.tvn::implementation::people.tvn::Describe::Int::rename");
  // The first type is that of the implementation, the second comes from the protocol's `to:
  // String`, since the form annotates neither.
  EXPECT_EQ(rename.paramTypes, (std::vector<TypeRef>{{"Int"}, {"String"}}));
  // Unannotated, and filled by the checker's inference from the body.
  EXPECT_EQ(rename.returnType, TypeRef{"Int"});

  using Table = std::map<std::string, std::string, std::less<>>;
  // One map holds two kinds of table. Under a protocol's name, each type leads to the module that
  // holds the form; under a method's name, as on the next line, each type leads to the function
  // that implements it. A change to registration has to keep both in step.
  EXPECT_EQ(s.implementations.at("people.tvn::Describe"), (Table{{"Int", "people.tvn"}, {"people.tvn::Person", "people.tvn"}}));
  EXPECT_EQ(s.implementations.at("people.tvn::describe").at("people.tvn::Person"), name);
  // Implementation methods are no module values: the name is the protocol
  // method's, which dispatches.
  ValueTable values = moduleValues(*built.session, "people.tvn", false);
  ASSERT_TRUE(values.count("describe"));
  // This is the very key under which `implementations` holds the method's table, so the type can
  // still be chosen from there.
  EXPECT_EQ(values.at("describe").as<FunctionValue>()->name, "people.tvn::describe");
}

TEST(Implementations, AFailingFormRegistersNothing) {
  // The session is built from the protocol and record alone, and the form is then compiled into it
  // directly. A failed build would leave no session in which to look for leftovers.
  auto types = testing::sessionFromTexts({{"people.tvn", kPeople}}, "people.tvn");
  ASSERT_TRUE(types.session) << describeAll(types.diagnostics).front();
  Session& s = *types.session;
  // Taken after the build, so that functions already registered do not count as the form's.
  const size_t functionsBefore = s.functions.size();
  // The first method is fine, the second fails: neither is kept.
  ParseResult form = Parse("implement Describe Person\n  describe [x]\n    x\n  rename [p to: Int]\n    p\n");
  auto d = compileImplement(s, form.module->forms.at(0), "people.tvn");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->message, "implementation parameter type does not match the protocol");
  // The diagnostic has no path at this level, although the module's name was passed in. The same
  // mistake seen through checkLines, in the refusals above, does show people.tvn.
  EXPECT_EQ(d->path, "");
  EXPECT_EQ(s.functions.size(), functionsBefore);
  // Not even an empty table may remain under the protocol's name, and the next line asks the same
  // for the method that was accepted first.
  EXPECT_FALSE(s.implementations.count("people.tvn::Describe"));
  EXPECT_FALSE(s.implementations.count("people.tvn::describe"));
}

}  // namespace
}  // namespace tavrine::check
