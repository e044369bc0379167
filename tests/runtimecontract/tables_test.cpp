/*
 * Checks the lookup functions for natives and host tasks against the tables they answer from. Some
 * tests use names and numbers written out by hand, while others walk a whole table and ask the
 * lookups about each entry, so that an entry which cannot be found, or is found with other values,
 * shows up. The totals are compared with the declared counts, so adding or removing an entry means
 * changing the constant too.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "runtimecontract/host_tasks.h"
#include "runtimecontract/natives.h"

namespace tavrine::runtimecontract {
namespace {

TEST(Natives, ArityAndRequiredMinor) {
  struct Case {
    const char* name;
    std::optional<int> arity;
    std::optional<uint16_t> minor;
  };
  // An empty optional means the name is unknown. Names must match exactly: case, a trailing space
  // and the namespace prefix all count, and a prefix alone is not a name.
  const Case cases[] = {
      {"math.abs", 1, 16},          {"math.vector-subtract", 2, 16}, {"math.approx?", 3, 16},
      {"ray3d.cast-view", 9, 19},   {"source.paths", 0, 20},         {"llm.apply-json", 2, 27},
      {"server.encode-path", 1, 51}, {"dicts.remove", 2, 55},         {"testing.equal", 2, 58},
      {"archive.decode-epub", 1, 61}, {"strings.splice", 4, 64},
      {"math.", {}, {}},            {"MATH.ABS", {}, {}},            {"math.Abs", {}, {}},
      {"grid.nothing", {}, {}},     {"abs", {}, {}},                 {"math.abs ", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Arity(c.name), c.arity) << c.name;
    EXPECT_EQ(RequiredMinor(c.name), c.minor) << c.name;
  }
}

TEST(Natives, EveryTableNameIsFoundWithItsArity) {
  int total = 0;
  for (const auto& ns : nativeNamespaces()) {
    for (const auto& e : ns.entries) {
      // Prefix and name are joined with nothing in between, so the dot has to be part of the
      // table's own text.
      std::string full = std::string(ns.prefix) + std::string(e.name);
      EXPECT_EQ(Arity(full), e.arity) << full;
      // The required minor belongs to the namespace, so all its entries share one value.
      EXPECT_EQ(RequiredMinor(full), ns.minimumMinor) << full;
      ++total;
    }
  }
  EXPECT_EQ(total, kNativeCount);
}

// The natives whose result is an Int for Int arguments, at their own
// argument count only.
TEST(Natives, KeepsIntsAtItsArity) {
  std::set<std::string> keeping;
  for (const auto& ns : nativeNamespaces())
    for (const auto& e : ns.entries)
      if (KeepsInts(std::string(ns.prefix) + std::string(e.name), e.arity))
        keeping.insert(std::string(ns.prefix) + std::string(e.name));
  // Comparing whole sets works both ways: a native that stops keeping Ints fails the test, and so
  // does a new one not listed here.
  EXPECT_EQ(keeping, (std::set<std::string>{"math.abs", "math.clamp", "math.max", "math.min"}));
  EXPECT_FALSE(KeepsInts("math.abs", 2));
  EXPECT_FALSE(KeepsInts("math.min", 1));
  EXPECT_FALSE(KeepsInts("math.round", 1));
  EXPECT_FALSE(KeepsInts("abs", 1));
}

TEST(HostTasks, TableCountsGatesAndCapabilities) {
  EXPECT_EQ(hostTasks().size(), size_t(kHostTaskCount));
  std::set<std::string_view> names;
  for (const auto& t : hostTasks()) {
    // The second member of insert's result is false for a name already in the set, which exposes
    // duplicates.
    EXPECT_TRUE(names.insert(t.name).second) << t.name;
    EXPECT_EQ(CapabilityOfTask(t.name), t.capability) << t.name;
    EXPECT_TRUE(IsPortableCapability(t.capability)) << t.name;
    // The expected minor follows from the name: 38 for the db tasks, 28 for the two named here, 20
    // for the rest. A task with another minor needs a branch of its own.
    uint16_t gate = t.name.starts_with("db.") ? 38 : (t.name == "http.request" || t.name == "agent.identity") ? 28 : 20;
    EXPECT_EQ(t.minimumMinor, gate) << t.name;
  }
  ASSERT_NE(FindHostTask("http.request"), nullptr);
  EXPECT_EQ(FindHostTask("http.request")->argumentCount, 4);
  EXPECT_EQ(FindHostTask("font.remove-named")->argumentCount, 1);
  EXPECT_EQ(FindHostTask("fs.Read"), nullptr);
  // The capability goes by the part before the dot, so even a task that is not in the table gets
  // one, while an unknown prefix gives none.
  EXPECT_EQ(CapabilityOfTask("store.anything"), "storage");
  EXPECT_EQ(CapabilityOfTask("nope.x"), std::nullopt);
  EXPECT_FALSE(IsPortableCapability("CLI"));
}

}  // namespace
}  // namespace tavrine::runtimecontract
