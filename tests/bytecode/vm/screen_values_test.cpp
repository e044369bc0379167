// The compact screen values outside MAKE_VIEW: view element vectors, the
// tagged literals that MAKE_DICT turns into keyed-view wrappers, keyed
// sequences, terminals, workspaces, panes and splits, and MAP's gathering
// of keyed views. Each must read exactly like its plain list or map, and a
// render kept from one run must survive every later render on the arena.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run_all_ways.h"
#include "value/display.h"
#include "value/foreign.h"
#include "value/public_values.h"
#include "value/terminal.h"
#include "value/views.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using value::Value;

// A tagged literal: "$tavrine" and its kind, then the other entries. A nil
// value stands for an empty view element vector. `compact`: MAKE_DICT makes
// a compact record of it (one that cannot hold every entry as it stands,
// such as a workspace of Float height, stays a dictionary).
struct Literal {
  const char* name;
  bool compact;
  std::vector<std::pair<std::string, Constant>> entries;
};

const std::vector<Literal>& literals() {
  static const std::vector<Literal> all = {
      {"keyed view", true, {{"$tavrine", KS("keyed-views")}, {"key", KS("k1")}, {"value", K(7)}}},
      {"keyed sequence", true, {{"$tavrine", KS("keyed-sequence")}, {"items", KS("xs")}}},
      {"terminal", true,
       {{"$tavrine", KS("terminal")}, {"width", K(80)}, {"height", K(24)}, {"draws", Constant{}}}},
      {"terminal, draws no list", false, {{"$tavrine", KS("terminal")}, {"width", K(80)}, {"height", K(24)}, {"draws", K(1)}}},
      {"workspace", true, {{"$tavrine", KS("workspace")}, {"width", K(80)}, {"height", K(2)}, {"root", KS("pane")}}},
      {"workspace of Float height", false, {{"$tavrine", KS("workspace")}, {"width", K(80)}, {"height", KF(2.5)}, {"root", KS("pane")}}},
      {"pane", true, {{"$tavrine", KS("terminal-pane")}, {"id", KS("p")}, {"title", KS("Log")}, {"content", K(3)}}},
      {"split", true,
       {{"$tavrine", KS("terminal-split")},
        {"direction", KS("row")},
        {"size", K(3)},
        {"first", K(1)},
        {"second", KS("b")}}},
      // Near misses stay dictionaries.
      {"unknown kind", false, {{"$tavrine", KS("keyed-thing")}, {"key", KS("k1")}, {"value", K(7)}}},
      {"keys out of order", false, {{"$tavrine", KS("keyed-views")}, {"value", K(7)}, {"key", KS("k1")}}},
      {"kind not a String", false, {{"$tavrine", K(1)}, {"items", KS("xs")}}},
      {"one key too many", false,
       {{"$tavrine", KS("terminal-pane")}, {"id", KS("p")}, {"title", KS("Log")}, {"content", K(3)}, {"x", K(0)}}},
  };
  return all;
}

// Builds the literal into r0 (the "$tavrine" pair last when `plain`, so
// MAKE_DICT makes an ordinary dictionary of the same entries) and that
// ordinary dictionary into r14, then runs `reader` (which reads r0 and r14
// and writes r0) and returns r0.
Module literalProgram(const Literal& lit, bool plain, std::vector<Instruction> reader) {
  std::vector<Constant> k;
  std::vector<Instruction> code;
  auto build = [&](bool ordinary, uint8_t into) {
    std::vector<std::pair<std::string, Constant>> entries = lit.entries;
    if (ordinary) std::rotate(entries.begin(), entries.begin() + 1, entries.end());
    uint8_t reg = 1;
    for (const auto& [key, v] : entries) {
      code.push_back(I(LOAD_CONST, reg++, 0, 0, static_cast<int32_t>(k.size())));
      k.push_back(KS(key));
      if (v.Kind == ConstantKind::Nil) {
        code.push_back(I(MAKE_VECTOR, reg++, 0, 1, 0));
      } else {
        code.push_back(I(LOAD_CONST, reg++, 0, 0, static_cast<int32_t>(k.size())));
        k.push_back(v);
      }
    }
    code.push_back(I(MAKE_DICT, into, 1, 0, static_cast<int32_t>(entries.size())));
  };
  build(true, 14);
  build(plain, 0);
  // A reader's LOAD_CONST of -1 loads the key "$tavrine".
  k.push_back(KS("$tavrine"));
  for (Instruction& in : reader) {
    if (in.Op == LOAD_CONST && in.Imm == -1) in.Imm = static_cast<int32_t>(k.size() - 1);
    code.push_back(in);
  }
  code.push_back(I(RETURN, 0));
  return assemble(std::move(k), {{code, 16}});
}

