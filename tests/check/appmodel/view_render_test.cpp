// View functions rendered into trees: elements, text, control forms,
// components and keyed lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/appmodel/render_fixture.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using testing::rendered;

std::string page(const std::string& body, const std::string& result = "View") {
  return "def page [] -> " + result + "\n" + body;
}

// A component declared View that calls what it is given, and a function of
// Views to give it: the component's own check cannot know its result, the
// call can.
const std::string kPassesViews = "def pair [f: Any] -> View\n  call f\ndef two [] -> Views\n  views\n    li \"a\"\n";

// `want` is what `expression` renders to. The static checker walks every
// function body before the session exists, so a body that is wrong on its
// face is refused by it, with the module path ("session: main.tvn:..."); the
// renderer's own refusals are met by values the checker cannot know, here
// arguments typed Any that the unchecked expression passes in. Where a rule
// depends on nothing but the text, the checker always reports first and the
// case says so.
struct Case {
  const char* name;
  std::string source;
  std::string want;
  // Last, so that cases with a page of no parameters can leave it out. The default needs `call`
  // because a lone `page` would name the function without running it. A page with an Any parameter
  // sets its own expression, such as "page 1", and that argument is the value the checker cannot
  // see.
  std::string expression = "call page";
};

void expectRenders(const std::vector<Case>& cases) {
  // A mismatch does not stop the loop, so one run reports the other cases too, and the name tells
  // which case failed, since they share this line.
  for (const Case& c : cases) EXPECT_EQ(rendered(c.source, c.expression), c.want) << c.name;
}

TEST(ViewRender, ElementsAndText) {
  // A position without "session:" shows that the body got past the checker and was refused while
  // rendering. `div :class` is such a case: the keyword at column 7 has no value after it. Two
  // cases come in pairs, one stopped by the checker and one hiding the value behind Any: `call n`
  // is known to give Int, while `call f` with n passed in fails only when it runs. In "a later
  // property wins" the head line sets title to "a" and the child line replaces it, leaving one
  // title, "b".
  expectRenders({
      {"element with a text term", page("  p \"hi\"\n"), R"({"tag":"p","children":[{"text":"hi"}]})"},
      // A text line is a String to the checker, which a View result refuses;
      // among views it is text.
      {"a line that is only a string", page("  \"hi {(+ 1 2)}\"\n"),
       "session: main.tvn:2:3 S0003 page must return View, but its body returns String"},
      {"a line that is only a string among views", page("  views\n    \"hi {(+ 1 2)}\"\n", "Views"),
       R"([{"text":"hi 3"}])"},
      {"inline terms become text", page("  p 1 true \"x\"\n"),
       R"({"tag":"p","children":[{"text":"1"},{"text":"true"},{"text":"x"}]})"},
      {"br alone", page("  br\n"), R"({"tag":"br"})"},
      // The checker always reaches this rule first.
      {"br with a property", page("  br :class \"x\"\n"),
       "session: main.tvn:2:3 S0002 br does not accept properties or children"},
      {"br with a child", page("  br\n    p \"x\"\n"), "session: main.tvn:2:3 S0002 br does not accept properties or children"},
      {"keyword at the end", page("  div :class\n"), "2:7 S0002 :class requires a value"},
      {"property line of two values", page("  div\n    :class \"a\" \"b\"\n"),
       "session: main.tvn:3:5 S0005 :class requires exactly one value"},
      {"property line over a block", page("  div\n    :title\n      str 4\n"), R"({"tag":"div","props":{"title":"4"}})"},
      {"inline text before child lines", page("  div \"a\"\n    span \"b\"\n"),
       R"({"tag":"div","children":[{"text":"a"},{"tag":"span","children":[{"text":"b"}]}]})"},
      {"a later property wins", page("  div :title \"a\"\n    :title \"b\"\n"), R"({"tag":"div","props":{"title":"b"}})"},
      {"a name holding a View is no element", "def inner [] -> View\n  p \"x\"\n" + page("  let v (inner)\n  v\n"),
       "5:3 S0003 expected a view element, got v"},
      {"an unknown head", page("  blink \"x\"\n"), "session: main.tvn:2:3 S0001 unknown name blink; did you mean line?"},
      {"a head that is no element", "def page [b: Any] -> View\n  b \"x\"\n", "2:3 S0003 expected a view element, got b",
       "page 1"},
      {"children must be views", "def n [] -> Int\n  3\n" + page("  div\n    call n\n"),
       "session: main.tvn:5:5 S0003 view children must be View or Views, got Int"},
      {"children must be views when they run", "def n [] -> Int\n  3\ndef page [f: Any] -> View\n  div\n    call f\n",
       "5:5 S0003 view children must be View or Views", "page n"},
      {"flat let before the view", page("  let who \"you\"\n  p who\n"), R"({"tag":"p","children":[{"text":"you"}]})"},
      // The checker always reaches this rule first.
      {"flat let last", page("  let a 1\n  let n a\n"),
       "session: main.tvn:3:3 S0011 function body must end with a result expression after its bindings"},
      {"call returns what it gives", "def inner [] -> View\n  p \"in\"\n" + page("  call inner\n"),
       R"({"tag":"p","children":[{"text":"in"}]})"},
  });
}

