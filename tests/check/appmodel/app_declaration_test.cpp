/*
 * Drives compileApp over parsed `app` forms and checks both outcomes: a diagnostic with its code,
 * message and span, or the fields left in session.app. The declare helper parses a source text,
 * hands its `app` forms in order to one Session and keeps one optional Diagnostic per form, where
 * an empty optional means accepted. Spans are compared by the source text they cover. The
 * bare-form test also calls compileApp directly, because a view function must be in the session
 * before the form is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/appmodel/app_model.h"
#include "phase0/syntax/reader.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// The first line of the source text a span covers: enough to tell which
// form or term a diagnostic points at.
std::string spanLine(std::string_view source, const Span& span) {
  // Span ends are exclusive, so end minus start is the length: 3 for the term `gpu`. The offsets
  // hold only for the text that was parsed; substr throws if the start lies past the end of a
  // shorter one.
  std::string_view covered = source.substr(span.start.offset, span.end.offset - span.start.offset);
  // Without a newline, find returns npos and substr keeps the whole covered text. The copy into a
  // std::string lets the result outlive the source.
  return std::string(covered.substr(0, covered.find('\n')));
}

// Keeps text, parsed forms and session alive together, since spans are offsets into source and
// session data can borrow parsed terms, as function params do in the bare-form test. Members are
// destroyed in reverse order, so session goes before parsed and source.
struct Declared {
  std::string source;
  ParseResult parsed;
  Session session;
  std::vector<std::optional<Diagnostic>> results;  // one per `app` form, in order
};

// Reads every top-level `app` form of `source` as module "main.tvn", the way
// the session's last registration pass does.
std::unique_ptr<Declared> declare(std::string source) {
  // Built on the heap before parsing, so source and parsed keep their addresses when the result is
  // returned: only the pointer is handed over.
  auto d = std::make_unique<Declared>();
  d->source = std::move(source);
  d->parsed = Parse(d->source);
  EXPECT_TRUE(d->parsed.diagnostics.empty()) << d->source;
  // Forms with another head are skipped, so an index into results counts `app` forms, not
  // top-level forms. The loop shares one session, which lets a test see how an earlier declaration
  // affects a later one.
  for (const Form& form : d->parsed.module->forms)
    if (form.Head() == "app") d->results.push_back(compileApp(d->session, form, "main.tvn"));
  return d;
}

struct Refusal {
  const char* name;
  std::string source;
  std::string message;
  std::string at;  // first line of the span's text
  std::string code = "S0006";
};

// Some rows hold several problems and so pin the order of the checks: `theme dark` is reported
// although the two gui forms after it would be refused as well. Where init and model are both
// given, the second of them carries the span and decides the message. The span can also be the
// role rather than the child: a `view` beside `main` is reported at `cli`, but a second `view` in
// a gui at itself.
TEST(AppDeclaration, EveryRefusalAtItsSpan) {
  const std::vector<Refusal> cases = {
      {"no name", "app\n  gui\n    view v\n", "app requires one name", "app"},
      {"two names", "app a b\n  gui\n    view v\n", "app requires one name", "app a b"},
      {"string name", "app \"a\"\n  gui\n    view v\n", "app requires one name", "app \"a\""},
      {"second role", "app a\n  gui\n    view v\n  tui\n    view v\n",
       "app requires exactly one gui, tui, cli, or server role", "tui"},
      {"unknown child before the role problem", "app a\n  theme dark\n  gui\n  gui\n",
       "app children must be capabilities, gui, tui, cli, or server", "theme dark"},
      {"headless child", "app a\n  \"x\"\n", "app children must be capabilities, gui, tui, cli, or server", "\"x\""},
      {"only capabilities is not bare", "app a\n  capabilities []\n", "app requires one gui, tui, cli, or server role",
       "app a"},
      {"capabilities of a string", "app a\n  capabilities \"http\"\n  cli\n    main m\n",
       "capabilities requires a vector of capability names", "capabilities \"http\""},
      {"capabilities with a block", "app a\n  capabilities [http]\n    files\n  cli\n    main m\n",
       "capabilities requires a vector of capability names", "capabilities [http]"},
      {"dotted capability", "app a\n  capabilities [http net.tcp]\n  cli\n    main m\n",
       "capability names must be simple names", "net.tcp"},
      {"string capability", "app a\n  capabilities [\"http\"]\n  cli\n    main m\n",
       "capability names must be simple names", "\"http\""},
      {"unknown capability", "app a\n  capabilities [time gpu]\n  cli\n    main m\n", "unknown capability gpu", "gpu"},
      {"cli without main", "app a\n  cli\n", "cli requires exactly one main function", "cli"},
      {"cli with a further child", "app a\n  cli\n    main run\n    view v\n", "cli requires exactly one main function",
       "cli"},
      {"server main with a block", "app a\n  server\n    main serve\n      x\n",
       "server requires exactly one main function", "server"},
      {"server main of two names", "app a\n  server\n    main a b\n", "server requires exactly one main function",
       "server"},
      {"model after init", "app a\n  gui\n    init start\n    model\n      :n 1\n    view v\n",
       "app requires exactly one model or init", "model"},
      {"second model", "app a\n  gui\n    model\n      :n 1\n    model\n      :m 2\n    view v\n",
       "app requires exactly one model or init", "model"},
      {"init after model", "app a\n  gui\n    model\n      :n 1\n    init start\n    view v\n",
       "init requires one function name and cannot be combined with model", "init start"},
      {"init of a string", "app a\n  gui\n    init \"start\"\n    view v\n",
       "init requires one function name and cannot be combined with model", "init \"start\""},
      {"init with a block", "app a\n  gui\n    init start\n      x\n    view v\n",
       "init requires one function name and cannot be combined with model", "init start"},
      {"field without keyword", "app a\n  gui\n    model\n      count 0\n    view v\n", "model fields use :name literal",
       "count 0"},
      {"field of three terms", "app a\n  gui\n    model\n      :count 0 1\n    view v\n",
       "model fields use :name literal", ":count 0 1"},
      {"field of a call", "app a\n  gui\n    model\n      :count (add 1 2)\n    view v\n",
       "model fields require Phase 0 literals", "(add 1 2)"},
      {"field of a name", "app a\n  gui\n    model\n      :count zero\n    view v\n",
       "model fields require Phase 0 literals", "zero"},
      {"field of an interpolation", "app a\n  gui\n    model\n      :t \"n={n}\"\n    view v\n",
       "model fields require Phase 0 literals", "\"n={n}\""},
      {"empty model", "app a\n  gui\n    model\n    view v\n", "model requires at least one field", "model"},
      {"second view", "app a\n  gui\n    view v\n    view w\n", "view requires a function name", "view w"},
      {"view of a string", "app a\n  gui\n    view \"v\"\n", "view requires a function name", "view \"v\""},
      {"second update", "app a\n  gui\n    model\n      :n 1\n    update u\n    update w\n    view v\n",
       "update requires a function name", "update w"},
      {"bare update", "app a\n  gui\n    model\n      :n 1\n    update\n    view v\n", "update requires a function name",
       "update"},
      {"second start", "app a\n  gui\n    model\n      :n 1\n    start Go\n    start Go\n    view v\n",
       "start requires one initial message", "start Go"},
      {"start of two terms", "app a\n  gui\n    model\n      :n 1\n    start Go Now\n    view v\n",
       "start requires one initial message", "start Go Now"},
      {"start with a block", "app a\n  gui\n    model\n      :n 1\n    start Go\n      x\n    view v\n",
       "start requires one initial message", "start Go"},
      {"unknown gui child", "app a\n  gui\n    title \"x\"\n    view v\n",
       "gui or tui children must be model or init, update, start, and view", "title \"x\""},
      {"no view", "app a\n  tui\n    model\n      :n 1\n", "gui or tui requires view", "tui"},
      {"tui with only a view", "app a\n  tui\n    view v\n", "tui requires model or init", "tui"},
      {"stateless gui with update", "app a\n  gui\n    view v\n    update u\n",
       "stateless gui cannot declare update or start without model or init", "gui"},
      {"stateless gui with start", "app a\n  gui\n    start Go\n    view v\n",
       "stateless gui cannot declare update or start without model or init", "gui"},
  };
  for (const Refusal& c : cases) {
    auto d = declare(c.source);
    // This ASSERT guards the index into results, and the next one the dereference of the optional.
    // Either failure ends the test, leaving the later rows unchecked.
    ASSERT_EQ(d->results.size(), 1u) << c.name;
    const auto& problem = d->results[0];
    ASSERT_TRUE(problem) << c.name;
    EXPECT_EQ(problem->code, c.code) << c.name;
    EXPECT_EQ(problem->message, c.message) << c.name;
    EXPECT_EQ(spanLine(d->source, problem->primary), c.at) << c.name;
    EXPECT_TRUE(problem->path.empty()) << c.name;
    EXPECT_TRUE(problem->secondary.empty() && problem->fixes.empty()) << c.name;
    EXPECT_TRUE(d->session.app.name.empty()) << c.name << ": a refused declaration keeps nothing";
  }
}

// Accepted declarations, read back field by field. Function names are stored behind the module
// path, while the app name and the role are stored as written. What modelSpan covers depends on
// the form: the model block, the init line, the main line, or the role itself for a gui without
// state.
TEST(AppDeclaration, ReadsEveryRole) {
  // The two capabilities lines stand on either side of the role and are merged: [http files] and
  // [http time] give three names, http counting once. The model has four field lines but three
  // fields, since count appears twice.
  auto gui = declare(
      "app counter\n"
      "  capabilities [http files]\n"
      "  gui\n"
      "    model\n"
      "      :count 0\n"
      "      :label \"hi\"\n"
      "      :count 3\n"
      "      :tags [1 2.5 true nil \"x\"]\n"
      "    update ui.step\n"
      "    start (Inc 2)\n"
      "    view main-view\n"
      "  capabilities [http time]\n");
  // The streamed message is evaluated only when the assertion fails, which is exactly when
  // results[0] holds a diagnostic, so an empty optional is not dereferenced.
  ASSERT_FALSE(gui->results[0]) << gui->results[0]->message;
  const app& a = gui->session.app;
  EXPECT_EQ(a.name, "counter");
  EXPECT_EQ(a.surface, "gui");
  EXPECT_EQ(a.viewName, "main.tvn::main-view");
  EXPECT_EQ(a.updateName, "main.tvn::ui.step");
  EXPECT_TRUE(a.initName.empty());
  EXPECT_TRUE(a.mainName.empty());
  EXPECT_EQ(a.capabilities, (std::set<std::string>{"files", "http", "time"}));
  ASSERT_EQ(a.model.size(), 3u);
  EXPECT_EQ(a.model.at("count").asInt(), 3) << "a repeated field keeps the later value";
  EXPECT_EQ(value::asString(a.model.at("label"))->text(), "hi");
  const value::List* tags = value::asList(a.model.at("tags"));
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->items.size(), 5u);
  EXPECT_EQ(spanLine(gui->source, a.modelSpan), "model");
  ASSERT_TRUE(a.startMessage);
  EXPECT_EQ(a.startMessage->kind, TermKind::Group) << "stored as written, not evaluated";
  EXPECT_EQ(a.startModule, "main.tvn");
  EXPECT_EQ(spanLine(gui->source, a.startSpan), "start (Inc 2)");
  EXPECT_TRUE(a.modelType.empty());

  auto tui = declare("app shell\n  tui\n    init boot\n    update on-key\n    view screen\n");
  ASSERT_FALSE(tui->results[0]);
  EXPECT_EQ(tui->session.app.surface, "tui");
  EXPECT_EQ(tui->session.app.initName, "main.tvn::boot");
  EXPECT_TRUE(tui->session.app.model.empty());
  EXPECT_EQ(spanLine(tui->source, tui->session.app.modelSpan), "init boot");
  EXPECT_FALSE(tui->session.app.startMessage);

  for (std::string role : {"cli", "server"}) {
    auto main = declare("app tool\n  " + role + "\n    main run\n");
    ASSERT_FALSE(main->results[0]) << role;
    const app& m = main->session.app;
    EXPECT_EQ(m.surface, role);
    EXPECT_EQ(m.mainName, "main.tvn::run");
    EXPECT_EQ(spanLine(main->source, m.modelSpan), "main run");
    EXPECT_TRUE(m.viewName.empty() && m.model.empty() && m.capabilities.empty());
  }

  // A stateless "gui" stands for its model with the role form.
  auto stateless = declare("app about\n  gui\n    view page\n");
  ASSERT_FALSE(stateless->results[0]);
  EXPECT_EQ(spanLine(stateless->source, stateless->session.app.modelSpan), "gui");
  EXPECT_TRUE(stateless->session.app.updateName.empty());
}

// A form without children becomes a gui whose view is the module's function named `view`. The
// declare helper registers no functions, so the first half is accepted with nothing to look up;
// the second half registers a view, and then its parameter count matters.
TEST(AppDeclaration, BareDeclarationIsAGuiOfTheModulesView) {
  auto bare = declare("app hello\n");
  ASSERT_FALSE(bare->results[0]);
  const app& a = bare->session.app;
  EXPECT_EQ(a.surface, "gui");
  EXPECT_EQ(a.viewName, "main.tvn::view");
  EXPECT_TRUE(a.model.empty() && a.initName.empty() && a.updateName.empty());
  EXPECT_EQ(spanLine(bare->source, a.modelSpan), "app hello");

  // The session registers functions before it reads `app` forms.
  std::string source = "def view [model]\n  p \"hi\"\napp hello\n";
  ParseResult parsed = Parse(source);
  Session session;
  const Form& def = parsed.module->forms[0];
  function view;
  view.name = "main.tvn::view";
  view.span = def.span;
  // The terms of the def are `def`, the name and the vector `[model]`, so terms[2] supplies one
  // parameter. The span borrows that storage, so parsed must outlive session; being declared
  // first, it is destroyed last.
  view.params = std::span<const Term>(def.terms[2].items.data(), def.terms[2].items.size());
  session.functions[view.name] = view;
  auto problem = compileApp(session, parsed.module->forms[1], "main.tvn");
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->code, "S0002");
  EXPECT_EQ(problem->message, "bare app requires a zero-argument view function");
  EXPECT_EQ(spanLine(source, problem->primary), "def view [model]");
  EXPECT_TRUE(session.app.name.empty());

  // The same session and form are tried again, now with no parameters. This can succeed only
  // because the refusal stored nothing: an app already kept would bring the one-app message
  // instead.
  session.functions[view.name].params = {};
  EXPECT_FALSE(compileApp(session, parsed.module->forms[1], "main.tvn"));
}

// Refused declarations do not use up the session's single place. In the first source `app a` has a
// gui without a view, so `b` is taken.
TEST(AppDeclaration, OneApplicationPerSession) {
  auto rejectedFirst = declare("app a\n  gui\napp b\n  gui\n    view v\n");
  ASSERT_EQ(rejectedFirst->results.size(), 2u);
  EXPECT_TRUE(rejectedFirst->results[0]);
  EXPECT_FALSE(rejectedFirst->results[1]) << "a refused first declaration leaves room for the next";
  EXPECT_EQ(rejectedFirst->session.app.name, "b");

  // Both forms are valid alone, so the second is refused purely for coming second, and the fields
  // of the first stay: viewName ends in `v`, not `w`.
  auto twice = declare("app a\n  gui\n    view v\napp b\n  gui\n    view w\n");
  ASSERT_EQ(twice->results.size(), 2u);
  EXPECT_FALSE(twice->results[0]);
  ASSERT_TRUE(twice->results[1]);
  EXPECT_EQ(twice->results[1]->message, "Phase 0 permits one app");
  EXPECT_EQ(spanLine(twice->source, twice->results[1]->primary), "app b");
  EXPECT_EQ(twice->session.app.name, "a");
  EXPECT_EQ(twice->session.app.viewName, "main.tvn::v");
}

}  // namespace
}  // namespace tavrine::check
