// Views, event handlers, view sequences, terminals and surfaces.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::phase0::testing {
namespace {

// Lines 1-9; the view function's body starts on line 11.
const std::string kGui =
    "app Page\n  gui\n    model\n      :count 0\n    update step\n    view show\n"
    "variant Msg\n  Clicked\n  Typed text: String\n";

std::string viewBody(const std::string& body) {
  return kGui + "def step [model message]\n  model\n" + "def show [model]\n" + body;
}

// A handler can be a function, a message constructor, a String or an indented body, and each has
// its own rules. A click action takes the model, an input action takes the model and a String
// event, and both must return a Dict, because the result becomes the new model. Async functions
// are refused as actions.
TEST(Views, ElementsAndHandlers) {
  const CheckCase cases[] = {
      {"br alone", viewBody("  div\n    br\n"), {}},
      {"br with a child", viewBody("  br\n    span \"x\"\n"), {"main.tvn:13:3 S0002 br does not accept properties or children"}},
      {"br with a property", viewBody("  br :class \"x\"\n"), {"main.tvn:13:3 S0002 br does not accept properties or children"}},
      {"a trailing keyword", viewBody("  input :disabled\n"), {}},
      {"a child that is no view", viewBody("  div\n    1\n"), {"main.tvn:14:5 S0003 view children must be View or Views, got Int"}},
      // A Vector of children is drawn flattened, as the compiled view draws it.
      {"children made by map", "def item [n: String] -> View\n  li n\n" + viewBody("  ul\n    map item [\"a\" \"b\"]\n"), {}},
      {"a Vector of texts", viewBody("  ul\n    [\"a\" \"b\"]\n"), {}},
      {"a Vector of Vectors of views", viewBody("  ul\n    [[(li \"a\")] [(li \"b\")]]\n"), {}},
      {"a Vector of Ints", viewBody("  ul\n    [1 2]\n"),
       {"main.tvn:14:5 S0003 view children must be View or Views, got Vector"}},
      {"a property of two values", viewBody("  div\n    :class \"a\" \"b\"\n"),
       {"main.tvn:14:5 S0005 :class requires exactly one value"}},
      {"a body handler returning the model", viewBody("  button\n    :on-click\n      if true\n        model\n        model\n"), {}},
      {"a body handler returning a String", viewBody("  button\n    :on-click\n      \"x\"\n"),
       {"main.tvn:14:5 S0003 :on-click body must return Dict, got String"}},
      {"a handler line without a handler", viewBody("  button\n    :on-click\n"),
       {"main.tvn:14:5 S0005 :on-click requires exactly one handler"}},
      {"a message", viewBody("  button :on-click Clicked\n"), {}},
      // A String is sent as the message, as the application machine sends it.
      {"a String message", viewBody("  button :on-click \"inc\"\n"), {}},
      {"a one-payload constructor", viewBody("  input :on-input Typed\n"), {}},
      {"an unknown handler", viewBody("  button :on-click (get model \"f\")\n"), {"main.tvn:13:10 S0003 :on-click requires a function"}},
      {"a two-parameter click action", kGui + "def step [model message]\n  model\ndef act [m e]\n  m\ndef show [model]\n  button :on-click act\n",
       {"main.tvn:15:10 S0002 :on-click action expects [model]"}},
      {"a one-parameter input action", kGui + "def step [model message]\n  model\ndef act [m]\n  m\ndef show [model]\n  input :on-input act\n",
       {"main.tvn:15:9 S0002 :on-input action expects [model event]"}},
      {"an Int event parameter", kGui + "def step [model message]\n  model\ndef act [m e: Int]\n  m\ndef show [model]\n  input :on-input act\n",
       {"main.tvn:15:9 S0003 :on-input event parameter must accept String"}},
      {"an async action", kGui + "def step [model message]\n  model\nasync def act [m]\n  m\ndef show [model]\n  button :on-click act\n",
       {"main.tvn:15:10 S0003 async event actions are not allowed; emit a message and return a command from update"}},
      {"an action returning an Int", kGui + "def step [model message]\n  model\ndef act [m]\n  1\ndef show [model]\n  button :on-click act\n",
       {"main.tvn:15:10 S0003 :on-click action must return Dict, got Int"}},
  };
  // The rows with an empty list matter as much as the failing ones. They hold down what must stay
  // allowed, such as a trailing keyword without a value, or a Vector of Vectors of views as
  // children.
  expectChecks(cases);
}

// A constructor takes the event's value: only the events that deliver one
// may name it, and those that always deliver one need it (the compiler
// refuses the same bindings).
TEST(Views, MessagesFitTheirEvents) {
  // Clicked carries no payload and Typed carries one String. The events fall into three groups:
  // click, change and submit refuse Typed; input and files refuse Clicked; key and navigate accept
  // Typed, and pointer accepts Clicked. Moving an event to another group means changing its row
  // here and the matching rule in the compiler.
  const CheckCase cases[] = {
      {"a payload constructor on click", viewBody("  button :on-click Typed\n"),
       {"main.tvn:13:10 S0002 :on-click requires a zero-argument message constructor"}},
      {"a payload constructor on change", viewBody("  select :on-change Typed\n    option \"a\"\n"),
       {"main.tvn:13:10 S0002 :on-change requires a zero-argument message constructor"}},
      {"a payload constructor on a line of its own", viewBody("  button\n    :on-submit Typed\n"),
       {"main.tvn:14:5 S0002 :on-submit requires a zero-argument message constructor"}},
      {"a payload constructor on key", viewBody("  div :on-key Typed\n"), {}},
      {"a payload constructor on navigate", viewBody("  div :on-navigate Typed\n"), {}},
      {"a message on input", viewBody("  input :on-input Clicked\n"),
       {"main.tvn:13:9 S0002 :on-input requires a unary message constructor"}},
      {"a message on files", viewBody("  input :on-files Clicked\n"),
       {"main.tvn:13:9 S0002 :on-files requires a unary message constructor"}},
      {"a message on pointer", viewBody("  canvas :on-pointer Clicked\n"), {}},
      {"a message on change", viewBody("  select :on-change Clicked\n    option \"a\"\n"), {}},
  };
  expectChecks(cases);
}

TEST(Views, MessagesNeedAnUpdateFunction) {
  const std::string noUpdate = "app Page\n  gui\n    model\n      :count 0\n    view show\nvariant Msg\n  Clicked\ndef show [model]\n  button :on-click Clicked\n";
  EXPECT_EQ(checkLines({{"main.tvn", noUpdate}}),
            std::vector<std::string>{"main.tvn:9:10 S0006 :on-click emits a message, but the app has no update function"});
}

// The loop variable takes its type from the collection: x over [1] is Int, which is why a body of
// plain x is no view. A "for" with too few terms reports nothing here. In the two rows outside a
// view, f is declared to return Int on purpose, so that the mismatch message spells out the
// inferred type, Vector[Int] or Views.
TEST(Views, Sequences) {
  const CheckCase cases[] = {
      {"views with a term", viewBody("  div\n    views \"x\"\n"), {"main.tvn:14:5 S0002 views accepts child views, not inline arguments"}},
      {"views with an Int child", viewBody("  div\n    views\n      1\n"),
       {"main.tvn:15:7 S0003 views children must be View or Views, got Int"}},
      {"for with too few terms", viewBody("  div\n    for x in\n      1\n"), {}},
      {"for over an Int", viewBody("  div\n    for x in 3\n      span x\n"), {"main.tvn:14:14 S0003 for collection must be Vector, got Int"}},
      {"for body", viewBody("  div\n    for x in [1]\n      x\n"), {"main.tvn:15:7 S0003 for body must produce View or Views, got Int"}},
      {"keyed for body", viewBody("  for x in [1] :key x\n    x\n"),
       {"main.tvn:14:5 S0003 for body must produce View or Views, got Int"}},
      // Outside a view an unkeyed `for` makes a vector of its body's values.
      {"for outside a view", "def f [] -> Int\n  for x in [1 2]\n    let y (* x x)\n    y\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector[Int]"}},
      {"for of views outside a view's children", "def f [] -> Int\n  for x in [1 2]\n    span (str x)\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Views"}},
      {"when with an Int", viewBody("  div\n    when 1\n      span \"x\"\n"), {"main.tvn:14:5 S0003 when condition must be Bool, got Int"}},
      {"when takes its first child as condition", viewBody("  div\n    when\n      1\n      span \"x\"\n"),
       {"main.tvn:14:5 S0003 when condition must be Bool, got Int"}},
  };
  expectChecks(cases);
}