TEST(ViewRender, ControlForms) {
  // Without an inline condition, the first child line of `when` is the condition and the rest are
  // the body. So a lone `li "a"` is judged as a condition and refused as a View, and a lone `c`
  // holding true lacks a body, while `when true` with nothing below gives an empty list. `let n`
  // works alike: its first child line is the value, so `+ 2 3` binds 5 for `p n`, and a single `p
  // n` is read as the value, where n is not yet bound. In the match case s takes the 4 held by
  // Square, and twice is 8.
  expectRenders({
      {"when false adds nothing", page("  ul\n    when false\n      li \"a\"\n      li \"b\"\n"), R"({"tag":"ul"})"},
      {"when true flattens", page("  ul\n    when true\n      li \"a\"\n      li \"b\"\n"),
       R"({"tag":"ul","children":[{"tag":"li","children":[{"text":"a"}]},{"tag":"li","children":[{"text":"b"}]}]})"},
      {"bare when", page("  ul\n    when\n      = 1 1\n      li \"a\"\n"),
       R"({"tag":"ul","children":[{"tag":"li","children":[{"text":"a"}]}]})"},
      {"when without a body", page("  views\n    when true\n", "Views"), "[]"},
      {"when of one child", page("  views\n    when\n      li \"a\"\n"),
       "session: main.tvn:3:5 S0003 when condition must be Bool, got View"},
      {"when of one child that is a condition", "def page [c: Any] -> Views\n  views\n    when\n      c\n",
       "3:5 S0007 when requires a condition and body", "page true"},
      {"when of an Int", page("  views\n    when 1\n      li \"a\"\n"),
       "session: main.tvn:3:5 S0003 when condition must be Bool, got Int"},
      {"when of an Int that runs", "def page [c: Any] -> Views\n  views\n    when c\n      li \"a\"\n",
       "3:5 S0003 when condition must be Bool", "page 1"},
      {"views without children", page("  views\n", "Views"), "[]"},
      // The checker always reaches this rule first.
      {"views with an argument", page("  views 1\n", "Views"),
       "session: main.tvn:2:3 S0002 views accepts child views, not inline arguments"},
      {"if", page("  if (= 1 2)\n    p \"a\"\n    p \"b\"\n"), R"({"tag":"p","children":[{"text":"b"}]})"},
      {"elif chain", page("  if false\n    p \"a\"\n  elif true\n    p \"b\"\n  else\n    p \"c\"\n"),
       R"({"tag":"p","children":[{"text":"b"}]})"},
      {"if of one branch", page("  if true\n    p \"a\"\n"), "session: main.tvn:2:3 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"},
      {"if of an Int", page("  if 3\n    p \"a\"\n    p \"b\"\n"), "session: main.tvn:2:6 S0003 if condition must be Bool, got Int"},
      {"if of an Int that runs", "def page [c: Any] -> View\n  if c\n    p \"a\"\n    p \"b\"\n",
       "2:6 S0003 if condition must be Bool", "page 3"},
      {"bare if of two children", page("  if\n    true\n    p \"a\"\n"),
       "session: main.tvn:2:3 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"},
      {"let block", page("  let [a b] [1 2]\n    p (+ a b)\n"), R"({"tag":"p","children":[{"text":"3"}]})"},
      {"let block over a value line", page("  let n\n    + 2 3\n    p n\n"), R"({"tag":"p","children":[{"text":"5"}]})"},
      {"let block of a literal pattern", page("  let 3 4\n    p \"x\"\n"), "2:3 S0007 let requires a name or vector pattern"},
      {"let block without a value", page("  div\n    let n\n      p n\n"), "session: main.tvn:4:9 S0001 unknown name n"},
      {"let block of one line", page("  div\n    let n\n      p \"x\"\n"), "3:5 S0007 let requires a value and body"},
      {"let block without a body", page("  div\n    let n 1\n"), "3:5 S0007 let requires a body"},
      // An annotated pattern of a view `let` block is checked like a flat let.
      {"let block with a wrong annotation", page("  let n: Int \"seven\"\n    p n\n"),
       "session: main.tvn:2:14 S0003 let n must be Int, got String"},
      {"let block with a wrong annotation that runs", "def page [s: Any] -> View\n  let n: Int s\n    p n\n",
       "2:14 S0003 let n must be Int, got String", "page \"seven\""},
      {"let block with a right annotation", page("  let n: Int 7\n    p n\n"), R"({"tag":"p","children":[{"text":"7"}]})"},
      {"match renders the case body",
       "variant Shape\n  Dot\n  Square side: Int\n" +
           page("  match (Square 4)\n    Dot\n      p \"dot\"\n    Square s\n      let twice (* s 2)\n      p twice\n"),
       R"({"tag":"p","children":[{"text":"8"}]})"},
  });
}

