// A module's values, its exports and the environment of its code.
#include <gtest/gtest.h>

#include "check/eval/values.h"
#include "check/session_fixture.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::check {
namespace {

using testing::describeAll;

// One declaration of each kind that can yield a table entry. The variant has a case with a payload
// and one without because they differ as values: Circle is a function still to be called, Empty a
// finished case. There is no export form here, so a test can put its own in front of the text.
constexpr const char* kShapes =
    "const limit 10\ndef area [s]\n  1\nrecord Point\n  x: Float\nprotocol Show\n  describe [x]\n"
    "variant Shape\n  Circle radius: Float\n  Empty\n";

// What a table entry is, as one line: "function NAME", "record NAME",
// "case TYPE CASE", or the Int of a constant.
std::string shown(const value::Value& v) {
  if (v.isInt()) return std::to_string(v.asInt());
  if (v.isNil()) return "nil";
  if (const value::Variant* c = value::asVariant(v))
    return "case " + c->typeName + " " + c->caseName + (c->hasPayload ? " with payload" : "");
  if (const value::Map* m = value::asMap(v)) {
    std::string out = "dict";
    // Nested items are spelled by the same function, so a namespace with one record reads "dict
    // Point=record geo.tvn::Point".
    for (const auto& [k, item] : m->entries) out += " " + k + "=" + shown(item);
    return out;
  }
  if (const value::String* s = value::asString(v)) return "string " + std::string(s->text());
  // Functions and record types share this object kind, so only the dynamic casts can tell them
  // apart. Any other object of the kind falls through to "?".
  if (v.is(value::ObjectKind::Other)) {
    if (auto* f = dynamic_cast<const FunctionValue*>(v.object())) return "function " + f->name;
    if (auto* r = dynamic_cast<const RecordTypeValue*>(v.object())) return "record " + r->name;
  }
  return "?";
}

std::map<std::string, std::string> shownTable(const ValueTable& table) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : table) out.emplace(k, shown(v));
  return out;
}

// On a failed build the first diagnostic becomes a test failure and the result is null, so each
// caller asserts the session before using it. ADD_FAILURE is used because the fatal assertions
// need a function returning void.
std::unique_ptr<Session> build(const testing::Files& files, std::string_view entry = "main.tvn") {
  auto built = testing::sessionFromTexts(files, entry);
  if (!built.session) ADD_FAILURE() << describeAll(built.diagnostics).front();
  return std::move(built.session);
}

using Shown = std::map<std::string, std::string>;

TEST(ModuleValues, EveryKindOfDeclaration) {
  auto s = build({{"shapes.tvn", kShapes}}, "shapes.tvn");
  ASSERT_TRUE(s);
  // Show and Shape have no entry of their own: a protocol is present through its method describe,
  // a variant through its cases.
  EXPECT_EQ(shownTable(moduleValues(*s, "shapes.tvn", false)),
            (Shown{{"limit", "10"},
                   {"area", "function shapes.tvn::area"},
                   {"Point", "record shapes.tvn::Point"},
                   {"describe", "function shapes.tvn::describe"},
                   {"Circle", "function shapes.tvn::Circle"},
                   {"Empty", "case shapes.tvn::Shape Empty"}}));
  // A module without an export form exports its whole table.
  EXPECT_EQ(shownTable(moduleValues(*s, "shapes.tvn", true)), shownTable(moduleValues(*s, "shapes.tvn", false)));
}

TEST(ModuleValues, ExportsFilterByName) {
  auto s = build({{"shapes.tvn", std::string("export [Shape]\n") + kShapes}}, "shapes.tvn");
  ASSERT_TRUE(s);
  // Shape is not a key of the table, yet exporting it lets both of its cases through, while area,
  // Point, limit and describe are dropped.
  EXPECT_EQ(shownTable(moduleValues(*s, "shapes.tvn", true)),
            (Shown{{"Circle", "function shapes.tvn::Circle"}, {"Empty", "case shapes.tvn::Shape Empty"}}));
  s = build({{"shapes.tvn", std::string("export [Show limit]\n") + kShapes}}, "shapes.tvn");
  ASSERT_TRUE(s);
  // Exporting the protocol brings its method along, and limit passes under its own name. The cases
  // are gone because Shape is no longer listed.
  EXPECT_EQ(shownTable(moduleValues(*s, "shapes.tvn", true)),
            (Shown{{"limit", "10"}, {"describe", "function shapes.tvn::describe"}}));
}

