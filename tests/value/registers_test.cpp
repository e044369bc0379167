/*
 * Checks how values move between their register forms and plain forms, and what must survive the
 * trip. Conversions in both directions are compared by content, and by object pointer where no
 * copy may be made. Other tests cover values that live in an arena or belong to a host map, which
 * need a copy before they can be kept. The rest cover dynamic type tags, constants, compact
 * dictionaries and the parsing of view descriptors.
 */
#include "value/registers.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "value/strings.h"
#include "value/transient.h"
#include "value/vectors.h"
#include "value/views.h"

namespace tavrine::value {
namespace {

using namespace testing;

TEST(Registers, ScalarsNeverAllocateAndReadTheirPayload) {
  Value b = Value::boolean(5);
  EXPECT_TRUE(b.isBool());
  EXPECT_FALSE(b.isObject());
  EXPECT_TRUE(materialize(b).identical(B(true)));
  Value allOnes = valueRegister(Value::integer(-1));
  // The payload is the integer's 64-bit two's complement pattern, so -1 has every bit set and must
  // still read back as -1.
  EXPECT_EQ(allOnes.payload(), ~uint64_t{0});
  EXPECT_EQ(materialize(allOnes).asInt(), -1);
  EXPECT_TRUE(valueRegister(Value::directFunction(4)).isFunctionMarker());
}

// A function without captures needs only a marker holding its index. With captures, the register
// points to a record while its payload still carries the function index, here 7.
TEST(Registers, FunctionsAndClosures) {
  Value bare = valueRegister(makeFunctionValue(3, {}));
  EXPECT_TRUE(bare.isFunctionMarker());
  EXPECT_EQ(bare.functionIndex(), 3u);
  EXPECT_TRUE(materialize(bare).identical(Value::function(3)));

  Value one = functionRegister(7, std::vector<Value>{I(1)});
  const auto* record = one.as<CapturedFunction>();
  EXPECT_EQ(one.payload(), 7u);
  EXPECT_EQ(record->count, 1);
  // A single capture does not go into the captures vector, so that vector's size is not the number
  // of captures. With three captures the vector holds them all; captureCount is the one to ask.
  EXPECT_TRUE(record->captures.empty());
  Value three = functionRegister(7, std::vector<Value>{I(1), I(2), I(3)});
  EXPECT_EQ(three.as<CapturedFunction>()->captures.size(), 3u);
  EXPECT_EQ(three.as<CapturedFunction>()->captureCount(), 3u);

  // The plain function value keeps a pointer to the original record, so turning it back into a
  // register gives the same object and payload, not a rebuilt closure.
  Value plain = materialize(one);
  ASSERT_TRUE(plain.is(ObjectKind::Function));
  EXPECT_EQ(plain.as<FunctionValue>()->compact.get(), record);
  Value back = valueRegister(plain);
  EXPECT_EQ(back.object(), record);
  EXPECT_EQ(back.payload(), 7u);
  auto f = functionOfRegister(back);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->closure, record);
  // A register that holds no function gives an empty result, so callers must test it before use.
  EXPECT_FALSE(functionOfRegister(I(1)));
}

TEST(Registers, MaterializeMachineForms) {
  EXPECT_TRUE(runtimeValuesEqual(materialize(makeIntVector({1, 2})), L({I(1), I(2)})));
  EXPECT_TRUE(runtimeValuesEqual(materialize(makeFloatVector({0.5})), L({F(0.5)})));
  EXPECT_TRUE(runtimeValuesEqual(materialize(makeBoolVector({1, 0})), L({B(true), B(false)})));
  auto d = make<DictValue>(2);
  // The typed vector sits inside a dictionary to show that materialize also converts nested
  // values: the entry must come out as a plain list.
  d->put("v", makeIntVector({4}));
  Value m = materialize(Value::object(d));
  EXPECT_TRUE(runtimeValuesEqual(m, M({{"v", L({I(4)})}})));
  // Plain forms come back as they are.
  Value list = L({I(1)});
  EXPECT_EQ(materialize(list).object(), list.object());
  // A token list becomes a list of Dicts.
  auto tokens = make<FakeTokenList>(std::vector<Ref<FakeToken>>{make<FakeToken>(0, "keyword", "if")});
  EXPECT_TRUE(runtimeValuesEqual(materialize(Value::object(tokens)),
                                 L({M({{"column", I(0)}, {"kind", S("keyword")}, {"text", S("if")}})})));
}

TEST(Registers, PersistentFormsCopyOnlyTransientAndBorrowed) {
  TransientVectorArena arena;
  Ref<IntVector> slot = arena.integerSlot(3);
  slot->storage() = {1, 2, 3};
  slot->sync();
  Value transient = Value::object(slot);
  // An arena slot can be overwritten later, so keeping its value means taking a copy. Writing 99
  // to the slot below must leave the kept vector's first item at 1.
  Value kept = persistentRegister(transient);
  EXPECT_TRUE(kept.is(ObjectKind::IntVector));
  EXPECT_NE(kept.object(), transient.object());
  slot->storage()[0] = 99;  // the arena reuses its slot
  EXPECT_EQ(asIntVector(kept)->items()[0], 1);

  auto host = make<Map>();
  auto inner = make<Map>();
  host->entries["inner"] = Value::object(inner);
  host->entries["x"] = I(1);
  // The payload marks the register as borrowing a map that the host still owns and may change. The
  // persistent copy carries payload 0, so it is no longer treated as borrowed.
  Value borrowed = valueRegister(borrowedDict(host));
  EXPECT_EQ(borrowed.payload(), kBorrowedMapPayload);
  Value copy = persistentRegister(borrowed);
  EXPECT_EQ(copy.payload(), 0u);
  host->entries["x"] = I(2);
  inner->entries["y"] = I(3);
  EXPECT_EQ(asMap(copy)->find("x")->asInt(), 1);                // shallow copy: own entries fixed
  EXPECT_TRUE(asMap(*asMap(copy)->find("inner"))->find("y"));   // nested map shared

  Value s = S("x");
  // A string needs no copy to be kept, so the same object comes back.
  EXPECT_EQ(persistentRegister(s).object(), s.object());
}

TEST(Registers, CacheableConstantGlobals) {
  // An owned list qualifies when its elements are scalars or strings. The checks below break one
  // condition at a time: a list that is not marked as owned, then owned lists that contain another
  // list or a map.
  Value owned = ownedCollectionRegister(L({I(1), S("a"), Value(), B(true), F(2.5)}));
  EXPECT_TRUE(cacheableConstantGlobal(owned));
  EXPECT_FALSE(cacheableConstantGlobal(valueRegister(L({I(1)}))));
  EXPECT_FALSE(cacheableConstantGlobal(ownedCollectionRegister(L({L({})}))));
  EXPECT_FALSE(cacheableConstantGlobal(ownedCollectionRegister(L({M({})}))));
  EXPECT_FALSE(cacheableConstantGlobal(makeIntVector({1}, ObjectKind::NonnegativeIntVector)));
  EXPECT_FALSE(cacheableConstantGlobal(Value::object(make<DictValue>(0))));
  EXPECT_FALSE(cacheableConstantGlobal(Value::function(1)));
  EXPECT_TRUE(cacheableConstantGlobal(S("s")));
  EXPECT_TRUE(cacheableConstantGlobal(Value()));

  TransientVectorArena arena;
  Ref<IntVector> slot = arena.integerSlot(2);
  slot->storage() = {5, 6};
  slot->sync();
  // The result is the value to cache, not just a yes or no. For a transient slot it must be a
  // separate vector, because the arena may reuse the slot while the cached value lives on.
  auto shared = cacheableConstantGlobal(Value::object(slot));
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->is(ObjectKind::IntVector));
  EXPECT_NE(shared->object(), slot.get());
  EXPECT_EQ(asIntVector(*shared)->items()[1], 6);
}