TEST(ViewRender, Components) {
  const std::string card = "def card [label] -> View\n  li label\n";
  expectRenders({
      {"a component call", card + page("  ul\n    card \"a\"\n"),
       R"({"tag":"ul","children":[{"tag":"li","children":[{"text":"a"}]}]})"},
      {"a Views component flattens",
       "def pair [x] -> Views\n  views\n    li x\n    li \"b\"\n" + page("  ul\n    pair \"a\"\n"),
       R"({"tag":"ul","children":[{"tag":"li","children":[{"text":"a"}]},{"tag":"li","children":[{"text":"b"}]}]})"},
      // The call checks its result against the declared type before the
      // component sees it.
      {"View declared, Views returned", "def pair [x] -> View\n  views\n    li x\n" + page("  ul\n    pair 1\n"),
       "session: main.tvn:2:3 S0003 pair must return View, but its body returns Views"},
      {"View declared, Views passed through", kPassesViews + page("  ul\n    pair two\n"),
       "2:3 S0003 pair must return View, but its body returns value"},
      // The checker always reaches this rule first.
      {"a lone name is the function, not a call", "def one [] -> View\n  li \"a\"\n" + page("  ul\n    one\n"),
       "session: main.tvn:5:5 S0003 view children must be View or Views, got Function"},
      {"call renders a function of no arguments", "def one [] -> View\n  li \"a\"\n" + page("  ul\n    call one\n"),
       R"({"tag":"ul","children":[{"tag":"li","children":[{"text":"a"}]}]})"},
      {"Views declared, View returned", "def one [x] -> Views\n  li x\n" + page("  ul\n    one 1\n"),
       "session: main.tvn:2:3 S0003 one must return Views, but its body returns View"},
      {"Views declared, View passed through", "def one [f: Any] -> Views\n  call f\ndef item [] -> View\n  li \"a\"\n" +
           page("  ul\n    one item\n"),
       "2:3 S0003 one must return Views, but its body returns value"},
      // The checker always reaches this rule first.
      {"an async component", "async def later [x] -> View\n  li x\n" + page("  ul\n    later 1\n"),
       "session: main.tvn:5:5 S0003 view children must be View or Views, got Task"},
      {"a function of another result", "def caption [x] -> String\n  x\n" + page("  ul\n    caption 1\n"),
       "session: main.tvn:5:5 S0003 view children must be View or Views, got Int"},
      {"a function of a text result", "def caption [x] -> String\n  x\n" + page("  ul\n    caption \"a\"\n"),
       "5:5 S0003 expected a view element, got caption"},
      {"a closure is no component", page("  let c\n    fn [x]\n      x\n  c 1\n"),
       "session: main.tvn:5:3 S0003 page must return View, but its body returns Int"},
      {"a closure of a view is no component", page("  let c\n    fn [x]\n      p x\n  c 1\n"),
       "5:3 S0003 expected a view element, got c"},
      {"a tag wins over a function of its name", "def p [] -> View\n  span \"f\"\n" + page("  p \"tag\"\n"),
       R"({"tag":"p","children":[{"text":"tag"}]})"},
  });
}

