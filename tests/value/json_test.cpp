/*
 * Checks how register values turn into JSON text, plain maps, host values and view properties, and
 * how results and runtime errors read as text. A shared table pairs values with their expected
 * JSON: the first test compares against that text, and the second feeds the same values through
 * two writing paths that must agree. Later tests take one conversion at a time and compare object
 * pointers wherever a value must come back unconverted. Failures travel as text prefixed with
 * "error: ", so a table row can expect one like any other output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes.h"
#include "value/collection.h"
#include "value/dicts.h"
#include "value/display.h"
#include "value/functions.h"
#include "value/public_values.h"
#include "value/registers.h"
#include "value/replacement.h"
#include "value/strings.h"
#include "value/vectors.h"

namespace tavrine::value {
namespace {

using namespace testing;

// Unpacks the Result variant from jsonStringify into one string. The payload is read as a String
// for both cases, and any case but Ok gets the "error: " prefix.
std::string stringified(const Value& reg) {
  Value r = jsonStringify(reg);
  const auto* v = asVariant(r);
  // EXPECT is used because the ASSERT macros need a function that returns void; the null check
  // below therefore has to stop the payload from being read.
  EXPECT_TRUE(v && v->typeName == "Result");
  if (!v) return "";
  std::string text(asString(v->payload)->text());
  return v->caseName == "Ok" ? text : "error: " + text;
}

// The descriptor holds the tag and then the property names, separated by NUL bytes, and properties
// match those names by position. The compact flag picks which of the two property storages is
// filled; children go into a list either way.
Ref<ViewValue> viewOf(std::string descriptor, std::vector<Value> properties, std::vector<Value> children,
                      bool compact) {
  auto v = make<ViewValue>();
  v->descriptor = std::make_shared<ViewDescriptor>(parseViewDescriptor(descriptor));
  if (compact) {
    auto vec = make<ViewAssemblyVector>();
    // The vector gets its full length first because the loop writes to slots by index instead of
    // appending.
    vec->resize(static_cast<uint32_t>(properties.size()));
    for (size_t i = 0; i < properties.size(); ++i) vec->set(i, properties[i]);
    v->properties.compact = vec;
  } else {
    v->properties.values = makeList(std::move(properties));
  }
  v->children.values = makeList(std::move(children));
  return v;
}

struct FormCase {
  const char* name;
  Value value;
  std::string json;
};

// Values of every kind with their compact JSON text.
std::vector<FormCase> formCases() {
  Value ints = makeIntVector({1, 2, 3, 4});
  // Ranges are half-open, so 2 to 2 is empty, while 1 to 3 over the three records below keeps the
  // second and third, giving x of 2 and 3.
  Value emptySlice = collectionFromRegister(ints)->copyRange(2, 2);
  Value records = ownedCollectionRegister(L({record("P", {{"x", I(1)}}), record("P", {{"x", I(2)}}),
                                             record("P", {{"x", I(3)}})}));
  Value slicedRecords = ownedCollectionRegister(collectionFromRegister(records)->copyRange(1, 3));
  auto dict = make<DictValue>(2);
  // The keys go in as b, then a, while the expected text has a first, so output in insertion order
  // would fail the row.
  dict->put("b", makeFloatVector({0.5}));
  dict->put("a", variant("Opt", "None"));
  return {
      {"record", record("Point", {{"x", I(1)}, {"y", F(2.5)}}), R"({"x":1,"y":2.5})"},
      {"ok variant", variant("Result", "Ok", I(3)), R"({"case":"Ok","value":3})"},
      {"bare variant", variant("Opt", "None"), R"({"case":"None"})"},
      {"declared case", variant("main.tvn::Shape", "main.tvn::Circle", F(2.5)), R"({"case":"Circle","value":2.5})"},
      {"sliced records", slicedRecords, R"([{"x":2},{"x":3}])"},
      {"empty int vector", makeIntVector({}), "[]"},
      {"empty slice", emptySlice, "[]"},
      {"html escaped", S("<b>&"), R"("\u003cb\u003e\u0026")"},
      {"controls and separators", S("\x01\n\u2028"), R"("\u0001\n\u2028")"},
      {"invalid utf8", S("a\xff"), R"("a\ufffd")"},
      {"large float", F(1e21), "1e+21"},
      {"small float", F(0.0000001), "1e-7"},
      {"whole float", F(100.0), "100"},
      {"function", Value::function(2), "{}"},
      {"closure", functionRegister(1, std::vector<Value>{I(1)}), "{}"},
      {"nil bool", L({Value(), Value::boolean(3)}), "[null,true]"},
      {"dict sorted", Value::object(dict), R"({"a":{"case":"None"},"b":[0.5]})"},
      {"map keys byte order", M({{"b", I(1)}, {"B", I(2)}, {"a", I(3)}}), R"({"B":2,"a":3,"b":1})"},
      {"lazy json", Value::object(make<FakeLazyJson>(L({I(1), M({{"k", S("v")}})}))), R"([1,{"k":"v"}])"},
      {"ray frame", Value::object(make<FakeRayFrame>(L({I(1), F(0.5)}))), "[1,0.5]"},
      {"view", Value::object(viewOf(std::string("p\0id", 4), {S("a")}, {S("c")}, true)),
       R"({"children":["c"],"props":{"id":"a"},"tag":"p"})"},
      {"nan", F(std::nan("")), "error: json: unsupported value: NaN"},
      {"inf in list", L({F(-std::numeric_limits<double>::infinity())}), "error: json: unsupported value: -Inf"},
  };
}

TEST(JsonText, FormsOfValues) {
  for (const auto& c : formCases()) EXPECT_EQ(stringified(c.value), c.json) << c.name;
}

// Runs one write on a fresh writer. A failed finish becomes text too, so when both paths reject a
// value such as NaN, their messages are compared as well.
template <class Write>
std::string written(bool indent, Write write) {
  json::Writer w(json::WriterOptions{.indent = indent});
  write(w);
  auto text = w.finish();
  return text ? *text : "error: " + text.error().message;
}

// The writers that walk a register as its form write what writing the built
// form writes, byte for byte, in both layouts.
TEST(JsonText, WrittenStraightAsTheBuiltForm) {
  // Only the names and values matter here: the json column is not read, because each path is
  // checked against the other instead of a fixed text.
  std::vector<FormCase> cases = formCases();
  // This list is placed twice in the value below, once as a variant payload and once beside it.
  // Meeting the same object again must not be taken for a cycle.
  Value shared = L({record("P", {{"x", I(1)}}), makeBoolVector({1, 0})});
  Value deep = L({variant("main.tvn::Opt", "main.tvn::Some", shared), shared});
  // Each pass makes the previous value the first element of a new list, so the nesting grows by
  // 300 levels, with a true or false after it at each level.
  for (int i = 0; i < 300; ++i) deep = L({deep, B(i % 2 == 0)});
  auto dict = make<DictValue>(2);
  dict->put("z", deep);
  dict->put("a", L({makeIntVector({1, 2}), makeStringVector({S("s")})}));
  cases.push_back({"shared and deep", deep, ""});
  cases.push_back({"dict of nested forms", Value::object(dict), ""});
  cases.push_back({"map of records", M({{"r", record("P", {{"y", S("<")}, {"x", F(0.5)}})}}), ""});
  for (const auto& c : cases) {
    for (bool indent : {false, true}) {
      // The left side writes straight from the register; the right side first builds the JSON form
      // and then writes that. The second comparison does the same for the public text form.
      EXPECT_EQ(written(indent, [&](json::Writer& w) { writeRegisterJson(w, c.value); }),
                written(indent, [&](json::Writer& w) { writeJsonRegister(w, jsonRegisterValue(c.value)); }))
          << c.name << " indent " << indent;
      EXPECT_EQ(written(indent, [&](json::Writer& w) { writePublicTextJson(w, c.value); }),
                written(indent, [&](json::Writer& w) { writeJsonRegister(w, publicTextValue(c.value)); }))
          << c.name << " indent " << indent;
    }
  }
}

// jsonRegisterValue hands back the very same typed vector, which the pointer comparison proves,
// while jsonValue turns it into a plain List.
TEST(JsonForm, RegisterFormKeepsTypedStorage) {
  Value ints = makeIntVector({1, 2});
  EXPECT_EQ(jsonRegisterValue(ints).object(), ints.object());
  Value plain = jsonValue(ints);
  EXPECT_TRUE(plain.is(ObjectKind::List));
  // A replacement stands for a base vector with one index changed: index 0 set to "x" over ["a",
  // "b"] must read as ["x", "b"].
  Value rep = Value::object(
      newVectorReplacement(0, S("x"), *collectionFromRegister(ownedCollectionRegister(L({S("a"), S("b")})))));
  EXPECT_TRUE(runtimeValuesEqual(jsonValue(rep), L({S("x"), S("b")})));
}

// Records and variants lose their type names here: P becomes a map of its fields, and R with case
// Ok becomes a map with case and value. Scalars and closures pass through, and typed vectors
// become lists.
TEST(PublicValues, ConvertMachineFormsToPlainMaps) {
  auto dict = make<DictValue>(1);
  dict->put("r", record("P", {{"x", I(1)}}));
  EXPECT_TRUE(runtimeValuesEqual(publicRegisterValue(Value::object(dict)), M({{"r", M({{"x", I(1)}})}})));
  EXPECT_TRUE(publicRegisterValue(I(5)).identical(I(5)));
  Value closure = functionRegister(3, std::vector<Value>{I(1)});
  EXPECT_EQ(publicRegisterValue(closure).object(), closure.object());
  EXPECT_TRUE(runtimeValuesEqual(publicRegisterValue(makeBoolVector({1})), L({B(true)})));
  EXPECT_TRUE(runtimeValuesEqual(publicRegisterValue(variant("R", "Ok", I(1))), M({{"case", S("Ok")}, {"value", I(1)}})));
  Value frame = Value::object(make<FakeRayFrame>(L({I(1)})));
  EXPECT_TRUE(publicRegisterValue(frame).is(ObjectKind::List));
}

// A function marker becomes a direct function with the same index, and a boolean made from 2 must
// be identical to true. Typed vectors keep their object, but a replacement is resolved, so 7 over
// [1] gives [7].
TEST(HostValues, ScalarsPlainFunctionsDirectOthersUnchanged) {
  EXPECT_TRUE(hostRegisterValue(Value::function(4)).identical(Value::directFunction(4)));
  EXPECT_TRUE(hostRegisterValue(Value::boolean(2)).identical(B(true)));
  Value ints = makeIntVector({1});
  EXPECT_EQ(hostRegisterValue(ints).object(), ints.object());
  Value rep = Value::object(newVectorReplacement(0, I(7), *collectionFromRegister(ownedCollectionRegister(L({I(1)})))));
  EXPECT_TRUE(runtimeValuesEqual(hostRegisterValue(rep), L({I(7)})));
}

TEST(ViewReaders, PropertiesInEachForm) {
  Value closure = functionRegister(2, std::vector<Value>{I(1)});
  auto dict = make<DictValue>(1);
  dict->put("r", record("P", {{"x", I(1)}}));
  // The length 16 is given because a string built from a bare literal would stop at the first NUL.
  // After the tag p come four names, on-click, n, d and v, matching the four values in order.
  auto compact = viewOf(std::string("p\0on-click\0n\0d\0v", 16),
                        {Value::function(5), I(5), Value::object(dict), makeFloatVector({1, 2})}, {}, true);
  ViewReader r(compact);
  EXPECT_TRUE(r.CallableProperty(0).identical(Value::directFunction(5)));
  EXPECT_TRUE(r.PublicProperty(1).identical(I(5)));
  EXPECT_TRUE(runtimeValuesEqual(r.PublicProperty(2), M({{"r", M({{"x", I(1)}})}})));

  // The second argument offers an earlier result for reuse. Offering the first result again must
  // return that same object, while a vector of three elements must not be returned for a property
  // that has two.
  Value first = r.TransportPropertyReusing(3, Value());
  ASSERT_TRUE(first.is(ObjectKind::FloatVector));
  Value again = r.TransportPropertyReusing(3, first);
  EXPECT_EQ(again.object(), first.object());
  Value other = makeFloatVector({1, 2, 3});
  EXPECT_NE(r.TransportPropertyReusing(3, other).object(), other.object());

  // The same kind of read must work when the properties sit in a plain list instead of the compact
  // vector.
  auto plain = viewOf(std::string("p\0a", 3), {record("P", {{"x", I(1)}})}, {}, false);
  ViewReader pr(plain);
  EXPECT_TRUE(runtimeValuesEqual(pr.PublicProperty(0), M({{"x", I(1)}})));
}

TEST(Results, OkAndError) {
  Value err = resultError("boom");
  EXPECT_EQ(Display(err), "Error(\"boom\")");
  Value ok = resultOK(makeIntVector({1}));
  EXPECT_EQ(Display(ok), "Ok([1])");
}

TEST(RuntimeErrors, PositionsAndText) {
  std::vector<SourceLocation> locations = {{3, 4}, {5, 6}};
  RuntimeError at = runtimeError("app.tvn", "app.tvn::run", locations, 1, "boom");
  EXPECT_EQ(at.text(), "app.tvn:5:6: boom");
  // With no location for instruction 7 the position falls back to 1:1, and the message names the
  // function and instruction instead. The empty path is left out of the text along with its colon.
  RuntimeError none = runtimeError("", "app.tvn::run", {}, 7, "call-depth limit exceeded");
  EXPECT_EQ(none.line, 1);
  EXPECT_EQ(none.column, 1);
  EXPECT_EQ(none.message, "app.tvn::run instruction 7: call-depth limit exceeded");
  EXPECT_EQ(none.text(), "1:1: app.tvn::run instruction 7: call-depth limit exceeded");
  // Two locations cover instructions 0 and 1, so 2 is the first index that needs the fallback.
  EXPECT_EQ(runtimeError("p", "f", locations, 2, "x").message, "f instruction 2: x");
}

}  // namespace
}  // namespace tavrine::value