// For a plain map the contents decide the tag. A pane is Terminal and a map with tag, props and
// children is View, and neither also counts as Dict, while a command map stays a Dict.
TEST(Registers, DynamicTags) {
  auto tag = [](const Value& v, DynamicTag t) { return dynamicValueHasTag(v, static_cast<uint8_t>(t)); };
  Value pane = M({{"$tavrine", S("terminal-pane")}});
  Value command = M({{"$tavrine", S("command")}});
  Value viewMap = M({{"tag", S("row")}, {"props", M({})}, {"children", L({})}});
  EXPECT_FALSE(tag(pane, DynamicTag::Dict));
  EXPECT_TRUE(tag(pane, DynamicTag::Terminal));
  EXPECT_TRUE(tag(command, DynamicTag::Dict));
  EXPECT_FALSE(tag(command, DynamicTag::Terminal));
  EXPECT_TRUE(tag(viewMap, DynamicTag::View));
  EXPECT_FALSE(tag(viewMap, DynamicTag::Dict));

  // The two token forms look alike but differ in tag: the token string counts only as String, and
  // the full token only as Dict.
  Value tokenString = Value::object(make<FakeTokenString>("if"));
  Value token = Value::object(make<FakeToken>(0, "keyword", "if"));
  EXPECT_TRUE(tag(tokenString, DynamicTag::String));
  EXPECT_FALSE(tag(tokenString, DynamicTag::Dict));
  EXPECT_TRUE(tag(token, DynamicTag::Dict));
  EXPECT_FALSE(tag(token, DynamicTag::String));

  // Lazy JSON is tagged by what it holds, so the same wrapper is a Vector around a list and a Dict
  // around a map.
  EXPECT_TRUE(tag(Value::object(make<FakeLazyJson>(L({I(1)}))), DynamicTag::Vector));
  EXPECT_TRUE(tag(Value::object(make<FakeLazyJson>(M({}))), DynamicTag::Dict));
  EXPECT_TRUE(tag(makeIntVector({}), DynamicTag::Vector));
  EXPECT_TRUE(tag(Value::boolean(5), DynamicTag::Bool));
  EXPECT_TRUE(tag(Value(), DynamicTag::Nil));
  EXPECT_TRUE(tag(functionRegister(1, std::vector<Value>{I(1)}), DynamicTag::Function));
  EXPECT_FALSE(tag(I(1), DynamicTag::Function));
  EXPECT_TRUE(tag(variant("R", "Ok"), DynamicTag::Variant));
  EXPECT_FALSE(dynamicValueHasTag(I(1), 13));
}

