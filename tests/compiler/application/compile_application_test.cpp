// Applications compiled whole: the module's application record, the
// refusals of the entry, and the generated functions run on an executor.
#include <gtest/gtest.h>

#include <memory>

#include "application_harness.h"
#include "bytecode/codec.h"
#include "bytecode/vm/executor.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"
#include "value/collection.h"
#include "value/display.h"
#include "value/host_access.h"
#include "value/plain.h"
#include "value/terminal.h"
#include "value/vectors.h"
#include "value/views.h"

namespace tavrine::compiler::testing {
namespace {

using value::Value;

// Small enough to trace by hand, yet it reaches each part of a gui app. The capabilities are
// written out of order to show the sorting, and start sends the one message step reacts to. The
// input has a binding but no written handler, and the click handler is a plain expression over
// model, so in both cases the compiler has to supply the function.
const char* const kCounter =
    "app Counter\n"
    "  capabilities [time files]\n"
    "  gui\n"
    "    model\n"
    "      :count 0\n"
    "      :name \"ann\"\n"
    "    update step\n"
    "    view show\n"
    "    start \"inc\"\n"
    "def step [model message]\n"
    "  if (= message \"inc\")\n"
    "    assoc model \"count\" (+ (get model \"count\") 1)\n"
    "    model\n"
    "def show [model]\n"
    "  div :class \"counter\"\n"
    "    p (str (get model \"count\"))\n"
    "    input :bind model.name\n"
    "    button :label \"+\"\n"
    "      :on-click\n"
    "        assoc model \"count\" 10\n";

// The executor is null when the module was refused, and error then holds the reason. Tests assert
// on executor before they use it and keep this struct alive while they hold references into it.
struct running {
  std::unique_ptr<bytecode::Executor> executor;
  std::string error;
};

running executorFor(const CompiledApplication& app) {
  auto ex = bytecode::validatedExecutor(bytecode::Limits{}, nullptr, app.Module);
  if (!ex) return {nullptr, ex.error().message};
  return {std::move(*ex), ""};
}

// The "! " before a failure keeps its text from being taken for a displayed value, so one
// comparison covers both outcomes.
std::string shown(const bytecode::ExecResult& r) { return r ? value::Display(*r) : "! " + r.error().text(); }

// Follows one model through the app: init makes it, the start message updates it, the view shows
// it, and the two handlers found in that view each return a changed copy.
TEST(CompileApplication, GuiRecordAndLifecycle) {
  auto app = compileApplication({{"main.tvn", kCounter}});
  ASSERT_TRUE(app) << app.error().text();
  EXPECT_EQ(app->Name, "Counter");
  EXPECT_EQ(app->Surface, "gui");
  const bytecode::Module& m = app->Module;
  ASSERT_TRUE(m.Application);
  EXPECT_EQ(m.Application->Capabilities, (std::vector<std::string>{"files", "time"}));
  EXPECT_EQ(app->Capabilities, (std::set<std::string>{"files", "time"}));
  // Init, Update, View and Start are indexes into the module's function list; at() turns a wrong
  // index into a test failure instead of a stray read.
  EXPECT_EQ(m.Functions.at(app->Init).Name, "main.tvn::__tavrine_app_init");
  EXPECT_EQ(m.Functions.at(app->Update).Name, "main.tvn::__tavrine_app_update");
  EXPECT_EQ(m.Functions.at(app->View).Name, "main.tvn::__tavrine_app_view");
  ASSERT_TRUE(app->Start);
  EXPECT_EQ(m.Functions.at(*app->Start).Name, "main.tvn::__tavrine_app_start");
  EXPECT_FALSE(app->Main);
  // The encoded module carries its own application record, and its indexes have to agree with
  // those of the compiled result.
  EXPECT_EQ(m.Application->Init, app->Init);
  EXPECT_EQ(m.Application->Start, app->Start);

  running r = executorFor(*app);
  ASSERT_TRUE(r.executor) << r.error;
  bytecode::Executor& ex = *r.executor;
  auto model = ex.executeFunction(app->Init, {}, nullptr, true);
  ASSERT_TRUE(model) << model.error().text();
  EXPECT_EQ(value::Display(*model), "{:count 0 :name \"ann\"}");
  // Running the module's top level gives the first model too, because the last generated form is a
  // call of init.
  EXPECT_EQ(shown(ex.Execute()), "{:count 0 :name \"ann\"}");
  auto start = ex.executeFunction(*app->Start, {});
  ASSERT_TRUE(start);
  // The start value is "inc", so step adds 1 to the initial count of 0 and leaves name as it was.
  auto next = ex.executeFunction(app->Update, {*model, *start}, nullptr, true);
  EXPECT_EQ(shown(next), "{:count 1 :name \"ann\"}");

  auto view = ex.executeFunction(app->View, {*next});
  ASSERT_TRUE(view) << view.error().text();
  const value::ViewValue* root = value::asView(*view);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->tag(), "div");
  ASSERT_EQ(root->children.size(), 3u);
  // The count is shown in quotes because the view passes it through str, which makes it text.
  EXPECT_EQ(value::Display(value::asView(root->children.at(0))->children.at(0)), "\"1\"");

