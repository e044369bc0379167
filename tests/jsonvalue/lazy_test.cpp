// Reading lazy documents without materialising them.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "jsonvalue/describe_value.h"
#include "jsonvalue/lazy.h"
#include "jsonvalue/parse.h"
#include "value/plain.h"
#include "value/public_values.h"
#include "value/records.h"

namespace tavrine::jsonvalue {
namespace {

using testing::describe;
using value::Value;

// A failed parse is recorded without stopping the test, and the caller goes on with nil.
Value lazy(std::string_view text) {
  auto v = ParseLazy(text);
  EXPECT_TRUE(v) << (v ? "" : v.error().text());
  return v ? std::move(*v) : Value();
}

std::string describeOpt(const std::optional<Value>& v) { return v ? describe(*v) : "<none>"; }

TEST(LazyTest, ScalarDocumentsArePlainValues) {
  EXPECT_EQ(describe(lazy("5")), "5");
  EXPECT_EQ(describe(lazy("\"x\"")), "\"x\"");
  EXPECT_EQ(describe(lazy("true")), "true");
  EXPECT_TRUE(lazy("null").isNil());
  // A scalar gets no lazy wrapper, so it has no kind.
  EXPECT_FALSE(KindOf(lazy("5")));
}

// An empty array takes the general kind, not the packed Int one, although it holds no element that
// is not an Int.
TEST(LazyTest, EmptyArray) {
  const Value v = lazy("[]");
  EXPECT_EQ(KindOf(v), LazyKind::Array);
  EXPECT_EQ(Length(v), 0u);
  EXPECT_TRUE(IsArray(v));
  EXPECT_FALSE(IsObject(v));
  EXPECT_FALSE(Index(v, 0));
  EXPECT_EQ(describe(Materialize(v)), "[]");
}

TEST(LazyTest, PackedIntArrays) {
  const Value v = lazy("[1,-2,0]");
  EXPECT_EQ(KindOf(v), LazyKind::IntArray);
  EXPECT_EQ(describeOpt(Index(v, 1)), "-2");
  EXPECT_EQ(describe(Materialize(v)), "[1 -2 0]");
  std::span<const int64_t> ints;
  ASSERT_TRUE(v.as<value::LazyJson>()->packedIntegers(ints));
  // A span does not own its elements, so they are copied out for the comparison while v is still
  // alive.
  EXPECT_EQ(std::vector<int64_t>(ints.begin(), ints.end()), (std::vector<int64_t>{1, -2, 0}));
  // Both ends of the int64 range still fit the packed form.
  EXPECT_EQ(KindOf(lazy("[-9223372036854775808, 9223372036854775807]")), LazyKind::IntArray);
  // Any other element sends the array down the general path.
  for (std::string_view text : {"[1,2.5]", "[1,\"a\"]", "[1,[2]]", "[1, 9223372036854775808.5]", "[1e2]", "[-0.0]"})
    EXPECT_EQ(KindOf(lazy(text)), LazyKind::Array) << text;
  // A packed array nested in a general one reads the same as its twin.
  const Value mixed = lazy("[[3,4],\"s\",[5]]");
  EXPECT_EQ(KindOf(*Index(mixed, 0)), LazyKind::IntArray);
  EXPECT_EQ(describe(Materialize(mixed)), "[[3 4] \"s\" [5]]");
}

TEST(LazyTest, ObjectsKeepTheLastValueOfARepeatedKey) {
  const Value v = lazy(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(KindOf(v), LazyKind::Object);
  EXPECT_EQ(Length(v), 2u);
  EXPECT_EQ(describeOpt(Field(v, "a")), "3");
  EXPECT_EQ(describeOpt(Field(v, "c")), "nil");  // a missing key reads as nil
  EXPECT_EQ(describe(Materialize(v)), "{\"a\":3 \"b\":2}");
  EXPECT_EQ(describeOpt(Field(lazy(R"({"\u0061":1})"), "a")), "1");
}

// An empty optional means the value is of the wrong kind or the index is out of range, which
// differs from the nil that a missing key of a lazy object gives. A plain Map counts as the wrong
// kind too.
TEST(LazyTest, ReadsOfTheWrongKindReportNothing) {
  const Value array = lazy("[1,2]");
  const Value object = lazy(R"({"a":[1]})");
  const Value dict = value::makeMap({});
  const Value text = value::makeString("s");
  EXPECT_FALSE(Field(array, "a"));
  EXPECT_FALSE(Field(dict, "a"));
  EXPECT_FALSE(Field(text, "a"));
  EXPECT_FALSE(Length(dict));
  EXPECT_FALSE(Length(text));
  EXPECT_FALSE(Index(array, -1));
  EXPECT_FALSE(Index(array, 2));
  EXPECT_FALSE(Index(object, 0));
  EXPECT_FALSE(IsArray(dict));
  EXPECT_FALSE(IsObject(dict));
  // A value that is already plain comes back as the same object, not as an equal copy.
  EXPECT_TRUE(Materialize(dict).identical(dict));
  // The member [1] is a packed array, and IsArray accepts that kind as well.
  EXPECT_TRUE(IsArray(*Field(object, "a")));
}

TEST(LazyTest, StringsDecodeOnRead) {
  const Value v = lazy("[\"a\\nb\", \"\xc3\x28\", \"abc\", \"\\uD83D\\uDE00\"]");
  EXPECT_EQ(describeOpt(Index(v, 0)), "\"a\\x0ab\"");
  // 0xC3 must be followed by a continuation byte and 0x28 is none, so 0xC3 alone becomes U+FFFD
  // (ef bf bd) and the "(" survives.
  EXPECT_EQ(describeOpt(Index(v, 1)), "\"\\xef\\xbf\\xbd(\"");
  EXPECT_EQ(describeOpt(Index(v, 2)), "\"abc\"");
  // The two surrogate escapes join into one code point, U+1F600, written as four bytes.
  EXPECT_EQ(describeOpt(Index(v, 3)), "\"\\xf0\\x9f\\x98\\x80\"");
  // Reading twice gives equal, independent strings.
  EXPECT_EQ(describeOpt(Index(v, 0)), describeOpt(Index(v, 0)));
}

// Every element of arrays and objects of many sizes, small ones walked by
// their links and large ones through their index, read the same as the
// materialised value.
TEST(LazyTest, ReadsOfEverySizeAgreeWithMaterialize) {
  for (int n : {1, 2, 3, 4, 5, 15, 16, 17, 18, 100, 1000}) {
    std::string array = "[";
    std::string object = "{";
    for (int i = 0; i < n; ++i) {
      if (i > 0) array += ",", object += ",";
      array += "\"s" + std::to_string(i) + "\"";
      // The modulus makes keys repeat from n = 3 on. For n = 5 it is 3, giving k0 k1 k2 k0 k1 with
      // values 0 to 4, so the object keeps three members: k0 = 3, k1 = 4, k2 = 2.
      object += "\"k" + std::to_string(i % (n / 2 + 1)) + "\":" + std::to_string(i);
    }
    array += "]";
    object += "}";
    const Value a = lazy(array);
    const Value plainArray = *Parse(array);
    ASSERT_EQ(Length(a), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(describeOpt(Index(a, i)), describe(value::asList(plainArray)->items[i])) << n << " " << i;

    const Value o = lazy(object);
    const Value plainObject = *Parse(object);
    const auto& entries = value::asMap(plainObject)->entries;
    ASSERT_EQ(Length(o), entries.size()) << n;
    for (const auto& [key, expected] : entries) ASSERT_EQ(describeOpt(Field(o, key)), describe(expected)) << key;
    EXPECT_EQ(describeOpt(Field(o, "missing")), "nil");
    EXPECT_EQ(describe(Materialize(o)), describe(plainObject));
  }
}

TEST(LazyTest, SharedDocumentReadsFromManyThreads) {
  std::string text = "{";
  // Each member is an array such as [7,"x"]; the string keeps it out of the packed form.
  for (int i = 0; i < 500; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":[" + std::to_string(i) + ",\"x\"]";
  text += "}";
  const Value doc = lazy(text);
  // Done before the first thread starts, while doc is still used by one thread alone.
  doc.object()->makeShared();
  const std::string expected = describe(Materialize(doc));
  std::vector<std::thread> threads;
  // Ints rather than bools, because vector<bool> packs its elements into shared words and threads
  // writing neighbouring ones would race.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value since the loop goes on changing it; the rest may be references
    // because the threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      bool good = true;
      for (int i = 0; i < 500; ++i) {
        auto member = Field(doc, std::to_string(i));
        // The chain stops at the first failure, so an empty member is not dereferenced.
        good = good && member && describeOpt(Index(*member, 0)) == std::to_string(i);
      }
      ok[t] = good && describe(Materialize(doc)) == expected;
    });
  }
  // Joining also makes each thread's write to ok visible here, so it has to come before the
  // comparison.
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 1));
}