// Terminals and workspaces accept different children: a terminal holds drawing forms such as text
// and cursor, while a workspace holds surfaces such as pane, split and terminal. A View is refused
// in both, each with its own message.
TEST(Views, TerminalsAndSurfaces) {
  const std::string tui = "app T\n  tui\n    model\n      :n 0\n    update step\n    view show\n"
                          "def step [model event]\n  model\ndef show [model]\n";  // body from line 10
  // Argument errors point at the offending argument, not at the form. In "terminal 4 "x"" the
  // String starts in column 14; in "split 5 "row"" both arguments are swapped, but only the first,
  // in column 11, is reported. A terminal with a single dimension gives no diagnostic.
  const CheckCase cases[] = {
      {"a String height", tui + "  terminal 4 \"x\"\n", {"main.tvn:10:14 S0003 terminal dimensions must be Int"}},
      {"one dimension", tui + "  terminal 4\n", {}},
      {"a View in a terminal", tui + "  terminal 4 4\n    div\n", {"main.tvn:11:5 S0003 terminal children must be text or glyph drawing forms"}},
      {"drawings", tui + "  terminal 4 4\n    text 0 0 \"a\" \"white\"\n    cursor 1 1\n", {}},
      {"split with its arguments swapped", tui + "  workspace 10 10\n    split 5 \"row\"\n      terminal 4 4\n",
       {"main.tvn:11:11 S0003 split argument has the wrong type"}},
      {"a pane with an Int title", tui + "  workspace 10 10\n    pane \"a\" 2\n      terminal 4 4\n",
       {"main.tvn:11:14 S0003 pane argument has the wrong type"}},
      {"a View in a workspace", tui + "  workspace 10 10\n    div\n", {"main.tvn:11:5 S0003 workspace children must be terminal surfaces"}},
  };
  expectChecks(cases);
}

}  // namespace
}  // namespace tavrine::phase0::testing