  // The bound input's handler returns the model with the field replaced.
  const value::ViewValue* input = value::asView(root->children.at(1));
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(input->descriptor->bindInput);
  EXPECT_EQ(value::Display(input->properties.at(0)), "\"ann\"");
  // Property 0 of the bound input is the current value and property 1 its handler. The handler
  // takes the model and the new text, so name becomes "bob" while count stays 1.
  auto typed = ex.executeCallable(input->properties.hostValue(1), {*next, value::makeString("bob")});
  EXPECT_EQ(shown(typed), "{:count 1 :name \"bob\"}");

  // The click handler written as an expression is a function of the model.
  const value::ViewValue* button = value::asView(root->children.at(2));
  ASSERT_NE(button, nullptr);
  // The third name is generated beside the two that were written. Properties and modelActions
  // share one numbering, so index 1 is on-click in both.
  EXPECT_EQ(button->descriptor->propertyNames,
            (std::vector<std::string>{"label", "on-click", "$tavrine-model-on-click"}));
  EXPECT_TRUE(button->descriptor->modelActions[1]);
  // Called with next and not with the typed result, so name is still "ann" and only count changes,
  // to 10.
  auto clicked = ex.executeCallable(button->properties.hostValue(1), {*next});
  EXPECT_EQ(shown(clicked), "{:count 10 :name \"ann\"}");
}

// The wrappers keep the usual signatures although the source has no state: init gives an empty
// dict, update returns whatever model it is given, here 7, and view accepts a model that the
// source's view does not take.
TEST(CompileApplication, BareAppIsStateless) {
  auto app = compileApplication({{"main.tvn", "app Hello\ndef view []\n  p \"hi\"\n"}});
  ASSERT_TRUE(app) << app.error().text();
  EXPECT_FALSE(app->Start);
  running r = executorFor(*app);
  ASSERT_TRUE(r.executor) << r.error;
  EXPECT_EQ(shown(r.executor->Execute()), "{}");
  EXPECT_EQ(shown(r.executor->executeFunction(app->Update, {value::Value::integer(7), Value::nil()})), "7");
  EXPECT_EQ(shown(r.executor->executeFunction(app->View, {Value::nil()})), "<View p>");
}

TEST(CompileApplication, TuiViewsAndUpdates) {
  // The same program is built with an update of two and of three parameters. The longer form joins
  // pane and event, so the result shows that both arrived and in which order.
  for (const char* update : {"def step [model event]\n  assoc model \"last\" event\n",
                             "def step [model pane event]\n  assoc model \"last\" (concat pane event)\n"}) {
    const std::string source = std::string("app Term\n  tui\n    model\n      :last \"\"\n    update step\n    view show\n") +
                               update +
                               "def show [model]\n  terminal 20 5\n    text 0 0 (get model \"last\") \"white\"\n"
                               "    cursor 1 1\n";
    auto app = compileApplication({{"main.tvn", source}});
    ASSERT_TRUE(app) << app.error().text();
    EXPECT_EQ(app->Surface, "tui");
    // Found by searching the source for the word pane, which the two-parameter form does not
    // contain. A new row must keep to that.
    const bool three = std::string(update).find("pane") != std::string::npos;
    // This counts the parameters of the generated wrapper, which a caller has to match when it
    // builds the argument list.
    EXPECT_EQ(app->Module.Functions.at(app->Update).Parameters, three ? 3 : 2);
    running r = executorFor(*app);
    ASSERT_TRUE(r.executor) << r.error;
    auto model = r.executor->executeFunction(app->Init, {}, nullptr, true);
    ASSERT_TRUE(model);
    // The order is model, pane, event. With "main:" and "key" the stored text is "main:key";
    // without the pane it is "key".
    std::vector<Value> args{*model};
    if (three) args.push_back(value::makeString("main:"));
    args.push_back(value::makeString("key"));
    auto next = r.executor->executeFunction(app->Update, args, nullptr, true);
    ASSERT_TRUE(next) << next.error().text();
    auto screen = r.executor->executeFunction(app->View, {*next});
    ASSERT_TRUE(screen) << screen.error().text();
    const value::TerminalValue* t = value::TerminalValueOf(*screen);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->valid);
    // The text line and the cursor line each give one draw, in source order, so index 0 is the
    // text.
    ASSERT_EQ(t->draws.Len(), 2u);
    EXPECT_EQ(t->draws.At(0).as<value::TerminalDraw>()->content, three ? "main:key" : "key");
  }
}

