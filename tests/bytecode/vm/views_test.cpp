// View descriptors as preparation derives them, MAKE_VIEW's use of them, and
// the executor's view arena: records reused across renders only when no one
// kept them, and string caches that give exactly the uncached strings.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"
#include "value/display.h"
#include "value/functions.h"
#include "value/terminal.h"
#include "value/views.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using value::Value;

Instruction loadView(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// View metadata text: the tag and the property names, NUL-separated.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '\0';
    out += p;
  }
  return out;
}

// One view with no properties or children per constant named in `views`;
// returns the last view.
Module viewsOf(std::vector<Constant> constants, std::vector<int32_t> views) {
  std::vector<Instruction> code = {I(MAKE_VECTOR, 1, 0, 1, 0), I(MAKE_VECTOR, 2, 0, 1, 0)};
  for (int32_t k : views) code.push_back(I(MAKE_VIEW, 0, 1, 2, k));
  code.push_back(I(RETURN, 0));
  return assemble(std::move(constants), {{code, 3}});
}

TEST(ViewPreparation, StylesheetViewsAndMayRenderStylesheets) {
  struct Row {
    std::vector<std::string> tags;
    bool descriptors, stylesheet;
  } rows[] = {
      {{}, false, false},
      {{"div", "button"}, true, false},
      {{"div", "style-rule"}, true, true},
      {{"stylesheet"}, true, true},
      {{"media-rule"}, true, true},
      {{"pixel-text"}, true, false},
  };
  for (const Row& row : rows) {
    std::vector<Constant> k;
    std::vector<int32_t> views;
    for (const std::string& tag : row.tags) {
      views.push_back(static_cast<int32_t>(k.size()));
      k.push_back(KS(tag));
    }
    Module m = row.tags.empty() ? assemble({K(1)}, {{{loadView(0, 0), I(RETURN, 0)}, 1}}) : viewsOf(k, views);
    Module prepared = vm::Prepare(m);
    std::string name = row.tags.empty() ? "no views" : row.tags.back();
    EXPECT_EQ(!prepared.plans.viewDescriptors.empty(), row.descriptors) << name;
    EXPECT_EQ(prepared.hasStylesheetViews, row.stylesheet) << name;
    auto ex = validatedExecutor({}, nullptr, prepared);
    ASSERT_TRUE(ex) << name;
    EXPECT_EQ((*ex)->MayRenderStylesheets(), !row.descriptors || row.stylesheet) << name;
  }
}

TEST(ViewPreparation, OneSlotPerConstantWithItsOwnIdentity) {
  std::string divText("div\0class", 9);
  std::string broken("div\0\0x", 6);  // an empty property name
  Module m = viewsOf({K(1), KS(divText), KS("span"), KS(divText), KS(broken)}, {1, 3, 1, 4});  // prepared only
  Module prepared = vm::Prepare(m);
  ASSERT_EQ(prepared.plans.viewDescriptors.size(), 5u);
  EXPECT_EQ(prepared.plans.viewDescriptors[0], nullptr) << "not a view constant";
  EXPECT_EQ(prepared.plans.viewDescriptors[2], nullptr) << "named by no MAKE_VIEW";
  for (int k : {1, 3}) {
    const auto& d = prepared.plans.viewDescriptors[k];
    ASSERT_TRUE(d && d->valid) << k;
    EXPECT_EQ(d->identity, static_cast<uint32_t>(k + 1));
    EXPECT_EQ(d->tag, "div");
    EXPECT_EQ(d->propertyNames, std::vector<std::string>{"class"});
  }
  ASSERT_TRUE(prepared.plans.viewDescriptors[4]);
  EXPECT_FALSE(prepared.plans.viewDescriptors[4]->valid) << "kept invalid; preparation does not fail";
  // Preparing again derives the same slots.
  Module again = vm::Prepare(prepared);
  for (int k : {1, 3}) EXPECT_EQ(again.plans.viewDescriptors[k]->identity, prepared.plans.viewDescriptors[k]->identity);
  // An invalid slot makes MAKE_VIEW parse again and fail at that instruction.
  Module failing = viewsOf({KS("div"), KS(broken)}, {0, 1});
  ASSERT_FALSE(vm::Prepare(failing).plans.viewDescriptors[1]->valid);
  EXPECT_EQ(run(failing, {}, true).text, "! t.tvn:4:1: invalid view metadata or value vectors");
  EXPECT_EQ(run(failing).text, "! t.tvn:4:1: invalid view metadata or value vectors");
}