// Every way the machine runs a program, the view arena included.
Outcome everyWay(const Module& m, const std::string& label) {
  Outcome plain = runAllWays(m, {}, label);
  for (bool prepared : {false, true})
    for (const Outcome& o : runRendering(m, prepared, 3)) {
      EXPECT_EQ(o.text, plain.text) << label << " (view arena)";
      EXPECT_EQ(o.count, plain.count) << label << " (view arena)";
    }
  return plain;
}

TEST(CompactScreenValues, ReadLikeTheirPlainDictionaries) {
  struct Reader {
    const char* name;
    std::vector<Instruction> code;
  };
  const std::vector<Reader> readers = {
      {"display", {}},
      {"json", {I(JSON_STRINGIFY, 0, 0)}},
      {"length", {I(LENGTH, 0, 0)}},
      {"get", {I(LOAD_CONST, 15, 0, 0, -1), I(COLLECTION_GET, 0, 0, 15)}},
      {"dict tag", {I(UNBOX_DYNAMIC, 0, 0, 0, 6)}},
      {"terminal tag", {I(UNBOX_DYNAMIC, 0, 0, 0, 12)}},
      {"stringify", {I(DYNAMIC_STRINGIFY, 0, 0)}},
      {"equal", {I(EQUAL_VALUE, 0, 0, 14)}},
      {"equal inside vectors", {I(MAKE_VECTOR, 0, 0, 0, 1), I(MAKE_VECTOR, 14, 14, 0, 1), I(EQUAL_VALUE, 0, 0, 14)}},
      {"assoc", {I(LOAD_CONST, 15, 0, 0, -1), I(DICT_ASSOC, 0, 0, 15, 14)}},
      {"merge", {I(DICT_MERGE, 0, 14, 0)}},
  };
  for (const Literal& lit : literals()) {
    Module m = literalProgram(lit, false, {});
    auto ex = validatedExecutor({}, nullptr, m);
    ASSERT_TRUE(ex);
    for (TransientViewArena* arena : {static_cast<TransientViewArena*>(nullptr), &(*ex)->transientViews()}) {
      auto made = (*ex)->executeFunction(0, {}, arena);
      ASSERT_TRUE(made) << lit.name;
      EXPECT_EQ(made->is(value::ObjectKind::CompactTerminal), lit.compact) << lit.name;
    }
    for (const Reader& reader : readers) {
      std::string label = std::string(lit.name) + ", " + reader.name;
      Outcome compact = everyWay(literalProgram(lit, false, reader.code), label);
      Outcome plain = everyWay(literalProgram(lit, true, reader.code), label + " (plain)");
      EXPECT_EQ(compact.text, plain.text) << label;
      EXPECT_EQ(compact.count, plain.count) << label;
    }
  }
}

// [7, "s", range 0..2] (or its first `count` elements) as a view element
// vector (C = 1) or an ordinary one, then `reader` on r0.
Module elementsProgram(bool viewElements, int32_t count, std::vector<Instruction> reader) {
  std::vector<Instruction> code = {I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_CONST, 4, 0, 0, 2),
                                   I(LOAD_CONST, 5, 0, 0, 3), I(RANGE, 3, 4, 5),
                                   I(MAKE_VECTOR, 0, 1, static_cast<uint8_t>(viewElements ? 1 : 0), count)};
  for (const Instruction& in : reader) code.push_back(in);
  code.push_back(I(RETURN, 0));
  return assemble({K(7), KS("s"), K(0), K(2), K(1)}, {{code, 8}, {{I(MOVE, 0, 0), I(RETURN, 0)}, 1, 1}});
}

