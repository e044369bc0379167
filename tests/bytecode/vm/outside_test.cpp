// Natives, JSON, screen values and the state-dictionary mode.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/value_ops.h"
#include "value/display.h"
#include "value/terminal.h"
#include "value/views.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using value::Value;

Instruction loadOutside(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

TEST(Intrinsics, CallsAndFailurePositions) {
  // INTRINSIC takes its name from constant 0 and one argument from r1, so -3 goes in and r0 holds
  // 3.
  Module abs = assemble({KS("math.abs"), K(-3)}, {{{loadOutside(1, 1), I(INTRINSIC, 0, 1, 1, 0), I(RETURN, 0)}, 2}});
  EXPECT_EQ(run(abs).text, "= 3");

  // testing.is-true fails at the INTRINSIC in the outermost frame, and at
  // the caller's call site when it runs inside a called function.
  std::vector<Constant> k = {KS("testing.is-true"), KB(false)};
  Module outer = assemble(k, {{{loadOutside(1, 1), I(INTRINSIC, 0, 1, 1, 0), I(RETURN, 0)}, 2}});
  Outcome o = run(outer);
  // With start position 0, rfind can match only at the front, which makes this a prefix test. A
  // place is the instruction index plus one, then the function index plus one: INTRINSIC is
  // instruction 1 of function 0, hence 2:1.
  EXPECT_EQ(o.text.rfind("! t.tvn:2:1: ", 0), 0u) << o.text;
  // INTRINSIC now sits at 1:2, instruction 0 of function 1, yet the expected place stays 2:1,
  // where function 0 makes the call.
  Module wrapped = assemble(k, {{{loadOutside(1, 1), I(CALL_DIRECT, 0, 1, 1, 1), I(RETURN, 0)}, 2},
                                {{I(INTRINSIC, 0, 0, 1, 0), I(RETURN, 0)}, 1, 1}});
  Outcome w = run(wrapped);
  EXPECT_EQ(w.text.rfind("! t.tvn:2:1: ", 0), 0u) << w.text;
  // The prefix is 13 characters long, so only the messages are compared: the extra frame must not
  // change the wording.
  EXPECT_EQ(w.text.substr(13), o.text.substr(13));
}

TEST(Json, ParseAndStringify) {
  std::vector<Constant> k = {KS("{\"b\": [1, 2.5, \"x\"], \"a\": null}"), KS("[1, 2"), K(3), KS("b"), KS("<&>"),
                             KF(1e21), KF(1e-7), KF(100.0)};
  // r3 is the dictionary unwrapped from Ok, r5 its "b" list and r6 that list's length, 3. r6 and
  // r7 are adjacent so that MAKE_VECTOR can return both. The text has "b" first, but the output is
  // sorted by key.
  Module parse = assemble(k, {{{loadOutside(1, 0), I(JSON_PARSE, 2, 1), I(VARIANT_PAYLOAD, 3, 2), loadOutside(4, 3),
                                I(COLLECTION_GET, 5, 3, 4), I(LENGTH, 6, 5), I(JSON_STRINGIFY, 7, 3),
                                I(MAKE_VECTOR, 0, 6, 0, 2), I(RETURN, 0)},
                               8}});
  EXPECT_EQ(run(parse).text, "= [3 Ok(\"{\\\"a\\\":null,\\\"b\\\":[1,2.5,\\\"x\\\"]}\")]");
  // Malformed text does not stop the run: the result is a variant whose tag can be read. A
  // non-String operand, tested next, does stop it.
  Module broken = assemble(k, {{{loadOutside(1, 1), I(JSON_PARSE, 0, 1), I(VARIANT_TAG, 0, 0), I(RETURN, 0)}, 2}});
  EXPECT_EQ(run(broken).text, "= \"Error\"");
  Module notString = assemble(k, {{{loadOutside(1, 2), I(JSON_PARSE, 0, 1), I(RETURN, 0)}, 2}});
  EXPECT_EQ(run(notString).text, "! t.tvn:2:1: json.parse expects one String");
  Module texts = assemble(k, {{{loadOutside(1, 4), loadOutside(2, 5), loadOutside(3, 6), loadOutside(4, 7), I(MAKE_VECTOR, 5, 1, 0, 4),
                                I(JSON_STRINGIFY, 0, 5), I(RETURN, 0)},
                               6}});
  EXPECT_EQ(run(texts).text, "= Ok(\"[\\\"\\\\u003c\\\\u0026\\\\u003e\\\",1e+21,1e-7,100]\")");
}

TEST(Screens, ViewsAndDrawings) {
  // The explicit length, 3+1+5+1+8 = 18, keeps the embedded NULs; without it the string would end
  // at "div". Two property names follow the tag, so two values are the count that fits.
  std::string descriptor("div\0class\0on-click", 18);
  std::vector<Constant> k = {KS(descriptor), KS("box"), K(1), KS("text"), KS("white"), KF(0.5)};
  auto view = [&](int properties, bool intChildren) {
    std::vector<Instruction> code = {loadOutside(1, 1), loadOutside(2, 2), loadOutside(3, 2),
                                     I(MAKE_VECTOR, 4, 1, 1, properties), I(MAKE_VECTOR, 5, 0, 1, 0)};
    // Replaces the empty children vector with an Int. The extra load moves MAKE_VIEW from
    // instruction 5 to 6, so this failure is at 7:1 and not 6:1.
    if (intChildren) code.push_back(loadOutside(5, 2));
    code.push_back(I(MAKE_VIEW, 0, 4, 5, 0));
    code.push_back(I(RETURN, 0));
    return assemble(k, {{code, 6}});
  };
  EXPECT_EQ(run(view(2, false)).text, "= <View div>");
  EXPECT_EQ(run(view(3, false)).text, "! t.tvn:6:1: invalid view metadata or value vectors");
  EXPECT_EQ(run(view(2, true)).text, "! t.tvn:7:1: invalid view metadata or value vectors");

  int32_t packed = PackTerminalDraw(TerminalDrawKind::Text, 4, 3);
  Module draw = assemble(k, {{{loadOutside(1, 5), loadOutside(2, 2), loadOutside(3, 3), loadOutside(4, 4), I(MAKE_TERMINAL_DRAW, 0, 1, 2, packed),
                               I(RETURN, 0)},
                              5}});
  auto ex = validatedExecutor({}, nullptr, draw);
  ASSERT_TRUE(ex);
  auto result = (*ex)->Execute();
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->is(value::ObjectKind::TerminalDraw));
  const auto* d = result->as<value::TerminalDraw>();
  // A Float coordinate, 0.5 from r1, does not fail the run: the drawing is still made, with its
  // content and color, but marked not valid.
  EXPECT_FALSE(d->valid);  // x is a Float
  EXPECT_EQ(d->content, "text");
  EXPECT_EQ(d->color, "white");
}

