// The instructions views, sequences, terminals and commands lower to, with
// the optimiser off: descriptors, view-assembly vectors, isolated children
// and their chunks, tagged dictionaries in their fixed field order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "bytecode/vm/executor.h"
#include "compiler/assembly/pruning.h"
#include "value/collection.h"
#include "value/views.h"
#include "view_fixture.h"

namespace tavrine::compiler::testing {
namespace {

// Fills the first n registers with untyped parameters named a0, a1 and so on. The tests use the
// count to push the lowering up the register window: with n = 189 the first register free for the
// body is r189.
std::vector<std::string> shapeParameters(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("a" + std::to_string(i));
  return out;
}

// The MAKE_VECTOR, VECTOR_APPEND and VECTOR_CONCAT lines of the code, in order.
std::string vectorLines(const std::string& code) {
  // Keeps the selected lines whole, each ended by a newline, so the result compares directly with
  // the rows' text. Lines that start with `error` are kept too, so such text shows up in a failed
  // comparison rather than as an empty result.
  std::string out;
  size_t at = 0;
  while (at < code.size()) {
    // On a last line without a newline `end` is npos. The length then wraps to a huge number,
    // which `substr` cuts to what is left of the string.
    size_t end = code.find('\n', at);
    std::string line = code.substr(at, end - at);
    if (line.starts_with("MAKE_VECTOR") || line.starts_with("VECTOR_APPEND") || line.starts_with("VECTOR_CONCAT") ||
        line.starts_with("error"))
      out += line + "\n";
    // Without this break a missing newline would loop forever, because npos + 1 wraps to 0 and the
    // scan would start again at the top.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// The property value goes to r0 and is moved into a window of its own at r1, from which the vector
// r2 is made. Each child is a closure without captures, called at once with no arguments. The
// results land side by side in r3 and r4, as MAKE_VECTOR reads consecutive registers. MAKE_VIEW
// then joins properties, children and descriptor. The text "b" stands after `:id` on the head line
// and is still a child.
TEST(ViewShapes, ElementWithHeadLineChildrenAndProperty) {
  auto s = lowerSnippet("div \"a\" :id \"x\" \"b\"");
  EXPECT_EQ(viewCode(s),
            "LOAD_CONST r0, const[0]\n"
            "MOVE r1, r0\n"
            "MAKE_VECTOR r2, r1, 1 view\n"
            "MAKE_CLOSURE r3, fn[1], r0, 0\n"
            "CALL r3, r3, r0, 0\n"
            "MAKE_CLOSURE r4, fn[2], r0, 0\n"
            "CALL r4, r4, r0, 0\n"
            "MAKE_VECTOR r5, r3, 2 view\n"
            "MAKE_VIEW r6, r2, r5, const[3]\n"
            "RETURN r6\n");
  EXPECT_EQ(lastDescriptor(s), "div|id");
  EXPECT_EQ(constantText(s.module, 1), "a");
  EXPECT_EQ(constantText(s.module, 2), "b");
  // The descriptor is one string constant: three bytes for `div`, one separator byte and two for
  // `id`. `lastDescriptor` shows the separator as a bar.
  EXPECT_EQ(s.module.Constants[3].String.size(), 6u);
  // The child's own function does nothing but load its text and return it.
  EXPECT_EQ(viewCode(s, 1), "LOAD_CONST r0, const[1]\nRETURN r0\n");
}

// An element with neither properties nor children still gets both vectors, since MAKE_VIEW takes a
// register for each. With a count of 0 the start register r0 names no elements.
TEST(ViewShapes, BareBreak) {
  auto s = lowerSnippet("br");
  EXPECT_EQ(viewCode(s),
            "MAKE_VECTOR r0, r0, 0 view\n"
            "MAKE_VECTOR r1, r0, 0 view\n"
            "MAKE_VIEW r2, r0, r1, const[0]\n"
            "RETURN r2\n");
  EXPECT_EQ(lastDescriptor(s), "br");
}

TEST(ViewShapes, DescriptorsNameRewrittenProperties) {
  struct row {
    std::string body;
    std::string descriptor;
  };
  // `:bind` turns into three properties: the value, its input handler and a marker. An event whose
  // handler is an expression on a line below gets a marker naming the event, while an explicit
  // `fn` or a name on the head line gets none. Child lines under `:style` or `:title` supply the
  // value and leave the property's name as it is.
  const std::vector<row> rows = {
      {"button :label \"Go\"", "button|label"},
      {"input :bind model.name", "input|value|on-input|$tavrine-bind-input"},
      {"button :label \"a\"\n  :on-click\n    assoc model \"n\" 1", "button|label|on-click|$tavrine-model-on-click"},
      {"button\n  :on-click\n    fn [model]\n      model", "button|on-click"},
      {"button :on-click model", "button|on-click"},
      {"button :key \"k\" :class \"c\" :style (dict)", "button|key|class|style"},
      {"div\n  :style\n    color red", "div|style"},
      {"div\n  :title\n    concat \"a\" \"b\"", "div|title"},
  };
  for (const row& r : rows) EXPECT_EQ(lastDescriptor(lowerSnippet(r.body, {"model"})), r.descriptor) << r.body;
}

TEST(ViewShapes, HandlerExpressionsBecomeFunctionsOfTheModel) {
  struct row {
    std::string event;
    uint16_t parameters;
  };
  // Events with two parameters hand the function something besides the model; `submit` and `click`
  // take the model alone. The body is a bare `model` on its own line, which is enough to be
  // wrapped in a function and marked, unlike the same name on the head line in the test above.
  for (const row& r : std::vector<row>{{"input", 2}, {"files", 2}, {"navigate", 2}, {"pointer", 2}, {"drag", 2},
                                       {"key", 2}, {"frame", 2}, {"submit", 1}, {"click", 1}}) {
    auto s = lowerSnippet("form\n  :on-" + r.event + "\n    model", {"model"});
    // Function 0 is the snippet and function 1 the handler. The assertion stops the test before
    // index 1 is read if no handler was made.
    ASSERT_EQ(s.module.Functions.size(), 2u) << viewCode(s);
    EXPECT_EQ(s.module.Functions[1].Parameters, r.parameters) << r.event;
    EXPECT_EQ(lastDescriptor(s), "form|on-" + r.event + "|$tavrine-model-on-" + r.event);
  }
}

TEST(ViewShapes, BindingWritesValueHandlerAndMarker) {
  // One `:bind` has to produce a second function, which takes two parameters like an ordinary
  // `:on-input` handler. In the snippet itself the value, the handler and the marker fill r5 to
  // r7, and their vector goes to r8.
  auto s = lowerSnippet("input :bind model.name", {"model"});
  ASSERT_EQ(s.module.Functions.size(), 2u);
  EXPECT_EQ(s.module.Functions[1].Parameters, 2);
  // The model may be a record or a dictionary: the one update of both.
  EXPECT_NE(viewCode(s, 1).find("RECORD_WITH"), std::string::npos) << viewCode(s, 1);
  // The marker is the Bool constant true, loaded into the property window.
  EXPECT_NE(viewCode(s).find("MAKE_VECTOR r8, r5, 3 view"), std::string::npos) << viewCode(s);
}

TEST(ViewShapes, EveryElementAddsItsOwnDescriptorUntilPruning) {
  auto s = lowerSnippet("vector (p \"a\") (p \"a\")");
  ASSERT_TRUE(s.error.empty()) << s.error;
  // The immediate operand of MAKE_VIEW is the index of its descriptor in the constant table, so
  // comparing operands shows whether two elements share a constant.
  std::vector<int32_t> descriptors;
  for (const auto& ins : s.module.Functions[0].Code)
    if (ins.Op == bytecode::Opcode::MAKE_VIEW) descriptors.push_back(ins.Imm);
  ASSERT_EQ(descriptors.size(), 2u);
  // The indexes differ although both constants read `p`: lowering adds a constant for each element
  // and does not look for an equal one.
  EXPECT_NE(descriptors[0], descriptors[1]);
  EXPECT_EQ(constantText(s.module, descriptors[0]), "p");
  EXPECT_EQ(constantText(s.module, descriptors[1]), "p");

  // Pruning builds a new module in which equal descriptors share one constant. Code that compares
  // descriptor indexes therefore gets different answers before and after this step.
  auto pruned = pruneUnreachableFunctions(s.module);
  ASSERT_TRUE(pruned) << pruned.error().message;
  descriptors.clear();
  for (const auto& ins : pruned->Functions[0].Code)
    if (ins.Op == bytecode::Opcode::MAKE_VIEW) descriptors.push_back(ins.Imm);
  ASSERT_EQ(descriptors.size(), 2u);
  EXPECT_EQ(descriptors[0], descriptors[1]);
}

TEST(ViewShapes, ChildrenChunkAtSixtyFourAndAtTheRegisterWindow) {
  // An element's property vector takes the register after its parameters,
  // so with n parameters its children's lowering begins at n + 1; for
  // `views` it begins at n.
  struct row {
    std::string head;
    int parameters;
    int children;
    std::string vectors;  // the MAKE_VECTOR, VECTOR_APPEND and VECTOR_CONCAT lines
    std::string value;
  };
  // A run of children is split when it has more than 64 or when its vector would need a register
  // past r255. For `views` at 245, eleven children would fill r245 to r255 and leave no room for
  // the result. So r245 collects, r246 to r254 hold nine children, r255 their vector, and the
  // other two follow in a second round. An element appends each chunk as one nested vector, while
  // `views` concatenates, so its chunks leave no trace in the value.
  const std::vector<row> rows = {
      {"div", 0, 64, "MAKE_VECTOR r0, r0, 0 view\nMAKE_VECTOR r65, r1, 64 view\n", "= <View div>"},
      {"div", 189, 64, "MAKE_VECTOR r189, r0, 0 view\nMAKE_VECTOR r254, r190, 64 view\n", "= <View div>"},
      {"div", 0, 65,
       "MAKE_VECTOR r0, r0, 0 view\nMAKE_VECTOR r1, r0, 0 view\nMAKE_VECTOR r66, r2, 64 view\n"
       "VECTOR_APPEND r1, r1, r66\nMAKE_VECTOR r3, r2, 1 view\nVECTOR_APPEND r1, r1, r3\n",
       "= <View div>"},
      {"views", 190, 65,
       "MAKE_VECTOR r190, r0, 0 view\nMAKE_VECTOR r255, r191, 64 view\n"
       "VECTOR_CONCAT r190, r190, r255\nMAKE_VECTOR r192, r191, 1 view\nVECTOR_CONCAT r190, r190, r192\n",
       ""},
      {"views", 245, 11,
       "MAKE_VECTOR r245, r0, 0 view\nMAKE_VECTOR r255, r246, 9 view\n"
       "VECTOR_CONCAT r245, r245, r255\nMAKE_VECTOR r248, r246, 2 view\nVECTOR_CONCAT r245, r245, r248\n",
       ""},
  };
  for (const row& r : rows) {
    auto s = lowerSnippet(r.head + "\n" + childLines(r.children), shapeParameters(r.parameters));
    EXPECT_EQ(vectorLines(viewCode(s)), r.vectors) << r.head << " " << r.parameters << " " << r.children;
    // The `views` rows leave the value empty and are compared by their instructions alone. The
    // arguments are zeros, one for each parameter, because the parameters are there just to occupy
    // registers.
    if (!r.value.empty())
      EXPECT_EQ(s.run(std::vector<value::Value>(r.parameters, value::Value::integer(0))), r.value);
  }
}

TEST(ViewShapes, ChunkedChildrenKeepTheirOrder) {
  // Seventy children are more than one chunk may hold, so they arrive as 64 and then 6. The 150
  // parameters move the window up without making it smaller than 64.
  auto s = lowerSnippet("div\n" + childLines(70), shapeParameters(150));
  ASSERT_TRUE(s.error.empty()) << s.error;
  auto result = bytecode::ExecuteFunctionWithHost(bytecode::Limits{}, nullptr, 0,
                                                  std::vector<value::Value>(150, value::Value::integer(0)), s.module);
  ASSERT_TRUE(result) << result.error().text();
  const value::ViewValue* view = value::asView(*result);
  ASSERT_NE(view, nullptr);
  std::vector<std::string> texts;
  for (size_t i = 0; i < view->children.size(); ++i) {
    // An entry of the children is here a whole chunk, not a child, so it is opened as a vector
    // first. Flattening the chunks in order must give the children as written.
    auto chunk = value::viewElementsFromRegister(view->children.raw(i));
    ASSERT_TRUE(chunk);
    for (size_t j = 0; j < chunk->size(); ++j) {
      const value::ViewValue* p = value::asView(chunk->at(j));
      ASSERT_NE(p, nullptr);
      // The text is copied into a string, and each `p` carries its own position as text, which
      // makes a swapped or lost child visible by number.
      texts.emplace_back(*value::stringValue(p->children.at(0)));
    }
  }
  ASSERT_EQ(texts.size(), 70u);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(texts[i], std::to_string(i));
}

TEST(ViewShapes, WhenJumpsOverItsChildren) {
  // Both branches move their vector into r1, which is set aside before the children are lowered,
  // so the code after the join reads one register. Jump targets are instruction indexes: 0006 is
  // the empty vector of the false case and 0008 the RETURN.
  auto s = lowerSnippet("when c\n  p \"yes\"", {"c:Bool"});
  EXPECT_EQ(viewCode(s),
            "JUMP_FALSE r0, 0006\n"
            "MAKE_CLOSURE r2, fn[2], r0, 0\n"
            "CALL r2, r2, r0, 0\n"
            "MAKE_VECTOR r3, r2, 1 view\n"
            "MOVE r1, r3\n"
            "JUMP 0008\n"
            "MAKE_VECTOR r4, r0, 0 view\n"
            "MOVE r1, r4\n"
            "RETURN r1\n");
  EXPECT_EQ(s.run({value::Value::boolean(true)}), "= [<View p>]");
  EXPECT_EQ(s.run({value::Value::boolean(false)}), "= []");
}

TEST(ViewShapes, WhenWithItsConditionAsTheFirstChildLine) {
  // With no condition on the head line the first child line is taken as the condition and is not a
  // child itself, so n = 1 gives two views from three lines.
  auto s = lowerSnippet("when\n  < n 2\n  p \"a\"\n  p \"b\"", {"n:Int"});
  EXPECT_EQ(s.run({value::Value::integer(1)}), "= [<View p> <View p>]");
  EXPECT_EQ(s.run({value::Value::integer(5)}), "= []");
}

TEST(ViewShapes, KeyedForBuildsKeyedItemsInTheItemFunction) {
  auto s = lowerSnippet("for x in xs :key x\n  li (str x)", {"xs:Vector<Int>"});
  const std::string code = viewCode(s);
  // The code is cut at the first LOAD_CONST, which leaves the mapping step. What follows wraps the
  // mapped items in a dictionary.
  EXPECT_EQ(code.substr(0, code.find("LOAD_CONST")), "MAKE_CLOSURE r1, fn[2], r0, 0\nMAP r2, r1, r0\n");
  EXPECT_NE(code.find("MAKE_DICT"), std::string::npos);
  // The item function is typed by the vector's element type.
  EXPECT_EQ(s.module.Functions[2].ParameterTypes, std::vector<std::string>{"Int"});
  // Collects the string constants in table order, leaving out `li`, the descriptor of the item's
  // element. `$tavrine` is listed twice, once for each of the two dictionaries, because equal
  // constants are not merged here.
  std::string keys;
  for (const auto& c : s.module.Constants)
    if (c.Kind == bytecode::ConstantKind::String && c.String != "li") keys += c.String + " ";
  EXPECT_EQ(keys, "keyed-views $tavrine key value keyed-sequence $tavrine items ");
}

TEST(ViewShapes, UnkeyedForMapsTheBody) {
  auto s = lowerSnippet("for x in xs\n  li x", {"xs"});
  // Without a key the mapped vector is the result as it is, with no dictionary around it.
  EXPECT_EQ(viewCode(s), "MAKE_CLOSURE r1, fn[2], r0, 0\nMAP r2, r1, r0\nRETURN r2\n");
}

TEST(ViewShapes, TerminalDrawingsAndCursor) {
  // The width is the parameter in r0, so the first constant is the height. `cursor 3 4` names
  // neither shape nor color, and the lowering loads `block` and `white` for them to give each
  // drawing four operands. The finished drawings, r6 and r11, lie apart and are moved to r12 and
  // r13 before their vector is made.
  auto s = lowerSnippet("terminal w 24\n  glyph 1 2 \"@\" \"red\"\n  cursor 3 4", {"w:Int"});
  const std::string code = viewCode(s);
  EXPECT_EQ(code.substr(0, code.find("MOVE")),
            "LOAD_CONST r1, const[0]\n"
            "LOAD_CONST r2, const[1]\n"
            "LOAD_CONST r3, const[2]\n"
            "LOAD_CONST r4, const[3]\n"
            "LOAD_CONST r5, const[4]\n"
            "MAKE_TERMINAL_DRAW r6, glyph, r2, r3, r4, r5\n"
            "LOAD_CONST r7, const[5]\n"
            "LOAD_CONST r8, const[6]\n"
            "LOAD_CONST r9, const[7]\n"
            "LOAD_CONST r10, const[8]\n"
            "MAKE_TERMINAL_DRAW r11, cursor, r7, r8, r9, r10\n");
  EXPECT_EQ(constantText(s.module, 7), "block");
  EXPECT_EQ(constantText(s.module, 8), "white");
  EXPECT_NE(code.find("MOVE r12, r6\nMOVE r13, r11\nMAKE_VECTOR r14, r12, 2 view\n"), std::string::npos) << code;
  EXPECT_EQ(s.run({value::Value::integer(80)}), "= <Terminal 80x24>");
}

// The keys of every MAKE_DICT in loading order, one dictionary per line.
std::string dictionaryKeys(const loweredSnippet& s) {
  std::string out;
  std::map<int, std::string> loaded;  // register to constant text
  for (const auto& ins : s.module.Functions[0].Code) {
    if (ins.Op == bytecode::Opcode::LOAD_CONST) loaded[ins.A] = constantText(s.module, ins.Imm);
    // Moving from a register with no known text clears the target, so that an older key left there
    // is not reported for a later dictionary.
    if (ins.Op == bytecode::Opcode::MOVE) loaded[ins.A] = loaded.count(ins.B) ? loaded[ins.B] : "";
    if (ins.Op == bytecode::Opcode::MAKE_DICT) {
      // MAKE_DICT reads its entries as pairs from register B on, so key i is at B + 2i and its
      // value right after it. The immediate operand counts pairs, not registers.
      for (int i = 0; i < ins.Imm; ++i) out += loaded[ins.B + 2 * i] + " ";
      out += "\n";
    }
  }
  return out;
}

TEST(ViewShapes, TaggedDictionariesStandInTheirFixedOrder) {
  // Inner surfaces are built before what holds them, so the lines run from the first terminal out
  // to the workspace.
  auto ws = lowerSnippet(
      "workspace 80 24\n  split \"rows\" 10\n    pane \"a\" \"A\"\n      terminal 1 1\n    pane \"b\" \"B\"\n"
      "      terminal 2 2");
  EXPECT_EQ(dictionaryKeys(ws),
            "$tavrine width height draws \n"
            "$tavrine id title content \n"
            "$tavrine width height draws \n"
            "$tavrine id title content \n"
            "$tavrine direction size first second \n"
            "$tavrine width height root \n");
  // The properties are written in the reverse of the expected order, which shows that the
  // dictionary's order does not follow the source.
  auto cmd = lowerSnippet("command\n  :error e\n  :ok o\n  :run t\n  :model m", {"m", "t", "o", "e"});
  EXPECT_EQ(dictionaryKeys(cmd), "$tavrine model run ok error \n");
  // The values follow the keys: the model, run, ok and error parameters.
  const auto& code = cmd.module.Functions[0].Code;
  auto dict = std::find_if(code.begin(), code.end(), [](const auto& i) { return i.Op == bytecode::Opcode::MAKE_DICT; });
  ASSERT_NE(dict, code.end());
  std::vector<int> sources;
  // Keeps what is loaded into the value slots, the odd offsets from the dictionary's first
  // register. Starting at offset 2 skips the pair of the tag. With five pairs the offsets are 3,
  // 5, 7 and 9, and their sources must be the registers of m, t, o and e.
  for (auto it = code.begin(); it != dict; ++it)
    if (it->A >= dict->B + 2 && it->A < dict->B + 2 * dict->Imm && (it->A - dict->B) % 2 == 1) sources.push_back(it->B);
  EXPECT_EQ(sources, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace tavrine::compiler::testing