TEST(ViewElementVectors, ReadLikeOrdinaryVectors) {
  struct Reader {
    const char* name;
    std::vector<Instruction> code;
  };
  const std::vector<Reader> readers = {
      {"display", {}},
      {"json", {I(JSON_STRINGIFY, 0, 0)}},
      {"length", {I(LENGTH, 0, 0)}},
      {"empty", {I(EMPTY, 0, 0)}},
      {"get", {I(LOAD_CONST, 6, 0, 0, 4), I(VECTOR_GET, 0, 0, 6)}},
      {"vector tag", {I(UNBOX_DYNAMIC, 0, 0, 0, 5)}},
      {"append", {I(VECTOR_APPEND, 0, 0, 1)}},
      {"slice", {I(LOAD_CONST, 6, 0, 0, 4), I(SLICE, 0, 0, 6, 5)}},
      {"rest", {I(VECTOR_REST, 0, 0)}},
      {"map", {I(LOAD_FUNCTION, 6, 0, 0, 1), I(MAP, 0, 6, 0)}},
      {"equal to ordinary", {I(MAKE_VECTOR, 6, 1, 0, 3), I(EQUAL_VALUE, 0, 0, 6)}},
  };
  for (int32_t count : {0, 1, 2, 3})
    for (const Reader& reader : readers) {
      std::string label = std::string(reader.name) + " of " + std::to_string(count);
      Outcome compact = everyWay(elementsProgram(true, count, reader.code), label);
      Outcome plain = everyWay(elementsProgram(false, count, reader.code), label + " (ordinary)");
      EXPECT_EQ(compact.text, plain.text) << label;
      EXPECT_EQ(compact.count, plain.count) << label;
    }
  EXPECT_EQ(run(elementsProgram(true, 3, {})).text, "= [7 \"s\" [0 1]]");
}

// Code with its constants interned as they are named.
struct Code {
  std::vector<Constant> k;
  std::vector<Instruction> code;
  int32_t constant(Constant c) {
    for (size_t i = 0; i < k.size(); ++i)
      if (k[i].Kind == c.Kind && k[i].Int == c.Int && k[i].String == c.String) return static_cast<int32_t>(i);
    k.push_back(std::move(c));
    return static_cast<int32_t>(k.size() - 1);
  }
  void load(uint8_t r, Constant c) { code.push_back(I(LOAD_CONST, r, 0, 0, constant(std::move(c)))); }
  void move(uint8_t to, uint8_t from) { code.push_back(I(MOVE, to, from)); }
  void op(Instruction in) { code.push_back(in); }
};