TEST(CompileApplication, CliRunsMain) {
  auto app = compileApplication(
      {{"main.tvn", "app Tool\n  capabilities [cli]\n  cli\n    main run\ndef run [args]\n  length args\n"}});
  ASSERT_TRUE(app) << app.error().text();
  EXPECT_EQ(app->Surface, "cli");
  ASSERT_TRUE(app->Main);
  EXPECT_EQ(app->Module.Functions.at(*app->Main).Name, "main.tvn::__tavrine_cli_main");
  // These indexes are not optional and read 0 for a cli app, which looks just like the index of
  // the first function. Look at Surface or Main before using them.
  EXPECT_EQ(app->Init, 0u);
  EXPECT_EQ(app->Update, 0u);
  EXPECT_EQ(app->View, 0u);
  EXPECT_FALSE(app->Start);
  EXPECT_EQ(app->Module.Application->Main, app->Main);
  running r = executorFor(*app);
  ASSERT_TRUE(r.executor) << r.error;
  // The top-level call passes an empty vector, so main returns a length of 0. Real arguments reach
  // it by calling the Main function directly, as below.
  EXPECT_EQ(shown(r.executor->Execute()), "0");
  Value arguments = value::makeStringVector({value::makeString("a"), value::makeString("b")});
  EXPECT_EQ(shown(r.executor->executeFunction(*app->Main, {arguments})), "2");
}

// A module large enough that its definitions are held as images while the
// passes read them: the app's declaration reads back only the functions it
// names, and the program compiles to the bytes its whole trees give, with
// the same refusals.
TEST(CompileApplication, LargeModuleCompilesAsItsTrees) {
  // Adds small numbered functions until the text reaches 96 KiB, 98304 bytes. Numbering starts at
  // 0, so f3 and f7, which the rows call, exist. The app line comes first and its functions last,
  // so the declaration refers to definitions at the far end of the module.
  auto large = [](const std::string& surface, const std::string& functions) {
    std::string text = "app Tool\n" + surface;
    for (int k = 0; text.size() < (size_t{96} << 10); ++k) {
      const std::string n = std::to_string(k);
      text += "def f" + n + " [x: Int] -> Int\n  let a (* x " + n + ")\n  let label \"f" + n +
              " {a}\"\n  + a (length label)\n";
    }
    return text + functions;
  };
  // A parse step that calls the reader directly, which gives the whole trees to compare against.
  const ParseStep trees = [](const std::string&, std::string_view text) { return phase0::Parse(text); };
  struct row {
    std::string name;
    std::string text;
    std::string error;
  };
  const std::vector<row> rows = {
      {"cli", large("  cli\n    main run\n", "def run [args: Vector[String]]\n  f7 (length args)\n"), ""},
      {"gui", large("  gui\n    model\n      :n 0\n    update step\n    view page\n",
                    "def step [model message]\n  model\ndef page [model]\n  p (str (f3 1))\n"),
       ""},
      {"cli main of two", large("  cli\n    main run\n", "def run [a b]\n  0\n"), "cli main expects one argument Vector"},
      {"view of two", large("  gui\n    view page\n", "def page [a b]\n  p \"x\"\n"),
       "view function expects zero parameters or [model]"},
  };
  for (const row& r : rows) {
    const SourceFiles files{{"main.tvn", r.text}};
    auto held = CompileApplicationFilesContext(Cancellation(), "main.tvn", files);
    auto whole = compileApplicationFilesWithModuleCacheContext(Cancellation(), "main.tvn", files, trees);
    // Both ways must refuse. The row gives only the message, hence the search within the text,
    // while comparing the two texts with each other also checks that the positions agree.
    if (!r.error.empty()) {
      ASSERT_FALSE(held) << r.name;
      ASSERT_FALSE(whole) << r.name;
      EXPECT_NE(held.error().text().find(r.error), std::string::npos) << r.name << ": " << held.error().text();
      EXPECT_EQ(held.error().text(), whole.error().text()) << r.name;
      continue;
    }
    ASSERT_TRUE(held) << r.name << ": " << held.error().text();
    ASSERT_TRUE(whole) << r.name << ": " << whole.error().text();
    auto heldBytes = bytecode::Encode(held->Module);
    auto wholeBytes = bytecode::Encode(whole->Module);
    // Both encodings are checked before they are dereferenced. Comparing them inside EXPECT_TRUE
    // keeps a mismatch from printing two large byte strings.
    ASSERT_TRUE(heldBytes && wholeBytes) << r.name;
    EXPECT_TRUE(*heldBytes == *wholeBytes) << r.name;
  }
}

