// The `app` declaration as the rest of the compiler sees it: the generated
// forms in source notation, or the refusal with its position.
#include <gtest/gtest.h>

#include "application_harness.h"

namespace tavrine::compiler::testing {
namespace {

// Success and failure share one expected string, because loweredApplication returns either the
// forms or the failure's text. A row therefore needs no flag to say which outcome it wants.
struct loweringCase {
  std::string name;
  std::string source;
  std::string expected;  // rendered forms, or "main.tvn:line:column: message"
  // Further modules the entry imports. The default lets rows with a single module leave the field
  // out.
  appFiles others = {};
};

void expectLowered(const std::vector<loweringCase>& cases) {
  for (const loweringCase& c : cases) {
    appFiles files = c.others;
    // The main module is added to a copy, so the row's own list stays as written for the next
    // reader of the table.
    files.emplace_back("main.tvn", c.source);
    EXPECT_EQ(loweredApplication(files), c.expected) << c.name << "\n" << c.source;
  }
}

// These definitions are already in the notation the renderer gives, so the same string can stand
// in a source and in its expected output. Changing their spacing would break the expected side.
const std::string kShow = "def show [model]\n  p \"x\"\n";
const std::string kStep = "def step [model message]\n  model\n";

// The app and use lines vanish and the other forms keep their source order. After them come init,
// update, view and, where declared, start, then a top-level call of init. A cli or server app gets
// one main wrapper instead, called at top level with an empty vector or a Request of empty fields.
TEST(ApplicationLowering, GeneratedForms) {
  // Omitted parts get defaults: no model gives an init that returns an empty dict, and no update
  // gives one that returns its model. The arity of the named view picks the call: page [] becomes
  // "call page", show [model] becomes "show model". A tui update of [m p e] widens the wrapper to
  // [model pane event], with fixed parameter names and not those of the function. Where a name is
  // defined twice the first definition counts, so the async second show is neither called nor
  // refused.
  expectLowered({
      {"bare app", "def view []\n  p \"hi\"\napp Hello\n",
       "def view []\n  p \"hi\"\n"
       "def __tavrine_app_init []\n  dict\n"
       "def __tavrine_app_update [model message]\n  model\n"
       "def __tavrine_app_view [model]\n  call view\n"
       "call __tavrine_app_init\n"},
      {"gui with every line, terms after the surface head",
       "def first []\n  1\napp Counter\n  capabilities [time]\n  gui wide extra\n    model\n      :count 0\n"
       "    update step\n    view show\n    start \"go\"\n  capabilities [files]\n" + kStep + kShow + "first\n",
       "def first []\n  1\n" + kStep + kShow + "first\n"
       "def __tavrine_app_init []\n  dict\n    :count 0\n"
       "def __tavrine_app_update [model message]\n  step model message\n"
       "def __tavrine_app_view [model]\n  show model\n"
       "def __tavrine_app_start []\n  \"go\"\n"
       "call __tavrine_app_init\n"},
      {"gui with init and a start message by name",
       "app A\n  gui\n    init begin\n    view show\n    update step\n    start Tick\n"
       "def begin []\n  dict\n" + kStep + kShow,
       "def begin []\n  dict\n" + kStep + kShow +
           "def __tavrine_app_init []\n  call begin\n"
           "def __tavrine_app_update [model message]\n  step model message\n"
           "def __tavrine_app_view [model]\n  show model\n"
           "def __tavrine_app_start []\n  Tick\n"
           "call __tavrine_app_init\n"},
      {"stateless gui with a zero-parameter view", "app A\n  gui\n    view page\ndef page []\n  p \"x\"\n",
       "def page []\n  p \"x\"\n"
       "def __tavrine_app_init []\n  dict\n"
       "def __tavrine_app_update [model message]\n  model\n"
       "def __tavrine_app_view [model]\n  call page\n"
       "call __tavrine_app_init\n"},
      {"gui update arity is not examined", "app A\n  gui\n    model\n      :n 1\n    update one\n    view show\n"
       "def one [m]\n  m\n" + kShow,
       "def one [m]\n  m\n" + kShow +
           "def __tavrine_app_init []\n  dict\n    :n 1\n"
           "def __tavrine_app_update [model message]\n  one model message\n"
           "def __tavrine_app_view [model]\n  show model\n"
           "call __tavrine_app_init\n"},
      {"tui update of two parameters",
       "app T\n  tui\n    model\n      :n 0\n    update step\n    view show\ndef step [model event]\n  model\n" + kShow,
       "def step [model event]\n  model\n" + kShow +
           "def __tavrine_app_init []\n  dict\n    :n 0\n"
           "def __tavrine_app_update [model event]\n  step model event\n"
           "def __tavrine_app_view [model]\n  show model\n"
           "call __tavrine_app_init\n"},
      {"tui update of three parameters",
       "app T\n  tui\n    model\n      :n 0\n    update step\n    view show\ndef step [m p e]\n  m\n" + kShow,
       "def step [m p e]\n  m\n" + kShow +
           "def __tavrine_app_init []\n  dict\n    :n 0\n"
           "def __tavrine_app_update [model pane event]\n  step model pane event\n"
           "def __tavrine_app_view [model]\n  show model\n"
           "call __tavrine_app_init\n"},
      {"cli", "app Tool\n  capabilities [cli files]\n  cli\n    main run\ndef run [args]\n  0\n",
       "def run [args]\n  0\n"
       "def __tavrine_cli_main [arguments]\n  run arguments\n"
       "__tavrine_cli_main []\n"},
      {"server", "use \"std/server\"\napp Site\n  server\n    main handle\ndef handle [request]\n  request\n",
       "def handle [request]\n  request\n"
       "def __tavrine_server_main [request]\n  handle request\n"
       "__tavrine_server_main\n  server.Request\n    :method \"\"\n    :path \"\"\n    :query \"\"\n    :headers\n"
       "      dict\n    :body \"\"\n",
       {{"std/server.tvn", kServerModule}}},
      {"view through an import alias", "use \"ui\"\napp A\n  gui\n    view ui.main\n",
       "def __tavrine_app_init []\n  dict\n"
       "def __tavrine_app_update [model message]\n  model\n"
       "def __tavrine_app_view [model]\n  call ui.main\n"
       "call __tavrine_app_init\n",
       {{"ui.tvn", "def main []\n  p \"x\"\n"}}},
      {"view through a selected name", "use \"ui\"\n  page\napp A\n  gui\n    view page\n",
       "def __tavrine_app_init []\n  dict\n"
       "def __tavrine_app_update [model message]\n  model\n"
       "def __tavrine_app_view [model]\n  page model\n"
       "call __tavrine_app_init\n",
       {{"ui.tvn", "def page [model]\n  p \"x\"\n"}}},
      {"the first of two definitions decides",
       "app A\n  gui\n    view show\ndef show []\n  p \"a\"\nasync def show [model]\n  p \"b\"\n",
       "def show []\n  p \"a\"\ndef show [model]\n  p \"b\"\n"
       "def __tavrine_app_init []\n  dict\n"
       "def __tavrine_app_update [model message]\n  model\n"
       "def __tavrine_app_view [model]\n  call show\n"
       "call __tavrine_app_init\n"},
  });
}

// The shape of a declaration is checked before its names are resolved: the row with two cli mains
// names a and b, which are not defined, and still fails on the count.
TEST(ApplicationLowering, DeclarationErrors) {
  // The view line names page, which the rows append after the app, so the definition does not move
  // the positions being tested.
  const std::string gui = "  gui\n    view page\n";
  const std::string page = "def page []\n  p \"x\"\n";
  // A missing or misnamed app is placed at the module's start: the string-name row opens with a
  // blank line and is still reported at 1:1. A second app or surface is placed at the second one.
  // Capability names are compared across lines as well: in "  capabilities [http files]" the
  // bracket is at column 16, http fills 17 to 20, and the repeated files is reported at 22. A
  // missing surface points at the app, and a fault in the main line points at the surface.
  expectLowered({
      {"no app", "def f []\n  1\n", "main.tvn:1:1: application bytecode requires one named app"},
      {"a string name", "\napp \"Hello\"\n" + gui + page, "main.tvn:1:1: application bytecode requires one named app"},
      {"two names", "app A B\n" + gui + page, "main.tvn:1:1: application bytecode requires one named app"},
      {"second app", "app A\n" + gui + "app B\n" + gui + page, "main.tvn:4:1: application bytecode accepts exactly one app"},
      {"second surface", "app A\n" + gui + "  tui\n    view page\n" + page,
       "main.tvn:4:3: application bytecode accepts one surface"},
      {"capabilities without a vector", "app A\n  capabilities files\n" + gui + page,
       "main.tvn:2:3: capabilities requires a vector of names"},
      {"capabilities with two vectors", "app A\n  capabilities [a] [b]\n" + gui + page,
       "main.tvn:2:3: capabilities requires a vector of names"},
      {"capabilities with a block", "app A\n  capabilities [a]\n    b\n" + gui + page,
       "main.tvn:2:3: capabilities requires a vector of names"},
      {"dotted capability", "app A\n  capabilities [files fs.read]\n" + gui + page,
       "main.tvn:2:23: capability names must be simple names"},
      {"string capability", "app A\n  capabilities [\"files\"]\n" + gui + page,
       "main.tvn:2:17: capability names must be simple names"},
      {"duplicate on a later line", "app A\n  capabilities [files time]\n  capabilities [http files]\n" + gui + page,
       "main.tvn:3:22: duplicate capability files"},
      {"duplicate on one line", "app A\n  capabilities [time time]\n" + gui + page, "main.tvn:2:22: duplicate capability time"},
      {"other line", "app A\n  title \"x\"\n" + gui + page, "main.tvn:2:3: app children must be capabilities and one surface"},
      {"line without a head", "app A\n  \"x\"\n" + gui + page,
       "main.tvn:2:3: app children must be capabilities and one surface"},
      {"no surface", "app A\n  capabilities [files]\n", "main.tvn:1:1: application bytecode requires a surface"},
      {"cli without main", "app A\n  cli\n", "main.tvn:2:3: cli requires exactly one main function"},
      {"cli with two mains", "app A\n  cli\n    main a\n    main b\n", "main.tvn:2:3: cli requires exactly one main function"},
      {"cli main with two names", "app A\n  cli\n    main a b\n", "main.tvn:2:3: cli requires exactly one main function"},
      {"server main that is a string", "app A\n  server\n    main \"a\"\n",
       "main.tvn:2:3: server requires exactly one main function"},
      {"server without its module", "app A\n  server\n    main handle\ndef handle [r]\n  r\n",
       "main.tvn:2:3: server application requires std/server"},
  });
}

// Three kinds of position occur for a declared surface: a malformed child is reported at its own
// line, a function that cannot be used at the name in that line, and a missing or forbidden part
// at the surface, 2:3. A bare app has no surface line, so its faults are reported at the app.
TEST(ApplicationLowering, SurfaceErrors) {
  // One function for each arity the rows need: page takes none, show and one take one, step and
  // two take two. They come last in the source, so adding another does not shift the expected
  // positions.
  const std::string defs = "def page []\n  p \"x\"\n" + kShow + kStep + "def two [a b]\n  a\ndef one [a]\n  a\n";
  auto app = [&](const std::string& surface, const std::string& lines) {
    return "app A\n  " + surface + "\n" + lines + defs;
  };
  const std::string model = "    model\n      :n 0\n";
  // Model and init exclude each other, and the one written second is reported, with its own
  // message. A gui with start but neither model nor init gets the stateless message and not the
  // one about a missing update, so the stateless check comes first; with a model present, start
  // without update gets the other. A tui needs both state and update even without a start line.
  // Function references are resolved for cli and server as for view, with the same message and
  // position.
  expectLowered({
      {"other gui line", app("gui", "    title x\n    view page\n"),
       "main.tvn:3:5: gui children must be model or init, update, start, and view"},
      {"other tui line", app("tui", model + "    keys x\n"),
       "main.tvn:5:5: gui children must be model or init, update, start, and view"},
      {"model with a term", app("gui", "    model x\n      :n 0\n    view page\n"),
       "main.tvn:3:5: gui requires exactly one model or init"},
      {"model without a block", app("gui", "    model\n    view page\n"),
       "main.tvn:3:5: gui requires exactly one model or init"},
      {"model after init", app("gui", "    init page\n" + model + "    view page\n"),
       "main.tvn:4:5: gui requires exactly one model or init"},
      {"init without a function", app("gui", "    init\n    view page\n"),
       "main.tvn:3:5: init requires one function and cannot be combined with model"},
      {"init with two terms", app("gui", "    init a b\n    view page\n"),
       "main.tvn:3:5: init requires one function and cannot be combined with model"},
      {"init after model", app("gui", model + "    init page\n    view page\n"),
       "main.tvn:5:5: init requires one function and cannot be combined with model"},
      {"update with a string", app("gui", model + "    update \"step\"\n    view page\n"),
       "main.tvn:5:5: update requires one function"},
      {"second update", app("gui", model + "    update step\n    update step\n    view page\n"),
       "main.tvn:6:5: update requires one function"},
      {"start without a term", app("gui", model + "    update step\n    start\n    view page\n"),
       "main.tvn:6:5: start requires one initial message"},
      {"start with two terms", app("gui", model + "    update step\n    start Go now\n    view page\n"),
       "main.tvn:6:5: start requires one initial message"},
      {"second start", app("gui", model + "    update step\n    start Go\n    start Go\n    view page\n"),
       "main.tvn:7:5: start requires one initial message"},
      {"view without a function", app("gui", "    view\n"), "main.tvn:3:5: view requires one function"},
      {"second view", app("gui", "    view page\n    view page\n"), "main.tvn:4:5: view requires one function"},
      {"alias not imported", app("gui", "    view ui.main\n"), "main.tvn:3:10: module ui is not imported"},
      {"function not defined", app("gui", "    view nowhere\n"), "main.tvn:3:10: function nowhere is not defined"},
      {"cli main not defined", app("cli", "    main nowhere\n"), "main.tvn:3:10: function nowhere is not defined"},
      {"server main not defined", app("server", "    main nowhere\n"), "main.tvn:3:10: function nowhere is not defined"},
      {"view of two parameters", app("gui", "    view two\n"),
       "main.tvn:3:10: view function expects zero parameters or [model]"},
      {"no view", app("gui", model + "    update step\n"), "main.tvn:2:3: portable application requires view"},
      {"stateless gui with update", app("gui", "    update step\n    view page\n"),
       "main.tvn:2:3: stateless gui cannot declare update or start without model or init"},
      {"stateless gui with start", app("gui", "    start Go\n    view page\n"),
       "main.tvn:2:3: stateless gui cannot declare update or start without model or init"},
      {"tui without model", app("tui", "    update two\n    view page\n"),
       "main.tvn:2:3: tui application requires model or init"},
      {"gui start without update", app("gui", model + "    start Go\n    view page\n"),
       "main.tvn:2:3: portable application requires update for startup messages and TUI input"},
      {"tui without update", app("tui", model + "    view page\n"),
       "main.tvn:2:3: portable application requires update for startup messages and TUI input"},
      {"tui update of one parameter", app("tui", model + "    update one\n    view page\n"),
       "main.tvn:5:12: tui update expects two or three parameters"},
      {"bare app with a view of the model", "app Hello\ndef view [model]\n  p \"x\"\n",
       "main.tvn:1:1: bare app requires a zero-argument view function"},
      {"bare app without a view", "app Hello\n", "main.tvn:1:1: function view is not defined"},
  });
}

// The functions named here exist and have an arity that their place accepts, so the refusal can
// come only from their being async. It is reported at the function's name in the surface, not at
// its definition.
TEST(ApplicationLowering, AsynchronousFunctionsAreRefused) {
  // The rows for update and init use the synchronous show as their view, so that a single function
  // in each is asynchronous and the message names the right one.
  const std::string defs = "async def page []\n  p \"x\"\nasync def step [m e]\n  m\nasync def begin []\n  dict\n"
                           "def show []\n  p \"x\"\n";
  expectLowered({
      {"view", "app A\n  gui\n    view page\n" + defs, "main.tvn:3:10: view function must be synchronous and pure"},
      {"update", "app A\n  gui\n    model\n      :n 0\n    update step\n    view show\n" + defs,
       "main.tvn:5:12: update function must be synchronous and pure"},
      {"init", "app A\n  gui\n    init begin\n    view show\n" + defs,
       "main.tvn:3:10: init function must be synchronous and pure"},
  });
}

}  // namespace
}  // namespace tavrine::compiler::testing