// A component call extends the session's render key, and handler ids are built from that key. The
// refusal here happens inside pair, after the key has grown, so the error path must put it back as
// the normal return does. A key left over would go into the ids of whatever the same session
// renders next. renderIn is used instead of rendered because the session is needed after the
// failure.
TEST(ViewRender, ARefusedComponentRestoresTheRenderKey) {
  auto r = testing::renderIn(kPassesViews + page("  ul\n    pair two\n"));
  EXPECT_EQ(r.outcome, "2:3 S0003 pair must return View, but its body returns value");
  // Stops the test here when there is no session, since the next line reads through it.
  ASSERT_TRUE(r.session);
  EXPECT_EQ(r.session->renderKey, "");
}

// Calls renderBlock directly with no forms at all. There is no form whose place could be reported,
// so the diagnostic carries the default Span, and callers must not expect a usable position with
// this message.
TEST(ViewRender, AnEmptyBodyIsRefusedWithoutASpan) {
  Session session;
  EvalResult r = renderBlock(session, {}, Env());
  ASSERT_TRUE(r.diagnostic);
  EXPECT_EQ(r.diagnostic->code, "S0007");
  EXPECT_EQ(r.diagnostic->message, "view block requires an expression");
  EXPECT_EQ(r.diagnostic->primary, Span{});
}

TEST(ViewRender, KeyedLists) {
  // A key comes either from the `for` line or from the body's root, which then needs exactly one.
  // Uniqueness goes by value and type: "1" and 1 may stand in one list, though both are written as
  // "1" in the JSON. With ["a" "b" "a"] the third item is refused at 4:7, the body's root, not on
  // the `for` line. A Float is reported at the key term, 3:25, when the line gives it, and at the
  // root, 4:7, when the root does. When the root gives several views, the item's key fills in
  // where a view has none: the first li gets "a", the second keeps "own".
  expectRenders({
      {"keys from the for line", page("  ul\n    for x in [\"a\" \"b\"] :key x\n      li x\n"),
       R"({"tag":"ul","children":[{"tag":"li","key":"a","children":[{"text":"a"}]},)"
       R"({"tag":"li","key":"b","children":[{"text":"b"}]}]})"},
      {"keys from the body root", page("  ul\n    for x in [1 2]\n      li :key x\n        span x\n"),
       R"({"tag":"ul","children":[{"tag":"li","key":"1","children":[{"tag":"span","children":[{"text":"1"}]}]},)"
       R"({"tag":"li","key":"2","children":[{"tag":"span","children":[{"text":"2"}]}]}]})"},
      {"a root key line over a block", page("  views\n    for x in [1]\n      li\n        :key\n          + x 1\n", "Views"),
       R"([{"tag":"li","key":"2"}])"},
      {"a String and an Int of the same digits", page("  ul\n    for x in [\"1\" 1] :key x\n      li\n"),
       R"({"tag":"ul","children":[{"tag":"li","key":"1"},{"tag":"li","key":"1"}]})"},
      {"duplicate keys", page("  ul\n    for x in [\"a\" \"b\" \"a\"] :key x\n      li x\n"),
       "4:7 S0003 for keys must be unique; duplicate a"},
      {"a Float key", page("  ul\n    for x in [1.5] :key x\n      li x\n"), "3:25 S0003 :key must be a String or Int"},
      {"a Float root key", page("  ul\n    for x in [1.5]\n      li :key x\n"), "4:7 S0003 :key must be a String or Int"},
      {"a root without a key", page("  ul\n    for x in [1]\n      li x\n"),
       "4:7 S0007 for body root requires exactly one :key"},
      {"a root of two keys", page("  ul\n    for x in [1]\n      li :key x\n        :key x\n"),
       "4:7 S0007 for body root requires exactly one :key"},
      {"a root key line of two values", page("  ul\n    for x in [1]\n      li\n        :key x x\n"),
       "session: main.tvn:5:9 S0005 :key requires exactly one value"},
      {"not a Vector", page("  ul\n    for x in \"ab\" :key x\n      li x\n"),
       "session: main.tvn:3:14 S0003 for collection must be Vector, got String"},
      {"not a Vector when it runs", "def page [xs: Any] -> View\n  ul\n    for x in xs :key x\n      li x\n",
       "3:14 S0003 for collection must be a Vector", "page \"ab\""},
      {"a for without in", page("  ul\n    for x of [1] :key x\n      li x\n"),
       "3:5 S0007 for uses: for item in collection :key identity, followed by one view"},
      {"a for of two roots", page("  ul\n    for x in [1] :key x\n      li x\n      li x\n"),
       "3:5 S0007 for uses: for item in collection :key identity, followed by one view"},
      {"views of a root take the item's key",
       "def pair [x] -> Views\n  views\n    li x\n    li :key \"own\"\n" + page("  ul\n    for x in [\"a\"] :key x\n      pair x\n"),
       R"({"tag":"ul","children":[{"tag":"li","key":"a","children":[{"text":"a"}]},{"tag":"li","key":"own"}]})"},
      {"an empty Vector", page("  ul\n    for x in [] :key x\n      li x\n"), R"({"tag":"ul"})"},
  });
}