// A VM dictionary is tested by the map it materialises to: a pane made in
// another entry order, or a view written as a Dict literal, keeps its kind.
TEST(Registers, DynamicTagsOfVmDictionariesFollowTheirMaterialisedMap) {
  auto tag = [](const Value& v, DynamicTag t) { return dynamicValueHasTag(v, static_cast<uint8_t>(t)); };
  // Entries are put in the order listed, which lets a row place the "$tavrine" key after another
  // one.
  auto dict = [](std::vector<std::pair<std::string, Value>> entries) {
    auto d = make<DictValue>(entries.size());
    for (auto& [k, v] : entries) d->put(k, v);
    return Value::object(d);
  };
  struct Case {
    const char* name;
    Value value;
    bool view;
    bool terminal;
  };
  // A view needs a tag, props that are a map or dictionary, and children that are a vector, typed
  // or plain. A list as props or missing children makes it an ordinary Dict, and a "$tavrine"
  // entry that is not a String does not make a pane.
  const Case cases[] = {
      {"pane in another order", dict({{"title", S("t")}, {"$tavrine", S("terminal-pane")}, {"id", S("a")}}), false,
       true},
      {"command", dict({{"$tavrine", S("command")}}), false, false},
      {"tag that is no String", dict({{"$tavrine", I(1)}}), false, false},
      {"view with typed children", dict({{"tag", S("row")}, {"props", dict({})}, {"children", makeIntVector({1})}}),
       true, false},
      {"view with map props", dict({{"tag", S("row")}, {"props", M({})}, {"children", L({})}}), true, false},
      {"props not a map", dict({{"tag", S("row")}, {"props", L({})}, {"children", L({})}}), false, false},
      {"children missing", dict({{"tag", S("row")}, {"props", M({})}}), false, false},
  };
  for (const auto& c : cases) {
    // Unlike the plain maps in the test before, a VM dictionary keeps the Dict tag even when it
    // also counts as View or Terminal.
    EXPECT_TRUE(tag(c.value, DynamicTag::Dict)) << c.name;
    EXPECT_EQ(tag(c.value, DynamicTag::View), c.view) << c.name;
    EXPECT_EQ(tag(c.value, DynamicTag::Terminal), c.terminal) << c.name;
  }
}