TEST(LazyTest, SharingTheInputText) {
  auto text = value::make<value::String>(std::string("{\"a\":[1,\"b\"]}"));
  auto v = ParseLazy(text);
  // Dropped before the first read, so a document that merely pointed into the text would be
  // reading freed memory below.
  text = nullptr;  // the document keeps the text alive
  ASSERT_TRUE(v);
  EXPECT_EQ(describe(Materialize(*v)), "{\"a\":[1 \"b\"]}");
}

TEST(LazyTest, MarshalWritesTheMaterialisedValue) {
  auto text = MarshalJSON(lazy(R"({"b":[1,2.5,"<&>"],"a":{"z":null,"y":true}})"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"a":{"y":true,"z":null},"b":[1,2.5,"\u003c\u0026\u003e"]})");
  EXPECT_EQ(*MarshalJSON(lazy("[]")), "[]");
}

// The text of json.stringify: Ok and the text, or the error message.
std::string stringified(const Value& v) {
  // r owns the payload, so the text is copied into the returned string before r goes away.
  Value r = value::jsonStringify(v);
  const auto* variant = value::asVariant(r);
  if (!variant) return "<not a Result>";
  return variant->caseName + " " + std::string(value::asString(variant->payload)->text());
}

TEST(LazyTest, StringifyWritesAParsedDocumentAsItsPlainForm) {
  // Written straight from the document, the text must be the one its
  // materialised Lists and Maps give: keys in byte order, a repeated key's
  // last value in its first place, escapes decoded and written again.
  const std::string deep = std::string(300, '[') + "{\"k\":1}" + std::string(300, ']');
  // The entry built from deep is only a view, which works because that string outlives the loop.
  // It puts an object inside 300 arrays.
  for (std::string_view text : std::vector<std::string_view>{
           R"({"b":1,"a":{"z":[],"y":{},"x":[3,4]},"B":2,"":3,"é":4,"e":5})",
        R"({"k":1,"j":2,"k":3})",
        R"(["a\"b\\c\n\u00e9\ud83d\ude00", "<&>", "\u0000", "plain"])",
        R"({"\u0041":"key escaped","A0":0})",
        R"([1.0, -0.0, 1e300, 2.5e-8, 9007199254740993, -9223372036854775808, true, false, null])",
        R"([[1,2,3],[],[-4],[1,"x"],{"a":[5,6]}])",
        R"({"s":{"t":{"u":{"v":[{"w":null}]}}}})",
        std::string_view(deep), "[]", "{}", "17", "\"top\"", "null"}) {
    const Value v = lazy(text);
    EXPECT_EQ(stringified(v), stringified(Materialize(v))) << text;
  }
  // The same through a nested lazy value read out of a document.
  const Value outer = lazy(R"({"inner":{"q":[1,{"p":2,"o":1}],"a":"\t"}})");
  const auto inner = Field(outer, "inner");
  ASSERT_TRUE(inner);
  // Spelled out instead of compared with Materialize, so the sorting of keys in both objects and
  // the rewritten tab are pinned to an exact text.
  EXPECT_EQ(stringified(*inner), R"(Ok {"a":"\t","q":[1,{"o":1,"p":2}]})");
}

}  // namespace
}  // namespace tavrine::jsonvalue
