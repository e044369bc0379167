// Children lists, compact element lists and keyed sequences: flattening,
// unique keys handed down, and the frame arena's reuse of storage.
#include <gtest/gtest.h>

#include "render_harness.h"
#include "value/plain.h"
#include "view_program.h"

namespace tavrine::appvm::testing {
namespace {

using value::Value;

// Renders one tree three times: once in a plain harness and twice in a transient one, where the
// second frame is built on storage that the first has used. Any difference returns a text that
// starts with "transient frames differ", which matches no expected tree, so each caller tests both
// ways of rendering with one comparison.
std::string both(const Node& tree) {
  bytecode::Module m = viewModule(tree);
  std::string plain = ViewHarness(m, false).frame();
  ViewHarness transient(m, true);
  std::string first = transient.frame();
  std::string second = transient.frame();
  if (first != plain || second != plain) return "transient frames differ: " + plain + " / " + first + " / " + second;
  return plain;
}

Node ul(std::vector<Node> children) { return V("ul", {}, std::move(children)); }

TEST(ViewChildren, NestedListsFlatten) {
  // The inner list is spliced in place: its two items stand between "a" and "b", and the key "own"
  // stays on its node.
  EXPECT_EQ(both(ul({Vec({S("a"), Vec({V("li"), V("li", {{"key", S("own")}})}), S("b")})})),
            R"({"tag":"ul","children":[{"text":"a"},{"tag":"li"},{"tag":"li","key":"own"},{"text":"b"}]})");
  EXPECT_EQ(both(ul({Elements({S("x"), Elements({S("y")})})})), R"({"tag":"ul","children":[{"text":"x"},{"text":"y"}]})");
  // A list that flattens to nothing leaves out the "children" member altogether.
  EXPECT_EQ(both(ul({Vec({})})), R"({"tag":"ul"})");
}

TEST(ViewChildren, KeyedSequences) {
  // Keys are compared together with their kind: Int 1 and String "1" live side by side although
  // both are written as "1". The repeated keys cover small, negative and larger numbers as well as
  // text, and the message names the key that came twice.
  struct Row {
    std::vector<Node> keys;
    std::string expected;
  } rows[] = {
      {{I(0), I(1), I(2)},
       R"({"tag":"ul","children":[{"tag":"li","key":"0"},{"tag":"li","key":"1"},{"tag":"li","key":"2"}]})"},
      {{I(0), I(1), I(0)}, "! for keys must be unique; duplicate 0"},
      {{I(1), S("1")}, R"({"tag":"ul","children":[{"tag":"li","key":"1"},{"tag":"li","key":"1"}]})"},
      {{I(5), I(70), I(5)}, "! for keys must be unique; duplicate 5"},
      {{I(-1), I(-1)}, "! for keys must be unique; duplicate -1"},
      {{S("a"), S("b"), S("a")}, "! for keys must be unique; duplicate a"},
      {{I(63), I(64), I(63)}, "! for keys must be unique; duplicate 63"},
      {{F(1.0)}, "! for :key must be String or Int"},
  };
  for (const Row& row : rows) {
    std::vector<Node> items;
    for (const Node& k : row.keys) items.push_back(Keyed(k, V("li")));
    EXPECT_EQ(both(ul({KeyedFor(items)})), row.expected);
  }
  // Many keys, past the in-place mask: all unique.
  std::vector<Node> many;
  // The keys run 0, 3, 6 up to 99 * 3 = 297, so finding 297 shows that the last item was kept with
  // its key.
  for (int i = 0; i < 100; ++i) many.push_back(Keyed(I(i * 3), S("t")));
  std::string got = both(ul({KeyedFor(many)}));
  EXPECT_NE(got.find(R"({"text":"t","key":"297"})"), std::string::npos) << got;
}

TEST(ViewChildren, KeysAreHandedDown) {
  // A list item: both nodes get the key unless they have their own.
  EXPECT_EQ(both(ul({KeyedFor({Keyed(I(7), Vec({V("li"), V("li", {{"key", S("mine")}})})), Keyed(S("t"), S("text"))})})),
            R"({"tag":"ul","children":[{"tag":"li","key":"7"},{"tag":"li","key":"mine"},{"text":"text","key":"t"}]})");
  // Inner keys first; the outer key reaches only nodes still without one.
  EXPECT_EQ(both(ul({Keyed(S("outer"), Vec({KeyedFor({Keyed(I(1), V("li"))}), V("li")}))})),
            R"({"tag":"ul","children":[{"tag":"li","key":"1"},{"tag":"li","key":"outer"}]})");
  // A keyed item outside a sequence has its key checked by the same rule, and fails with the same
  // message.
  EXPECT_EQ(both(ul({Keyed(F(0.5), V("li"))})), "! for :key must be String or Int");
}

TEST(ViewChildren, DictSequences) {
  using value::makeList;
  using value::makeMap;
  using value::makeString;
  // The helpers here write out the dict forms by hand: a view is a map with "tag" and "children",
  // while "$tavrine" marks keyed items and sequences.
  auto ulOf = [](Value child) { return makeMap({{"tag", makeString("ul")}, {"children", makeList({child})}}); };
  auto keyed = [](Value key, Value view) {
    return makeMap({{"$tavrine", makeString("keyed-views")}, {"key", key}, {"value", view}});
  };
  auto sequence = [](Value items) { return makeMap({{"$tavrine", makeString("keyed-sequence")}, {"items", items}}); };
  Value li = makeMap({{"tag", makeString("li")}});
  EXPECT_EQ(renderPlain(ulOf(sequence(makeList({keyed(Value::integer(2), li), keyed(makeString("b"), li)})))),
            R"({"tag":"ul","children":[{"tag":"li","key":"2"},{"tag":"li","key":"b"}]})");
  // Four ways to fail follow: `items` is a map, an entry is a bare view, a key is a float, and the
  // key 2 occurs twice.
  EXPECT_EQ(renderPlain(ulOf(sequence(makeMap({})))), "! keyed for produced an invalid view sequence");
  EXPECT_EQ(renderPlain(ulOf(sequence(makeList({li})))), "! keyed for produced an invalid item");
  EXPECT_EQ(renderPlain(ulOf(sequence(makeList({keyed(Value::floating(1), li)})))), "! for :key must be String or Int");
  EXPECT_EQ(renderPlain(ulOf(sequence(makeList({keyed(Value::integer(2), li), keyed(Value::integer(2), li)})))),
            "! for keys must be unique; duplicate 2");
  // A machine sequence whose items are no list is refused the same way.
  EXPECT_EQ(both(ul({D({{"$tavrine", S("keyed-sequence")}, {"items", D({})}})})),
            "! keyed for produced an invalid view sequence");
  EXPECT_EQ(both(ul({KeyedFor({V("li")})})), "! keyed for produced an invalid item");
}

TEST(ViewChildren, TransientFramesReuseTheArena) {
  // A keyed list of items whose text is the model: the same shape every frame.
  std::vector<Node> items;
  for (int i = 0; i < 70; ++i)
    items.push_back(Keyed(I(i == 0 ? 100 : i), V("li", {{"class", S("row")}, {"on-click", S("pick")}}, {Model()})));
  bytecode::Module m = viewModule(V("ul", {{"style", D({{"color", S("red")}})}}, {KeyedFor(items)}));
  ViewHarness h(m, true);
  std::string first = h.frame(value::makeString("one"));
  View firstTree = h.last();
  // Taken after the first frame, when the arena has grown to what this shape needs; the second
  // frame must fit in it.
  size_t footprint = h.renderer().arena.footprint();
  std::string second = h.frame(value::makeString("two"));
  EXPECT_EQ(h.renderer().arena.footprint(), footprint) << "a frame of the same shape takes no new storage";
  EXPECT_NE(first, second);
  // The first tree shares the arena: it now shows the second frame, and
  // reading it is safe.
  EXPECT_EQ(compactViewJson(firstTree), second);

  // The counterpart without transient frames: here the second frame must leave `kept` as it was.
  ViewHarness fresh(m, false);
  std::string a = fresh.frame(value::makeString("one"));
  View kept = fresh.last();
  fresh.frame(value::makeString("two"));
  EXPECT_EQ(compactViewJson(kept), a) << "without transient frames an earlier tree stays intact";
  EXPECT_EQ(a, first);
}

TEST(ViewChildren, TreesKeptAcrossFramesOfOtherShapesStayReadable) {
  // A keyed row per item of the model: the lists grow and shrink between
  // frames, so slots are refilled with more and fewer entries.
  Node row = Keyed(Model(), V("li", {{"title", Model()}, {"on-click", S("pick")}}, {V("span", {}, {S("item")})}));
  bytecode::Module m = viewModule(
      V("ul", {{"class", S("list")}}, {D({{"$tavrine", S("keyed-sequence")}, {"items", MapCall(2, Model())}})}), {row}, {});
  ViewHarness h(m, true);
  ViewHarness plain(m, false);
  std::vector<View> kept;
  std::string last;
  // The sizes rise, fall, reach zero and jump to 200 before ending at 2, so a slot that keeps
  // entries of a longer frame would show up in the comparison with the plain harness.
  for (int n : {3, 60, 1, 0, 200, 2}) {
    std::vector<Value> items;
    for (int i = 0; i < n; ++i) items.push_back(Value::integer(i));
    Value model = value::makeList(std::move(items));
    last = h.frame(model);
    EXPECT_EQ(last, plain.frame(model)) << n << " items";
    kept.push_back(h.last());
  }
  // Every kept tree reads as a whole list (new content, never freed storage).
  for (const View& tree : kept) EXPECT_TRUE(compactViewJson(tree).starts_with(R"({"tag":"ul",)"));
  EXPECT_EQ(compactViewJson(kept.back()), last);
}

TEST(ViewChildren, StylesFollowTheirValuesFrameAfterFrame) {
  bytecode::Module m = viewModule(V("div", {{"style", Model()}}, {V("p", {{"style", D({{"margin", I(1)}})}})}));
  ViewHarness h(m, true);
  EXPECT_EQ(h.frame(value::makeString("color:red")),
            R"({"tag":"div","props":{"style":"color:red"},"children":[{"tag":"p","props":{"style":"margin:1;"}}]})");
  EXPECT_EQ(h.frame(value::makeString("color:blue")),
            R"({"tag":"div","props":{"style":"color:blue"},"children":[{"tag":"p","props":{"style":"margin:1;"}}]})");
  // A dict is written as text with a semicolon after each entry, while a string passes as it
  // stands. Going from string to dict and back to "color:blue" would expose style text kept from
  // an earlier frame.
  Value dict = value::makeMap({{"gap", value::makeString("2px")}});
  EXPECT_EQ(h.frame(dict), R"({"tag":"div","props":{"style":"gap:2px;"},"children":[{"tag":"p","props":{"style":"margin:1;"}}]})");
  EXPECT_EQ(h.frame(value::makeString("color:blue")),
            R"({"tag":"div","props":{"style":"color:blue"},"children":[{"tag":"p","props":{"style":"margin:1;"}}]})");
}

TEST(ViewChildren, DeepCopySharesNothing) {
  bytecode::Module m = viewModule(V("div", {{"title", Model()}}, {V("p", {}, {Model()})}));
  ViewHarness h(m, true);
  std::string first = h.frame(value::makeString("a"));
  View copy = deepCopy(h.last());
  // The next frame refills the arena that the last tree shares; the copy, taken before, must still
  // show "a" in both the title and the text.
  h.frame(value::makeString("b"));
  EXPECT_EQ(compactViewJson(copy), first);
}

}  // namespace
}  // namespace tavrine::appvm::testing