TEST(Registers, ConstantsAndCompactDictionary) {
  // The first argument selects which of the others is read: 0 is nil, 1 Bool, 2 Int, 3 Float and 4
  // String. The remaining arguments are filled in here so that reading one by mistake would show.
  // An unknown selector such as 9 gives nil.
  EXPECT_TRUE(constantRegisterValue(0, true, 1, "x", 1).isNil());
  EXPECT_TRUE(constantRegisterValue(1, true, 0, "", 0).identical(B(true)));
  EXPECT_EQ(constantRegisterValue(2, false, -5, "", 0).asInt(), -5);
  EXPECT_EQ(constantRegisterValue(3, false, 0, "", 0.25).asFloat(), 0.25);
  EXPECT_EQ(asString(constantRegisterValue(4, false, 0, "hi", 0))->text(), "hi");
  EXPECT_TRUE(constantRegisterValue(9, true, 1, "x", 1).isNil());

  DictValueArena arena;
  Value lazy = Value::object(make<FakeLazyJson>(M({{"a", I(1)}, {"b", L({I(2)})}})));
  // A lazy JSON map is turned into a DictValue. A value that is no dictionary gives null, and one
  // that is already a DictValue comes back as the same object.
  Ref<DictValue> d = compactDictionary(lazy, arena);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->len(), 2u);
  EXPECT_EQ(d->get("a")->asInt(), 1);
  EXPECT_FALSE(compactDictionary(I(3), arena));
  Value same = Value::object(d);
  EXPECT_EQ(compactDictionary(same, arena).get(), d.get());
}

TEST(ViewDescriptors, ParseRolesAndValidity) {
  // The first part is the tag and the others are property names. The last name is added after the
  // loop, without a NUL, because a trailing separator would make the descriptor invalid.
  std::string text;
  for (const char* part : {"row", "on-click", "$tavrine-model-on-click", "key", "style", "title"}) {
    text += part;
    text += '\0';
  }
  text += "$tavrine-bind-input";
  ViewDescriptor d = parseViewDescriptor(text);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.tag, "row");
  // The size is asserted because the checks below index arrays that run parallel to the names;
  // position 0 is on-click, not the tag.
  ASSERT_EQ(d.propertyNames.size(), 6u);
  EXPECT_EQ(d.propertyRoles[0], PropertyRole::Event);
  EXPECT_EQ(d.propertyRoles[1], PropertyRole::ModelBinding);
  EXPECT_EQ(d.propertyRoles[2], PropertyRole::Key);
  EXPECT_EQ(d.propertyRoles[3], PropertyRole::Style);
  EXPECT_EQ(d.propertyRoles[4], PropertyRole::Render);
  EXPECT_EQ(d.propertyRoles[5], PropertyRole::ModelBinding);
  EXPECT_TRUE(d.bindInput);
  // The on-click property is flagged because "$tavrine-model-on-click" is present for the same
  // event.
  EXPECT_TRUE(d.modelActions[0]);
  EXPECT_EQ(d.eventPropertyCount, 1u);
  // Only title has the Render role, yet the count is 2, so this number must not be taken as a
  // count of that role alone.
  EXPECT_EQ(d.renderPropertyCount, 2u);
  // The order holds indices into propertyNames, not the names themselves.
  EXPECT_EQ(d.propertyOrder.front(), 5u);  // "$tavrine-bind-input" sorts first

  EXPECT_FALSE(parseViewDescriptor("").valid);
  // The explicit lengths keep the NUL bytes in the text. Here the tag before the separator is
  // empty, and in the next check the property name after it is; a tag alone is enough.
  EXPECT_FALSE(parseViewDescriptor(std::string("\0x", 2)).valid);
  EXPECT_FALSE(parseViewDescriptor(std::string("row\0", 4)).valid);
  EXPECT_TRUE(parseViewDescriptor("row").valid);
}

}  // namespace
}  // namespace tavrine::value