TEST(Screens, EscapedViewsSurviveTheNextViewRun) {
  // Values of a run given the executor's transient arena are never reused
  // by the next such run: a view or closure kept by the caller stays as it was.
  std::string descriptor("p\0text", 6);
  // The argument in r0 ends up both as the view's "text" property and as the closure's capture, so
  // either one would reveal reused storage.
  Module m = assemble({KS(descriptor)}, {{{I(MAKE_VECTOR, 1, 0, 1, 1), I(MAKE_VECTOR, 2, 0, 1, 0),
                                           I(MAKE_VIEW, 3, 1, 2, 0), I(MAKE_CLOSURE, 4, 0, 1, 1),
                                           I(MAKE_VECTOR, 5, 3, 0, 2), I(RETURN, 5)},
                                          6, 1},
                                         {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1}});
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  auto first = (*ex)->executeFunction(0, {Value::integer(1)}, &(*ex)->transientViews());
  ASSERT_TRUE(first);
  // Runs while the first result is still held; the different argument, 2, would show up in the
  // kept values if their storage were taken again.
  auto second = (*ex)->executeFunction(0, {Value::integer(2)}, &(*ex)->transientViews());
  ASSERT_TRUE(second);
  const auto* kept = value::asList(*first);
  ASSERT_TRUE(kept && kept->items.size() == 2);
  const auto* view = value::asView(kept->items[0]);
  ASSERT_TRUE(view);
  EXPECT_EQ(value::Display(view->properties.at(0)), "1");
  EXPECT_EQ(resultText((*ex)->executeCallable(kept->items[1], {})), "= 1");
}

TEST(StateDictionaries, CountOfDictionariesMade) {
  Module m = assemble({KS("a"), K(1)}, {{{loadOutside(1, 0), loadOutside(2, 1), I(MAKE_DICT, 3, 1, 0, 1), I(DICT_ASSOC, 0, 3, 1, 2),
                                          I(RETURN, 0)}, 4}});
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  auto model = (*ex)->executeFunction(0, {}, nullptr, true);
  ASSERT_TRUE(model);
  EXPECT_EQ(value::Display(*model), "{:a 1}");
  // One dictionary from MAKE_DICT and one from DICT_ASSOC, which counts even though it puts the
  // same value under the same key.
  EXPECT_EQ((*ex)->stateDictCount(), 2u);
}

}  // namespace
}  // namespace tavrine::bytecode::testing