TEST(CompileApplication, ServerRunsMainWithAnEmptyRequest) {
  // Until the standard module is written, its Request record is read from
  // the stand-in through the parse step.
  ParseStep parse = [](const std::string& path, std::string_view text) {
    auto standard = phase0::StandardModuleSource("std/server.tvn");
    const bool written = standard && standard->find("record Request") != std::string_view::npos;
    return parseModuleSource(path, path == "std/server.tvn" && !written ? std::string_view(kServerModule) : text);
  };
  auto app = compileApplicationFilesWithModuleCacheContext(
      Cancellation(), "main.tvn",
      {{"main.tvn", "use \"std/server\"\napp Site\n  server\n    main handle\ndef handle [request]\n  request\n"}},
      parse);
  ASSERT_TRUE(app) << app.error().text();
  EXPECT_EQ(app->Surface, "server");
  ASSERT_TRUE(app->Main);
  EXPECT_EQ(app->Module.Functions.at(*app->Main).Name, "main.tvn::__tavrine_server_main");
  running r = executorFor(*app);
  ASSERT_TRUE(r.executor) << r.error;
  // Since handle returns its argument, running the top level hands back the empty request itself,
  // and the test can look at what the generated call built.
  auto request = r.executor->Execute();
  ASSERT_TRUE(request) << request.error().text();
  auto record = value::RecordValue(*request);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->typeName, "std/server.tvn::Request");
  // The fields are displayed in order of name, body first, and not in the order the record
  // declares them.
  EXPECT_EQ(value::Display(*request), "Request{:body \"\" :headers {} :method \"\" :path \"\" :query \"\"}");
}

// An empty error here means that compilation must fail with any text at all; the other rows fix
// the text exactly. The entry "main" is found as main.tvn, and its diagnostic uses that full path.
// The refusal of a capability carries no position.
TEST(CompileApplication, EntryRefusals) {
  const std::string gui = "app A\n  gui\n    view page\ndef page []\n  p \"x\"\n";
  struct row {
    std::string entry;
    appFiles files;
    std::string error;
  };
  const std::vector<row> rows = {
      {"/main.tvn", {{"main.tvn", gui}}, "/main.tvn:1:1: invalid entry module path"},
      {"../main.tvn", {{"main.tvn", gui}}, "../main.tvn:1:1: invalid entry module path"},
      {"main.tvn", {{"main.tvn", "def f []\n  1\n"}}, "main.tvn:1:1: application bytecode requires one named app"},
      {"main", {{"main.tvn", "app A\n  gui\n    view nothing\n"}}, "main.tvn:3:10: function nothing is not defined"},
      {"main.tvn",
       {{"main.tvn", "app A\n  capabilities [teleport]\n  gui\n    view page\ndef page []\n  p \"x\"\n"}},
       "application capability \"teleport\" is not portable"},
      {"main.tvn", {{"main.tvn", "app A\n  gui\n    view page\ndef page []\n  p (+ 1 \"x\")\n"}}, ""},
  };
  for (const row& r : rows) {
    auto app = compileApplication(r.files, r.entry);
    if (r.error.empty()) {
      EXPECT_FALSE(app) << r.entry;
      continue;
    }
    ASSERT_FALSE(app) << r.entry;
    EXPECT_EQ(app.error().text(), r.error);
  }
}