// The loader refuses to select a case whose variant alone is exported (see
// the module-graph tests), yet the case travels with its variant through
// the alias.
TEST(ModuleValues, ACaseTravelsWithItsExportedVariant) {
  auto s = build({{"main.tvn", "use \"geo\"\nconst c (geo.Circle 2.0)\n"},
                  {"geo.tvn", "export [Shape]\nvariant Shape\n  Circle radius: Float\n"}});
  ASSERT_TRUE(s);
  const value::Value* c = testing::constantOf(*s, "main.tvn::c");
  ASSERT_TRUE(c);
  // The payload shows that the constant holds the result of calling Circle with 2.0, not the
  // constructor function itself.
  EXPECT_EQ(shown(*c), "case geo.tvn::Shape Circle with payload");
}

TEST(ModuleValues, LaterKindsReplaceEarlierOnesOfTheirName) {
  // A record replaces the function of its name; a case any of them.
  Session s;
  // This session is filled by hand, so the flag is set by hand too. All entries go in before the
  // first moduleValues call, because a ready session keeps the tables it has built.
  s.moduleValuesReady = true;
  function f;
  f.name = "m.tvn::Point";
  f.module = "m.tvn";
  s.functions.emplace(f.name, f);
  s.records.emplace("m.tvn::Point", recordType{"m.tvn::Point", "Point", "m.tvn", {}, {}});
  // If the constant won over the case, the table would show Empty as "1".
  s.constants.emplace("m.tvn::Empty", value::Value::integer(1));
  s.constructors.emplace("m.tvn::Empty", variantCase{"Empty", "", {}, {}});
  // The variant's name comes from this separate map, which is where the expected "case
  // m.tvn::Shape Empty" gets its type.
  s.constructorTypes.emplace("m.tvn::Empty", "m.tvn::Shape");
  EXPECT_EQ(shownTable(moduleValues(s, "m.tvn", false)),
            (Shown{{"Point", "record m.tvn::Point"}, {"Empty", "case m.tvn::Shape Empty"}}));
}

TEST(ModuleValues, TheEnvironmentOfAModule) {
  // The names collide on purpose: shapes is both an alias and a local function, and Point is
  // declared in both imported modules but selected only from geo.tvn.
  auto s = build({{"main.tvn", "use \"shapes\"\n  Shape\n  area\nuse \"geo\"\n  Point\n"
                               "def shapes [x]\n  x\ndef here [x]\n  x\n"},
                  {"shapes.tvn", kShapes},
                  {"geo.tvn", "export [Point]\nrecord Point\n  x: Int\ndef hidden [x]\n  x\n"}});
  ASSERT_TRUE(s);
  Env env = moduleEnv(*s, "main.tvn");
  // The environment also carries the path of its own module, as a String under a reserved key.
  EXPECT_EQ(shown(*env.find(kHiddenModule)), "string main.tvn");
  EXPECT_EQ(shown(*env.find("here")), "function main.tvn::here");
  // The alias hides the module's own function of its name.
  EXPECT_EQ(shown(*env.find("geo")), "dict Point=record geo.tvn::Point");
  ASSERT_TRUE(env.find("shapes"));
  // The local function would read "function main.tvn::shapes", so the first four letters are
  // enough to show that the alias won.
  EXPECT_EQ(shown(*env.find("shapes")).substr(0, 4), "dict");
  EXPECT_EQ(shown(*env.find("area")), "function shapes.tvn::area");
  EXPECT_EQ(shown(*env.find("Point")), "record geo.tvn::Point");
  // A variant has no value, so its selection binds nil.
  ASSERT_TRUE(env.find("Shape"));
  EXPECT_TRUE(env.find("Shape")->isNil());
  EXPECT_FALSE(env.find("http"));
}