// f(x): [keyed view of x, keyed sequence of it, terminal of width x with a
// drawing at x, workspace of width x holding a split of size x holding a
// pane, view with property x whose children a MAP makes as keyed views of
// x and x + 1, range 0..x] as a vector.
Module renderProgram() {
  Code c;
  const uint8_t x = 0;
  // r1..r6: a keyed view of r7 as key and value -> r30
  auto keyed = [&](uint8_t from, uint8_t out) {
    c.load(1, KS("$tavrine")), c.load(2, KS("keyed-views")), c.load(3, KS("key")), c.move(4, from);
    c.load(5, KS("value")), c.move(6, from), c.op(I(MAKE_DICT, out, 1, 0, 3));
  };
  keyed(x, 30);
  c.op(I(MAKE_VECTOR, 9, 30, 1, 1));
  c.load(1, KS("$tavrine")), c.load(2, KS("keyed-sequence")), c.load(3, KS("items")), c.move(4, 9);
  c.op(I(MAKE_DICT, 31, 1, 0, 2));
  // terminal
  c.load(10, KS("white")), c.load(11, KS("hi"));
  c.op(I(MAKE_TERMINAL_DRAW, 12, x, x, PackTerminalDraw(TerminalDrawKind::Text, 10, 11)));
  c.op(I(MAKE_VECTOR, 13, 12, 1, 1));
  c.load(1, KS("$tavrine")), c.load(2, KS("terminal")), c.load(3, KS("width")), c.move(4, x);
  c.load(5, KS("height")), c.load(6, K(2)), c.load(7, KS("draws")), c.move(8, 13);
  c.op(I(MAKE_DICT, 32, 1, 0, 4));
  // pane -> r14, split -> r15, workspace -> r33
  c.load(1, KS("$tavrine")), c.load(2, KS("terminal-pane")), c.load(3, KS("id")), c.load(4, KS("p"));
  c.load(5, KS("title")), c.load(6, KS("Log")), c.load(7, KS("content")), c.move(8, x);
  c.op(I(MAKE_DICT, 14, 1, 0, 4));
  c.load(1, KS("$tavrine")), c.load(2, KS("terminal-split")), c.load(3, KS("direction")), c.load(4, KS("row"));
  c.load(5, KS("size")), c.move(6, x), c.load(7, KS("first")), c.move(8, 14), c.load(9, KS("second")), c.move(10, x);
  c.op(I(MAKE_DICT, 15, 1, 0, 5));
  c.load(1, KS("$tavrine")), c.load(2, KS("workspace")), c.load(3, KS("width")), c.move(4, x);
  c.load(5, KS("height")), c.load(6, K(1)), c.load(7, KS("root")), c.move(8, 15);
  c.op(I(MAKE_DICT, 33, 1, 0, 4));
  // view: property x, children mapped from [x, x + 1]
  c.op(I(MAKE_VECTOR, 16, x, 1, 1));
  c.move(17, x), c.op(I(INT_BINARY_CONST, 18, x, 0, c.constant(K(1))));  // r18 = x + 1
  c.op(I(MAKE_VECTOR, 19, 17, 0, 2));
  c.op(I(LOAD_FUNCTION, 20, 0, 0, 1));
  c.op(I(MAP, 21, 20, 19));
  c.op(I(MAKE_VIEW, 34, 16, 21, c.constant(KS(std::string("li\0label", 8)))));
  // range
  c.load(22, K(0)), c.op(I(RANGE, 35, 22, x));
  c.op(I(MAKE_VECTOR, 0, 30, 0, 6));
  c.op(I(RETURN, 0));
  // f1(y): a keyed view of y.
  Code f;
  f.k = c.k;
  f.load(1, KS("$tavrine")), f.load(2, KS("keyed-views")), f.load(3, KS("key")), f.move(4, 0);
  f.load(5, KS("value")), f.move(6, 0), f.op(I(MAKE_DICT, 0, 1, 0, 3)), f.op(I(RETURN, 0));
  return assemble(f.k, {{c.code, 36, 1}, {f.code, 8, 1}});
}

std::string snapshot(const Value& render) { return value::Display(value::jsonStringify(render)); }

TEST(CompactScreenValues, KeptRendersSurviveLaterRenders) {
  for (bool prepared : {false, true}) {
    Module m = renderProgram();
    auto ex = validatedExecutor({}, nullptr, prepared ? vm::Prepare(m) : m);
    ASSERT_TRUE(ex);
    TransientViewArena* arena = &(*ex)->transientViews();
    auto first = (*ex)->executeFunction(0, {Value::integer(3)}, arena);
    ASSERT_TRUE(first) << first.error().text();
    std::string before = snapshot(*first);
    auto alone = (*ex)->executeFunction(0, {Value::integer(3)});
    ASSERT_TRUE(alone);
    EXPECT_EQ(before, snapshot(*alone)) << "the arena changes no value";
    EXPECT_NE(before.find(R"(\"key\":3)"), std::string::npos) << before;
    for (int64_t x : {5, 3, 1, 4}) {
      auto later = (*ex)->executeFunction(0, {Value::integer(x)}, arena);
      ASSERT_TRUE(later);
      auto fresh = (*ex)->executeFunction(0, {Value::integer(x)});
      EXPECT_EQ(snapshot(*later), snapshot(*fresh)) << x;
      EXPECT_EQ(snapshot(*first), before) << "after rendering " << x << (prepared ? " (prepared)" : "");
    }
  }
}