// The bindings that `check` refuses because the event cannot fill the
// constructor (or always has a value a plain message cannot take) are
// refused here too, never left to fail at the first event.
TEST(CompileApplication, MessagesFitTheirEvents) {
  const std::string app =
      "app Page\n  gui\n    model\n      :count 0\n    update step\n    view show\n"
      "variant Msg\n  Clicked\n  Typed text: String\n"
      "def step [model message]\n  model\ndef show [model]\n";
  struct row {
    std::string body, error;
  };
  // Click, change and submit refuse a constructor that needs a value, input and files refuse one
  // that takes none. Key and navigate accept Typed, and pointer accepts Clicked.
  const std::vector<row> rows = {
      {"  button :on-click Typed\n", "main.tvn:13:10: :on-click requires a zero-argument message constructor"},
      {"  select :on-change Typed\n    option \"a\"\n",
       "main.tvn:13:10: :on-change requires a zero-argument message constructor"},
      {"  button\n    :on-submit Typed\n", "main.tvn:14:5: :on-submit requires a zero-argument message constructor"},
      {"  div :on-key Typed\n", ""},
      {"  div :on-navigate Typed\n", ""},
      {"  input :on-input Clicked\n", "main.tvn:13:9: :on-input requires a unary message constructor"},
      {"  input :on-files Clicked\n", "main.tvn:13:9: :on-files requires a unary message constructor"},
      {"  canvas :on-pointer Clicked\n", ""},
      {"  select :on-change Clicked\n    option \"a\"\n", ""},
  };
  for (const row& r : rows) {
    auto compiled = compileApplication({{"main.tvn", app + r.body}});
    // In this table an empty error means that the program must compile, the opposite of its
    // meaning in EntryRefusals.
    if (r.error.empty()) {
      EXPECT_TRUE(compiled) << r.body << compiled.error().text();
      continue;
    }
    ASSERT_FALSE(compiled) << r.body;
    EXPECT_EQ(compiled.error().text(), r.error);
  }
}

TEST(CompileApplication, CancelledContextIsReturnedUnwrapped) {
  Cancellation context;
  context.cancel();
  // This source has no view and would be refused for that, so the result also shows that
  // cancellation is noticed before lowering reports anything. The text has no path or position in
  // front of it.
  auto app = CompileApplicationFilesContext(context, "main.tvn", {{"main.tvn", "app A\n"}});
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().kind(), Failure::Kind::Cancelled);
  EXPECT_EQ(app.error().text(), "context canceled");
}

TEST(CompileApplication, DescriptorsMergeAndUnreachableCodeGoes) {
  auto app = compileApplication({{"main.tvn",
                                  "app A\n  gui\n    view page\ndef unused []\n  span \"never\"\n"
                                  "def page []\n  div\n    p \"a\"\n    p \"b\"\n"}});
  ASSERT_TRUE(app) << app.error().text();
  // The two p elements have the same shape and share one descriptor, so their tag may appear only
  // once among the string constants.
  int descriptorsOfP = 0;
  for (const auto& c : app->Module.Constants) {
    if (c.Kind == bytecode::ConstantKind::String && c.String == "p") ++descriptorsOfP;
    // Removing the function is not enough: the text that only unused refers to must leave the
    // constants as well.
    EXPECT_NE(c.String, "never");
  }
  EXPECT_EQ(descriptorsOfP, 1);
  for (const auto& f : app->Module.Functions) EXPECT_NE(f.Name, "main.tvn::unused");
}

}  // namespace
}  // namespace tavrine::compiler::testing