TEST(ModuleValues, CapabilityNamespacesHideEverythingOfTheirName) {
  auto s = build({{"main.tvn", "def http [x]\n  x\n"}});
  ASSERT_TRUE(s);
  // The capabilities are set before the first moduleEnv call, since a built session keeps its
  // environments and a later change might not reach them.
  s->app.capabilities = {"http", "time"};
  Env env = moduleEnv(*s, "main.tvn");
  EXPECT_EQ(shown(*env.find("http")), "dict get=function http.get request=function http.request");
  // A namespace need not be named like its capability: "time" is what provides clock.
  EXPECT_EQ(shown(*env.find("clock")), "dict now=function clock.now sleep=function clock.sleep");
  EXPECT_FALSE(env.find("fs"));
}

TEST(ModuleValues, EveryCapabilityHasItsNamespace) {
  auto s = build({{"main.tvn", ""}});
  ASSERT_TRUE(s);
  s->app.capabilities = {"http", "files", "workspace", "storage", "fonts", "database", "time", "process", "cli", "llm"};
  Env env = moduleEnv(*s, "main.tvn");
  // Each number is the count of members in that namespace, so adding or removing a builtin there
  // means changing it here.
  const std::pair<const char*, size_t> namespaces[] = {{"http", 2}, {"fs", 4}, {"project", 6}, {"store", 4},
                                                       {"font", 6}, {"db", 6},  {"clock", 2},   {"proc", 1},
                                                       {"argv", 1}, {"agent", 2}};
  for (const auto& [name, members] : namespaces) {
    const value::Value* v = env.find(name);
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(value::asMap(*v)->entries.size(), members) << name;
  }
  EXPECT_EQ(shown(*value::asMap(*env.find("font"))->find("remove-named")), "function font.remove-named");
}

TEST(ModuleValues, TablesAreBuiltOnceTheSessionIsReady) {
  auto s = build({{"main.tvn", "def f [x]\n  x\n"}});
  ASSERT_TRUE(s);
  value::Value first = moduleExports(*s, "main.tvn");
  value::Value second = moduleExports(*s, "main.tvn");
  // Comparing object pointers, not contents, proves that the second call reused the first table.
  EXPECT_EQ(first.object(), second.object());
  ValueTable a = moduleValues(*s, "main.tvn", false);
  // The caller gets its own copy, so erasing from it must leave the session's table whole.
  a.erase("f");
  EXPECT_TRUE(moduleValues(*s, "main.tvn", false).count("f"));
  Env env = moduleEnv(*s, "main.tvn");
  // The same holds for an environment: a binding set in one copy must not show up in the next one
  // handed out.
  env.set("f", value::Value::integer(1));
  EXPECT_EQ(shown(*moduleEnv(*s, "main.tvn").find("f")), "function main.tvn::f");
  EXPECT_EQ(sharedModuleEnv(*s, "main.tvn").get(), sharedModuleEnv(*s, "main.tvn").get());
}

// While the passes run, tables are cached only within one constant's
// evaluation: the next one sees the constant stored before it.
TEST(ModuleValues, TablesHoldSteadyForOneConstant) {
  // The ready flag is not set here, so this session behaves as it does while constants are still
  // being stored.
  Session s;
  s.constants.emplace("m.tvn::a", value::Value::integer(1));
  value::Value before;
  {
    // The guard lives exactly as long as this block. Within it, repeated calls must return the
    // same objects.
    SteadyModuleTables steady(s);
    before = moduleExports(s, "m.tvn");
    EXPECT_EQ(moduleExports(s, "m.tvn").object(), before.object());
    EXPECT_EQ(sharedModuleEnv(s, "m.tvn").get(), sharedModuleEnv(s, "m.tvn").get());
  }
  s.constants.emplace("m.tvn::b", value::Value::integer(2));
  // The variable before still owns the old table, so its address cannot be reused and unequal
  // pointers really mean a new table.
  EXPECT_NE(moduleExports(s, "m.tvn").object(), before.object());
  EXPECT_EQ(shownTable(moduleValues(s, "m.tvn", false)), (Shown{{"a", "1"}, {"b", "2"}}));
  // Nothing from the guarded block is left, and the calls made after it have stored nothing
  // either.
  EXPECT_TRUE(s.moduleExportCache.empty());
  EXPECT_TRUE(s.moduleEnvCache.empty());
}

}  // namespace
}  // namespace tavrine::check