TEST(ViewRender, StyleSheets) {
  std::string sheet = page("  div\n    styles\n      style card\n        padding 4 px\n    p \"x\"\n");
  std::string out = rendered(sheet);
  // rfind with position 0 tests only whether the text starts this way. It pins that a styles block
  // becomes a stylesheet node in its place among the children, before the p, and leaves the rest
  // of that node unchecked.
  EXPECT_EQ(out.rfind(R"({"tag":"div","children":[{"tag":"stylesheet")", 0), 0u) << out;
  // The checker reads style blocks as the renderer does, and always reports
  // this first.
  EXPECT_EQ(rendered(page("  div\n    styles\n")),
            "session: main.tvn:3:5 S0003 styles expects one or more style or responsive blocks");
}

// Views as deep as the evaluator's depth end in its diagnostic, not in a
// stack overflow: every element, component and list body counts.
TEST(ViewRender, NestingCountsInTheDepthLimit) {
  // Each level above zero wraps the next in a div and a section, and level zero ends the recursion
  // with a p.
  std::string deep = "def deep [n] -> View\n  if (= n 0)\n    p \"x\"\n    div\n      section\n        deep (- n 1)\n";
  // Ten levels must render, which shows that the refusal below comes from the depth and not from
  // the source itself.
  EXPECT_EQ(rendered(deep + page("  deep 10\n")).rfind(R"({"tag":"div","children":[{"tag":"section")", 0), 0u);
  // With the div, the section and the component call each counted, a level costs at least three,
  // so the limit of 4096 is met by about level 1365, far short of 100000.
  std::string out = rendered(deep + page("  deep 100000\n"));
  // Searches for the message instead of comparing the whole outcome, so the test does not depend
  // on where the limit was hit. The cut to 200 characters keeps a failure readable if a huge tree
  // comes back.
  EXPECT_NE(out.find("S0006 evaluation exceeded 4096 nested calls"), std::string::npos) << out.substr(0, 200);
}

// A keyed list as long as a large model renders in one linear pass.
TEST(ViewRender, LongKeyedListStaysLinear) {
  // Every item has its own key, handler and text, so key checks and handler registration both run
  // 100000 times. No time is asserted: a step that goes over the whole list for each item would
  // cost about 10 to the 10th operations and show as a very long run.
  std::string out = rendered("def one [m]\n  m\n" +
                             page("  ul\n    for x in (range 0 100000) :key x\n      li :on-click one x\n"));
  // Checking the start is enough to tell a rendered list from a diagnostic; the first key is "0"
  // because range starts there.
  EXPECT_EQ(out.rfind(R"({"tag":"ul","children":[{"tag":"li","key":"0",)", 0), 0u) << out.substr(0, 200);
}

}  // namespace
}  // namespace tavrine::check
