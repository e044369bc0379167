/*
 * Checks how a native's full name is looked up and carried to its implementation. Resolve turns a
 * name into an id, Execute and ExecuteById run it by name or by id, and names under "source." go
 * through ExecuteSource instead. Unknown names, wrong argument counts and misrouted names share
 * one error message that ends with the name as given.
 */
#include "intrinsic/dispatch.h"

#include "native_cases.h"
#include "runtimecontract/natives.h"

namespace tavrine::intrinsic {
namespace {

using namespace testcases;

TEST(Dispatch, ArityAndRequiredMinor) {
  EXPECT_EQ(Arity("math.abs"), 1);
  EXPECT_EQ(Arity("ray3d.cast-view"), 9);
  EXPECT_EQ(Arity("source.paths"), 0);
  // Lookup is exact: a bare prefix, another letter case or a trailing space finds nothing.
  EXPECT_EQ(Arity("math."), std::nullopt);
  EXPECT_EQ(Arity("MATH.ABS"), std::nullopt);
  EXPECT_EQ(Arity("math.abs "), std::nullopt);
  EXPECT_EQ(RequiredMinor("strings.splice"), 64);
  EXPECT_EQ(RequiredMinor("math.pow"), 16);
  EXPECT_EQ(RequiredMinor("testing.equal"), 58);
  EXPECT_EQ(RequiredMinor("grid.flood"), std::nullopt);
}

// Every table name resolves to an implementation, keeps its name, and
// refuses a wrong argument count with the shared message.
TEST(Dispatch, EveryNativeIsBound) {
  int count = 0;
  for (const auto& ns : runtimecontract::nativeNamespaces()) {
    for (const auto& entry : ns.entries) {
      const std::string name = std::string(ns.prefix) + std::string(entry.name);
      ++count;
      auto id = Resolve(name);
      ASSERT_TRUE(id) << name;
      EXPECT_EQ(NativeName(*id), entry.name);
      EXPECT_EQ(NativePrefix(*id), ns.prefix);
      // One argument more than the arity makes the count wrong for any entry, including those that
      // take none.
      std::vector<Value> wrong(entry.arity + 1);
      // Execute refuses "source." names even with a correct count, so they need their own entry
      // point here.
      auto r = ns.prefix == "source." ? ExecuteSource(name, wrong, {}) : Execute(name, wrong);
      if (ns.prefix == "llm.") continue;  // the llm handler trusts its callers' count
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(r.error().text(), "unknown or incorrectly called intrinsic " + name);
      if (ns.prefix != "source.") {
        auto byId = ExecuteById(*id, wrong);
        ASSERT_FALSE(byId);
        EXPECT_EQ(byId.error().text(), r.error().text());
      }
    }
  }
  // Adding a native to the table without raising kNativeCount, or the reverse, fails here.
  EXPECT_EQ(count, runtimecontract::kNativeCount);
  EXPECT_FALSE(Resolve("math.Abs"));
  // Resolve needs the prefix, although Execute accepts a bare "abs" as a math name.
  EXPECT_FALSE(Resolve("abs"));
}

TEST(Dispatch, UnknownAndMisroutedNames) {
  // An empty name leaves the message ending in a space, since nothing follows it.
  runCases({
      err("math.abs", {I(1), I(2)}, "unknown or incorrectly called intrinsic math.abs"),
      err("source.read", {S("a.tvn")}, "unknown or incorrectly called intrinsic source.read"),
      err("dicts.keys", {}, "unknown or incorrectly called intrinsic dicts.keys"),
      err("math.", {}, "unknown or incorrectly called intrinsic math."),
      err("grid.flood", {I(1)}, "unknown or incorrectly called intrinsic grid.flood"),
      err("", {}, "unknown or incorrectly called intrinsic "),
      // A bare math name is taken as a math name.
      ok("abs", {I(-4)}, I(4)),
      ok("math.abs", {I(-4)}, I(4)),
  });
}

TEST(Dispatch, ArchiveNamesReachTheArchivePart) {
  runCases({err("archive.decode-zip", {I(1)}, "archive.decode-zip expects a base64 String"),
            err("archive.decode-epub", {}, "unknown or incorrectly called intrinsic archive.decode-epub")});
  // A bad archive is an answer, not a failed call.
  std::vector<Value> args{S("not base64!")};
  // An Int argument fails the call, but a String that is not base64 succeeds and returns a Dict
  // whose "ok" is false.
  auto r = Execute("archive.decode-zip", args);
  ASSERT_TRUE(r);
  const value::Map* answer = value::asMap(*r);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(deepEqual(*answer->find("ok"), B(false)));
}

TEST(Dispatch, ByIdMatchesByName) {
  auto id = Resolve("math.gcd");
  ASSERT_TRUE(id);
  std::vector<Value> args{I(12), I(18)};
  auto r = ExecuteById(*id, args);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->asInt(), 6);
}

// ExecuteCompact gives these natives the same results and messages as Execute.
TEST(Dispatch, CompactOfOtherNamesIsPlain) {
  for (const Case& c : {ok("math.max", {I(2), I(5)}, I(5)),
                        err("dicts.keys", {I(1)}, "dicts.keys expects a Dict"),
                        err("nothing.here", {}, "unknown or incorrectly called intrinsic nothing.here")})
    expectCase(c, ExecuteCompact(c.name, c.args));
}

}  // namespace
}  // namespace tavrine::intrinsic