TEST(ViewPreparation, DescriptorParsing) {
  using R = value::PropertyRole;
  std::string full = joined({"button", "on-click", "$tavrine-model-on-click", "label", "key", "style",
                             "$tavrine-bind-input"});
  value::ViewDescriptor d = value::parseViewDescriptor(full);
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.tag, "button");
  EXPECT_EQ(d.propertyRoles, (std::vector<R>{R::Event, R::ModelBinding, R::Render, R::Key, R::Style, R::ModelBinding}));
  EXPECT_EQ(d.modelActions, (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(d.propertyOrder, (std::vector<uint32_t>{5, 1, 3, 2, 0, 4}));
  EXPECT_TRUE(d.bindInput);
  EXPECT_EQ(d.renderPropertyCount, 2u);
  EXPECT_EQ(d.eventPropertyCount, 1u);
  EXPECT_EQ(d.identity, 0u);

  value::ViewDescriptor plain = value::parseViewDescriptor(std::string("on-x\0on-y", 9));
  EXPECT_EQ(plain.tag, "on-x");
  EXPECT_EQ(plain.modelActions, std::vector<bool>{false}) << "no model-action companion";
  EXPECT_FALSE(plain.bindInput);

  struct Row {
    std::string text;
    bool valid;
  } rows[] = {
      {"div", true},
      {std::string("\0a", 2), false},         // empty tag
      {std::string("div\0", 4), false},       // trailing empty name
      {std::string("div\0\0a", 6), false},    // empty name in the middle
      {std::string("div\0a\0b", 7), true},
  };
  for (const Row& row : rows) EXPECT_EQ(value::parseViewDescriptor(row.text).valid, row.valid) << row.text.size();
  std::string many = "div";
  for (size_t i = 0; i < value::kMaxViewProperties; ++i) many += std::string("\0p", 2);
  EXPECT_TRUE(value::parseViewDescriptor(many).valid) << "65,536 properties";
  many += std::string("\0p", 2);
  EXPECT_FALSE(value::parseViewDescriptor(many).valid) << "65,537 properties";
}

TEST(MakeView, PreparedViewsShareTheirConstantsDescriptor) {
  Module m = assemble({KS(std::string("p\0text", 6)), K(7)},
                      {{{loadView(3, 1), I(MAKE_VECTOR, 1, 3, 1, 1), I(MAKE_VECTOR, 2, 0, 1, 0), I(MAKE_VIEW, 4, 1, 2, 0),
                         I(MAKE_VIEW, 5, 1, 2, 0), I(MAKE_VECTOR, 0, 4, 0, 2), I(RETURN, 0)},
                        6}});
  for (bool prepared : {false, true}) {
    auto ex = validatedExecutor({}, nullptr, prepared ? vm::Prepare(m) : m);
    ASSERT_TRUE(ex);
    auto result = (*ex)->Execute();
    ASSERT_TRUE(result);
    const auto* list = value::asList(*result);
    ASSERT_TRUE(list && list->items.size() == 2);
    const auto* first = value::asView(list->items[0]);
    const auto* second = value::asView(list->items[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->descriptor == second->descriptor, prepared);
    EXPECT_EQ(first->descriptor->identity, prepared ? 1u : 0u);
    EXPECT_EQ(value::Display(first->properties.at(0)), "7");
    EXPECT_EQ(first->children.size(), 0u) << "an empty child vector gives no children";
  }
}

// f(x): [view with property x, closure of one capture giving x, closure of
// two captures giving x, drawing at x, text of x, "n=" + that text, its
// first three characters].
Module viewRenderProgram() {
  std::string descriptor("p\0text", 6);
  int32_t packed = PackTerminalDraw(TerminalDrawKind::Text, 4, 5);
  std::vector<Instruction> code = {
      I(MOVE, 1, 0),                       // r1 = x
      I(MAKE_VECTOR, 2, 1, 1, 1),          // props [x]
      I(MAKE_VECTOR, 3, 0, 1, 0),          // no children
      I(MAKE_VIEW, 10, 2, 3, 0),           // r10 view
      I(MAKE_CLOSURE, 11, 1, 1, 1),        // r11 closure, one capture
      loadView(6, 1), I(MOVE, 7, 1),           // r6 = "s", r7 = x
      I(MAKE_CLOSURE, 12, 6, 2, 2),        // r12 closure capturing ("s", x), returns capture 1
      loadView(4, 2), loadView(5, 3),              // color, content
      I(MAKE_TERMINAL_DRAW, 13, 0, 0, packed),
      I(STRINGIFY, 14, 0),                 // r14 text of x
      loadView(8, 4), I(MOVE, 9, 14),          // "n=", text
      I(CONCAT_STRING, 15, 8, 0, 2),       // r15
      loadView(6, 5), loadView(7, 6),              // 0, 3
      I(STRING_SLICE, 16, 15, 6, 7),       // r16 first three characters
      I(MAKE_VECTOR, 0, 10, 0, 7),
      I(RETURN, 0),
  };
  return assemble({KS(descriptor), KS("s"), KS("white"), KS("text"), KS("n="), K(0), K(3)},
                  {{code, 17, 1},
                   {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1},
                   {{I(LOAD_CAPTURE, 0, 0, 0, 1), I(RETURN, 0)}, 1}});
}

// Everything a later render could disturb, read out of one render's result.
std::string snapshot(Executor& ex, const Value& result) {
  const auto* list = value::asList(result);
  if (!list || list->items.size() != 7) return "not a render";
  const auto* view = value::asView(list->items[0]);
  const auto* draw = list->items[3].is(value::ObjectKind::TerminalDraw) ? list->items[3].as<value::TerminalDraw>()
                                                                         : nullptr;
  if (!view || !draw) return "not a render";
  return value::Display(view->properties.at(0)) + " " + resultText(ex.executeCallable(list->items[1], {})) + " " +
         resultText(ex.executeCallable(list->items[2], {})) + " " + std::to_string(draw->x) + " " +
         value::Display(list->items[4]) + " " + value::Display(list->items[5]) + " " + value::Display(list->items[6]);
}

TEST(ViewArena, KeptValuesSurviveLaterRenders) {
  for (bool prepared : {false, true}) {
    Module m = viewRenderProgram();
    auto ex = validatedExecutor({}, nullptr, prepared ? vm::Prepare(m) : m);
    ASSERT_TRUE(ex);
    TransientViewArena* arena = &(*ex)->transientViews();
    auto first = (*ex)->executeFunction(0, {Value::integer(1)}, arena);
    ASSERT_TRUE(first) << first.error().text();
    std::string before = snapshot(**ex, *first);
    EXPECT_EQ(before, "1 = 1 = 1 1 \"1\" \"n=1\" \"n=1\"");
    // Later renders with other data, and one with the same data, which the
    // caches answer from the first render's strings.
    for (int64_t x : {22, 1, 333}) {
      auto later = (*ex)->executeFunction(0, {Value::integer(x)}, arena);
      ASSERT_TRUE(later);
      EXPECT_EQ(snapshot(**ex, *first), before) << "after rendering " << x << (prepared ? " (prepared)" : "");
    }
    // Without an arena the same render gives the same values.
    auto alone = (*ex)->executeFunction(0, {Value::integer(333)});
    ASSERT_TRUE(alone);
    EXPECT_EQ(snapshot(**ex, *alone), "333 = 333 = 333 333 \"333\" \"n=333\" \"n=3\"");
  }
}

TEST(ViewArena, RecordsNoOneKeptAreReused) {
  Module m = viewRenderProgram();
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  TransientViewArena* arena = &(*ex)->transientViews();
  // The closure's record, not the function value that carries it out of
  // the run (made afresh by every run).
  auto objects = [](const Value& render) {
    const auto* list = value::asList(render);
    const auto* function = list->items[1].is(value::ObjectKind::Function) ? list->items[1].as<value::FunctionValue>()
                                                                             : nullptr;
    return std::vector<const void*>{list->items[0].object(), function ? function->compact.get() : nullptr,
                                    list->items[3].object()};
  };
  std::vector<const void*> first;
  {
    auto r = (*ex)->executeFunction(0, {Value::integer(1)}, arena);
    ASSERT_TRUE(r);
    first = objects(*r);
  }
  auto second = (*ex)->executeFunction(0, {Value::integer(2)}, arena);
  ASSERT_TRUE(second);
  EXPECT_EQ(objects(*second), first) << "view, closure and drawing records come back from the arena";
  EXPECT_EQ(snapshot(**ex, *second), "2 = 2 = 2 2 \"2\" \"n=2\" \"n=2\"");
}

// f(n, s): the concatenation over i below n of the first two characters of
// s + text(i): more stringifies, concatenations and slices than the caches
// have slots.
Module cacheProgram() {
  std::vector<Instruction> code = {
      loadView(2, 0), loadView(3, 1), loadView(7, 0), loadView(8, 2),
      I(LESS_INT, 9, 2, 0),              // 4
      I(JUMP_FALSE, 9, 0, 0, 16),
      I(MOVE, 10, 1), I(STRINGIFY, 11, 2),
      I(CONCAT_STRING, 5, 10, 0, 2),
      I(STRING_SLICE, 6, 5, 7, 8),
      I(MOVE, 12, 3), I(MOVE, 13, 6), I(CONCAT_STRING, 3, 12, 0, 2),
      I(INT_BINARY_CONST, 2, 2, 0, 3),
      I(JUMP, 0, 0, 0, 4),
      I(RETURN, 3),                      // 15: not reached
      I(RETURN, 3),                      // 16
  };
  return assemble({K(0), KS(""), K(2), K(1)}, {{code, 14, 2}});
}

TEST(ViewArena, StringCachesGiveTheUncachedStrings) {
  Module m = vm::Prepare(cacheProgram());
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  struct Render {
    int64_t n;
    std::string s;
  } renders[] = {{40, "a"}, {40, "a"}, {40, "é"}, {3, "a"}, {40, std::string("\xff")}, {40, "a"}};
  for (const Render& r : renders) {
    std::vector<Value> args = {Value::integer(r.n), value::makeString(r.s)};
    Outcome cached = describe(**ex, (*ex)->executeFunction(0, args, &(*ex)->transientViews()));
    Outcome plain = describe(**ex, (*ex)->executeFunction(0, args));
    EXPECT_EQ(cached.text, plain.text) << r.n << " " << r.s;
    EXPECT_EQ(cached.count, plain.count);
  }
  Outcome sample = describe(**ex, (*ex)->executeFunction(0, {Value::integer(12), value::makeString("é")}));
  EXPECT_EQ(sample.text, "= \"é0é1é2é3é4é5é6é7é8é9é1é1\"");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