TEST(CompactScreenValues, RecordsNoOneKeptAreReused) {
  Module m = renderProgram();
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  TransientViewArena* arena = &(*ex)->transientViews();
  // Keyed view, sequence, terminal and the view's children.
  auto objects = [](const Value& render) {
    const auto& items = value::asList(render)->items;
    const auto* view = value::asView(items[4]);
    return std::vector<const void*>{items[0].object(), items[1].object(), items[2].object(), items[3].object(),
                                    view ? view->children.compact.get() : nullptr};
  };
  std::vector<const void*> first;
  {
    auto r = (*ex)->executeFunction(0, {Value::integer(1)}, arena);
    ASSERT_TRUE(r);
    first = objects(*r);
  }
  ASSERT_NE(first[4], nullptr) << "the MAP of keyed views gathers them in a view element vector";
  auto second = (*ex)->executeFunction(0, {Value::integer(2)}, arena);
  ASSERT_TRUE(second);
  EXPECT_EQ(objects(*second), first) << "the records come back from the arena";
  auto alone = (*ex)->executeFunction(0, {Value::integer(2)});
  ASSERT_TRUE(alone);
  EXPECT_EQ(snapshot(*second), snapshot(*alone));
  const auto* view = value::asView(value::asList(*alone)->items[4]);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->children.compact.get(), nullptr) << "without the arena MAP builds an ordinary vector";
}

// MAP with the identity callback over a vector of `input` elements: 'k' a
// keyed view, 'i' an Int, 's' a String. Returns the MAP's result.
Module mapOver(std::string_view input, Instruction callbackFirst = I(MOVE, 0, 0)) {
  Code c;
  uint8_t next = 10;
  for (char e : input) {
    if (e == 'k') {
      c.load(1, KS("$tavrine")), c.load(2, KS("keyed-views")), c.load(3, KS("key")), c.load(4, KS("k"));
      c.load(5, KS("value")), c.load(6, K(next)), c.op(I(MAKE_DICT, next, 1, 0, 3));
    } else {
      c.load(next, e == 'i' ? K(next) : KS("s"));
    }
    ++next;
  }
  c.op(I(MAKE_VECTOR, 7, 10, 0, static_cast<int32_t>(input.size())));
  c.op(I(LOAD_FUNCTION, 8, 0, 0, 1));
  c.op(I(MAP, 0, 8, 7));
  c.op(I(RETURN, 0));
  return assemble(c.k, {{c.code, 24}, {{callbackFirst, I(RETURN, 0)}, 2, 1}});
}

TEST(CompactScreenValues, MapGathersKeyedViewsLikeAnOrdinaryMap) {
  struct Row {
    const char* input;
    Instruction callback;
    const char* expected;
  } rows[] = {
      {"kk", I(MOVE, 0, 0), R"(= [{:$tavrine "keyed-views" :key "k" :value 10} {:$tavrine "keyed-views" :key "k" :value 11}])"},
      {"kik", I(MOVE, 0, 0), R"(= [{:$tavrine "keyed-views" :key "k" :value 10} 11 {:$tavrine "keyed-views" :key "k" :value 12}])"},
      {"ik", I(MOVE, 0, 0), R"(= [10 {:$tavrine "keyed-views" :key "k" :value 11}])"},
      {"k", I(MOVE, 0, 0), R"(= [{:$tavrine "keyed-views" :key "k" :value 10}])"},
      {"", I(MOVE, 0, 0), "= []"},
      // A later callback fails: nothing of the gathered vector is seen.
      {"kks", I(UNBOX_DYNAMIC, 1, 0, 0, 6), "! t.tvn:1:2: dynamic value is not Dict"},
      {"kik", I(UNBOX_DYNAMIC, 1, 0, 0, 6), "! t.tvn:1:2: dynamic value is not Dict"},
  };
  for (const Row& row : rows) {
    Module m = mapOver(row.input, row.callback);
    std::string label = std::string("map over ") + row.input;
    Outcome plain = everyWay(m, label);
    EXPECT_EQ(plain.text, row.expected) << label;
    uint64_t whole = plain.count;
    for (uint64_t budget = whole > 6 ? whole - 6 : 1; budget <= whole + 1; ++budget) {
      Limits limits{budget, 0, std::nullopt};
      Outcome capped = runAllWays(m, limits, label);
      for (const Outcome& o : runRendering(m, true, 2, limits)) {
        EXPECT_EQ(o.text, capped.text) << label << " budget " << budget;
        EXPECT_EQ(o.count, capped.count) << label << " budget " << budget;
      }
    }
  }
}

