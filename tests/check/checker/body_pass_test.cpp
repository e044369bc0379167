// The body pass's rules for the application's view and update functions.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::check::testing {
namespace {

const std::string kGui =
    "app Shop\n  gui\n    model\n      :count 0\n    update step\n    view show\n";

TEST(BodyPass, ViewAndUpdateRules) {
  // An empty list means that no diagnostic may appear. `message` has no type known to the checker,
  // so returning it from update is accepted, while a String is refused. A wrong declared result is
  // reported twice at one position, first against the declaration and then against the view rule.
  // The last case has no app, so the rule about a final binding holds for plain functions too.
  const CheckCase cases[] = {
      {"view with two parameters", kGui + "def step [model message]\n  model\ndef show [a b]\n  div\n",
       {"main.tvn:9:1 S0002 view function expects zero parameters or [model]"}},
      {"view with a wrong declared result gets both, in order",
       kGui + "def step [model message]\n  model\ndef show [model] -> Int\n  \"text\"\n",
       {"main.tvn:10:3 S0003 show must return Int, but its body returns String",
        "main.tvn:10:3 S0003 view must return View, but its body returns String"}},
      {"view returning Views", kGui + "def step [model message]\n  model\ndef show [model]\n  views\n    div\n",
       {"main.tvn:10:3 S0003 view must return View, but its body returns Views"}},
      {"update returning a String", kGui + "def step [model message]\n  \"x\"\ndef show [model]\n  div\n",
       {"main.tvn:8:3 S0003 update must return the app model or a command"}},
      {"update returning the unknown value", kGui + "def step [model message]\n  message\ndef show [model]\n  div\n", {}},
      {"view model parameter", kGui + "def step [model message]\n  model\ndef show [model: Int]\n  div\n",
       {"main.tvn:9:11 S0003 view model parameter must accept Dict"}},
      {"body ending in a binding", "def f []\n  let x 1\n", {"main.tvn:2:3 S0011 function body must end with a result expression after its bindings"}},
  };
  expectChecks(cases);
}

TEST(BodyPass, TuiViewsReturnTerminals) {
  // As long as kGui, so the same line numbers apply.
  const std::string tui = "app T\n  tui\n    model\n      :n 0\n    update step\n    view show\n";
  // The second case expects silence because get is used on event, which counts as a Dict here, and
  // terminal gives the Terminal that a tui view must return.
  const CheckCase cases[] = {
      {"a View in a tui app", tui + "def step [model event]\n  model\ndef show [model]\n  div\n",
       {"main.tvn:10:3 S0003 view must return Terminal, but its body returns View"}},
      {"tui update events are Dicts with known fields",
       tui + "def step [model event]\n  assoc model \"n\" (get event \"x\")\ndef show [model]\n  terminal 4 4\n", {}},
      {"one-parameter tui update: the body pass says nothing of its arity",
       tui + "def step [model]\n  model\ndef show [model]\n  terminal 4 4\n",
       {":8:3 S0002 tui update expects [model event] or [model pane event]"}},  // the start-up's own, without a path
  };
  expectChecks(cases);
}

}  // namespace
}  // namespace tavrine::check::testing
