// Portable view rendering of machine views and Dict views: tags, keys,
// properties, styles and handlers, with transient frames off and on.
#include <gtest/gtest.h>

#include "render_harness.h"
#include "value/host_access.h"
#include "value/plain.h"
#include "view_program.h"
#include "viewstyle/style.h"

namespace tavrine::appvm::testing {
namespace {

using value::Value;

// Renders `tree` without transient frames and twice with them; all three
// must give `expected`.
void expectRender(const Node& tree, const std::string& expected, std::vector<bytecode::testing::Fn> extra = {}) {
  // Both harnesses render the same module, so a difference in output can only come from the
  // transient setting.
  bytecode::Module m = viewModule(tree, extra);
  ViewHarness plain(m, false);
  EXPECT_EQ(plain.frame(), expected);
  ViewHarness transient(m, true);
  EXPECT_EQ(transient.frame(), expected) << "transient, first frame";
  // A second frame from the same harness shows whether anything left over from the first one leaks
  // into the output.
  EXPECT_EQ(transient.frame(), expected) << "transient, second frame";
}

TEST(PortableViews, TextNodes) {
  expectRender(S("hi <there>"), R"({"text":"hi \u003cthere\u003e"})");
  // An empty string gives a node without a text field. As a child it still keeps its place in the
  // list, as the next case shows.
  expectRender(S(""), "{}");
  expectRender(V("p", {}, {S("a"), S("")}), R"({"tag":"p","children":[{"text":"a"},{}]})");
}

TEST(PortableViews, HandlersAreNumberedInRenderingOrder) {
  // Own events in name order, then the children's; every frame from vm-1.
  Node tree = V("button", {{"on-input", Fn(2)}, {"on-click", S("clicked")}},
                {V("span", {{"on-click", Fn(3)}})});
  // The tree lists on-input before on-click, yet click gets vm-1 because events are numbered by
  // name. The span's click comes after both of its parent's and gets vm-3.
  std::string expected =
      R"({"tag":"button","events":{"click":{"id":"vm-1","kind":"message"},"input":{"id":"vm-2","kind":"action"}},)"
      R"("children":[{"tag":"span","events":{"click":{"id":"vm-3","kind":"action"}}}]})";
  // The extras become functions 2 and 3: the input handler takes two parameters and the click
  // handler one, which makes both of them actions. The string handler is a message.
  expectRender(tree, expected, {handlerFunction(2), handlerFunction(1)});

  ViewHarness h(viewModule(tree, {handlerFunction(2), handlerFunction(1)}), true);
  ASSERT_EQ(h.frame(), expected);
  ASSERT_EQ(h.frame(), expected);
  // Three after two frames, not six: the second frame replaces the handlers of the first instead
  // of adding to them.
  EXPECT_EQ(h.renderer().handlers.size(), 3u);
  EXPECT_EQ(h.renderer().handlerIDs.size(), 3u) << "id texts are made once";
  const portableHandler* click = h.renderer().handlers.find("vm-1");
  ASSERT_TRUE(click);
  EXPECT_EQ(click->mode, HandlerMode::Message);
  EXPECT_EQ(value::asString(click->value)->text(), "clicked");
  EXPECT_EQ(h.renderer().handlers.find("vm-2")->mode, HandlerMode::Action);
  // Only the exact id texts may match. vm-0 and vm-4 lie just outside the range 1 to 3, vm-01 has
  // a leading zero, and the last number is 2^64 + 1, which would wrap around to 1 in 64-bit
  // arithmetic.
  for (const char* unknown : {"vm-0", "vm-4", "vm-01", "vm-", "x-1", "vm-1 ", "vm-18446744073709551617"})
    EXPECT_FALSE(h.renderer().handlers.find(unknown)) << unknown;
}

// The number of parameters decides between kinds: on-input with one parameter is a message that
// receives the value, with two an action. The marker properties change only the reported kind, not
// the mode, and the bind marker wins over the model marker when both are present.
TEST(PortableViews, HandlerKindsAndModes) {
  struct Row {
    std::vector<std::pair<std::string, Node>> props;
    uint16_t parameters;
    std::string kind;     // or the error
    HandlerMode mode;
  } rows[] = {
      {{{"on-click", Fn(2)}}, 1, "action", HandlerMode::Action},
      {{{"on-click", Fn(2)}}, 2, "! :on-click handler has arity 2; expected 1 for an action", {}},
      {{{"on-key", Fn(2)}}, 0, "! :on-key handler has arity 0; expected 2 for an action", {}},
      {{{"on-input", Fn(2)}}, 1, "message", HandlerMode::Value},
      {{{"$tavrine-bind-input", B(true)}, {"on-input", Fn(2)}}, 1, "bind", HandlerMode::Value},
      {{{"on-input", Fn(2)}}, 2, "action", HandlerMode::Action},
      {{{"on-input", Fn(2)}, {"$tavrine-model-on-input", B(true)}}, 2, "model", HandlerMode::Action},
      {{{"on-input", Fn(2)}, {"$tavrine-model-on-input", B(true)}, {"$tavrine-bind-input", B(true)}},
       2, "bind", HandlerMode::Action},
      {{{"on-frame", Fn(2)}}, 2, "action", HandlerMode::Action},
      {{{"on-click", S("go")}}, 1, "message", HandlerMode::Message},
  };
  for (const Row& row : rows) {
    // The row's handler is the only extra, so it is function 2, the index used in the rows.
    bytecode::Module m = viewModule(V("input", row.props), {handlerFunction(row.parameters)});
    ViewHarness h(m, false);
    std::string got = h.frame();
    // For a refused handler the whole frame is the error text, so the row's mode is not looked at.
    if (row.kind.starts_with("! ")) {
      EXPECT_EQ(got, row.kind);
      continue;
    }
    // The row that starts with a marker is about on-input, so its event is named directly. Other
    // names lose their first three characters: on-click becomes click.
    std::string event = row.props[0].first == "on-input" || row.props[0].first.starts_with("$") ? "input"
                                                                                                 : row.props[0].first.substr(3);
    if (row.props[0].first == "on-frame") event = "frame";
    EXPECT_EQ(got, R"({"tag":"input","events":{")" + event + R"(":{"id":"vm-1","kind":")" + row.kind + R"("}}})")
        << "markers never appear in props";
    EXPECT_EQ(h.renderer().handlers.find("vm-1")->mode, row.mode) << row.kind;
  }
  // One parameter is the right arity for on-click, so the refusal can only come from the async
  // flag.
  bytecode::testing::Fn async = handlerFunction(1, true);
  EXPECT_EQ(ViewHarness(viewModule(V("button", {{"on-click", Fn(2)}}), {async})).frame(),
            "! :on-click handler must be synchronous");
}

TEST(PortableViews, KeysPropertiesAndStyles) {
  // An Int key is written as text, and the key stands beside the props instead of among them.
  expectRender(V("li", {{"key", I(-3)}}), R"({"tag":"li","key":"-3"})");
  // Properties come out in name order, class before title, whatever order the view gives them in.
  // An Int stays a JSON number.
  expectRender(V("li", {{"key", S("k")}, {"title", S("t")}, {"class", S("c")}, {"width", I(5)}}),
               R"({"tag":"li","key":"k","props":{"class":"c","title":"t","width":5}})");
  expectRender(V("li", {{"key", F(1.5)}}), "! :key must be String or Int");
  expectRender(V("div", {{"style", D({{"color", S("red")}, {"margin", I(0)}})}}),
               R"({"tag":"div","props":{"style":"color:red;margin:0;"}})");
  // The expected message is taken from the style formatter itself, so this checks that the
  // renderer passes the error on unchanged, whatever its wording.
  Value refused = Value::integer(3);
  auto formatError = viewstyle::Format(refused);
  ASSERT_FALSE(formatError);
  expectRender(V("div", {{"style", I(3)}}), "! " + formatError.error().message);
}

TEST(PortableViews, TypeAndTagRefusals) {
  // The type name comes from ValueTypeIdentity, so the test does not depend on how Int is spelled
  // in messages.
  expectRender(I(7), "! portable view contains " + value::ValueTypeIdentity(Value::integer(7)) +
                         " instead of View or String");
  // A tag of the wrong type, an empty tag and an absent tag all give the same message.
  expectRender(D({{"tag", I(1)}}), "! portable view is missing its tag");
  expectRender(D({{"tag", S("")}}), "! portable view is missing its tag");
  expectRender(D({{"props", D({})}}), "! portable view is missing its tag");
  // A bad child fails the whole frame; no partial output is given for the div around it.
  expectRender(V("div", {}, {Nil()}), "! portable view contains <nil> instead of View or String");
}

TEST(PortableViews, DictionaryForm) {
  // The key inside "props" wins; "text" is ignored; markers are dropped.
  expectRender(D({{"tag", S("div")},
                  {"key", S("outer")},
                  {"text", S("ignored")},
                  {"props", D({{"key", I(4)}, {"title", S("x")}, {"$tavrine-bind-input", B(true)}})},
                  {"children", Vec({S("a"), D({{"tag", S("span")}})})}}),
               R"({"tag":"div","key":"4","props":{"title":"x"},"children":[{"text":"a"},{"tag":"span"}]})");
  // Props that are not a Dict and children that are not a list are ignored without an error,
  // unlike a bad tag or key.
  expectRender(D({{"tag", S("div")}, {"props", S("no")}, {"children", S("no")}}), R"({"tag":"div"})");
  // Without a key in the props the outer key is used, and it must pass the same type check.
  expectRender(D({{"tag", S("div")}, {"key", F(2.5)}}), "! :key must be String or Int");
  // Handlers of Dict views; the function value stays callable.
  bytecode::Module m = viewModule(
      D({{"tag", S("form")},
         {"props", D({{"on-submit", Fn(2)}, {"on-input", Fn(2)}, {"$tavrine-model-on-submit", B(true)}})}}),
      {handlerFunction(1)});
  // Both events use function 2, which has one parameter. input sorts before submit and so gets
  // vm-1, although on-submit is listed first.
  ViewHarness h(m);
  EXPECT_EQ(h.frame(),
            R"({"tag":"form","events":{"input":{"id":"vm-1","kind":"message"},"submit":{"id":"vm-2","kind":"model"}}})");
  EXPECT_EQ(h.renderer().handlers.find("vm-1")->mode, HandlerMode::Value);
  EXPECT_EQ(h.renderer().handlers.find("vm-2")->mode, HandlerMode::Action);
}

TEST(PortableViews, PlainDictTrees) {
  using value::makeList;
  using value::makeMap;
  using value::makeString;
  // Built directly from host values, with no bytecode module or view function involved. The string
  // handler still gets a vm-1 id.
  Value tree = makeMap({{"tag", makeString("ul")},
                        {"children", makeList({makeMap({{"tag", makeString("li")},
                                                        {"props", makeMap({{"on-click", makeString("m")}})}}),
                                               makeString("tail")})}});
  EXPECT_EQ(renderPlain(tree),
            R"({"tag":"ul","children":[{"tag":"li","events":{"click":{"id":"vm-1","kind":"message"}}},{"text":"tail"}]})");
  // A default Value is nil, which is refused at the root just as it is for a child.
  EXPECT_EQ(renderPlain(Value()), "! portable view contains <nil> instead of View or String");
}

}  // namespace
}  // namespace tavrine::appvm::testing