// f(s): the slices [i, i + 3) of s for i below 20, by `op` (more slices than
// the arena's cache has slots).
Module slices(Opcode op) {
  Code c;
  for (uint8_t i = 0; i < 20; ++i) {
    c.load(1, K(i)), c.load(2, K(i + 3));
    c.op(I(op, static_cast<uint8_t>(10 + i), 0, 1, 2));
  }
  c.op(I(MAKE_VECTOR, 3, 10, 0, 20));
  c.op(I(RETURN, 3));
  return assemble(c.k, {{c.code, 30, 1}});
}

TEST(CompactScreenValues, SlicesOnTheArenaAreTheUncachedSlices) {
  const std::string texts[] = {"héllo wörld, abcdefghijklmnop", "héllo wörld, abcdefghijklmnop", "short",
                               std::string("\xff\xfe" "abcdefghijklmnopqrstuvwxyz"), "héllo wörld, abcdefghijklmnop"};
  for (Opcode op : {SLICE, DYNAMIC_SLICE}) {
    auto ex = validatedExecutor({}, nullptr, vm::Prepare(slices(op)));
    ASSERT_TRUE(ex);
    std::vector<std::pair<Value, std::string>> kept;
    for (const std::string& text : texts) {
      std::vector<Value> args = {value::makeString(text)};
      auto cached = (*ex)->executeFunction(0, args, &(*ex)->transientViews());
      ASSERT_TRUE(cached);
      Outcome plain = describe(**ex, (*ex)->executeFunction(0, args));
      EXPECT_EQ("= " + value::Display(*cached), plain.text) << String(op) << " " << text;
      kept.emplace_back(*cached, plain.text);
    }
    for (const auto& [v, text] : kept) EXPECT_EQ("= " + value::Display(v), text) << "kept slices unchanged";
  }
}

// f(angle): the cast-frame of a 3 x 3 ring of walls from its centre.
Module castFrame() {
  Code c;
  for (uint8_t i = 0; i < 9; ++i) c.load(static_cast<uint8_t>(1 + i), K(i == 4 ? 0 : i + 1));
  c.op(I(MAKE_VECTOR, 11, 1, 0, 9));
  c.load(12, K(3)), c.load(13, K(3)), c.load(14, KF(1.5)), c.load(15, KF(1.5)), c.move(16, 0);
  c.load(17, KF(1.0)), c.load(18, K(1)), c.load(19, KF(10.0));
  c.op(I(INTRINSIC, 20, 11, 9, c.constant(KS("ray3d.cast-frame"))));
  c.op(I(RETURN, 20));
  return assemble(c.k, {{c.code, 21, 1}});
}

std::string frameText(const Value& v) {
  if (!v.is(value::ObjectKind::RayFrame)) return "no frame: " + value::Display(v);
  return value::Display(v.as<value::RayFrameValue>()->flatList());
}

TEST(CompactScreenValues, RayFramesOfTheArenaNeverChangeAKeptFrame) {
  auto ex = validatedExecutor({}, nullptr, castFrame());
  ASSERT_TRUE(ex);
  TransientViewArena* arena = &(*ex)->transientViews();
  const Value ahead = Value::floating(0), down = Value::floating(1.5707963267948966);
  auto first = (*ex)->executeFunction(0, {ahead}, arena);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(frameText(*first), "[0.5 0 6 2 1]");
  auto second = (*ex)->executeFunction(0, {down}, arena);
  ASSERT_TRUE(second);
  EXPECT_EQ(frameText(*first), "[0.5 0 6 2 1]") << "a kept frame is not cast into again";
  auto alone = (*ex)->executeFunction(0, {down});
  ASSERT_TRUE(alone);
  EXPECT_EQ(frameText(*second), frameText(*alone));
  EXPECT_NE(second->object(), first->object());
  // A frame no one kept is the one the next render casts into.
  const void* unkept = second->object();
  *second = Value();
  auto third = (*ex)->executeFunction(0, {ahead}, arena);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->object(), unkept);
  EXPECT_EQ(frameText(*third), "[0.5 0 6 2 1]");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
