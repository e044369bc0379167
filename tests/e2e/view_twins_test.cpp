// The checking session and the application runtime render the same view:
// a view function rendered by the application model, and the same program
// compiled and run by the command, give equal JSON apart from handler ids
// (the runtime numbers its handlers, the session derives them from source
// positions).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"
#include "jsonvalue/lazy.h"
#include "jsonvalue/parse.h"
#include "check/appmodel/app_model.h"
#include "check/session/module_graph.h"

namespace tavrine::testing {
namespace {

const std::string kShop =
    "app Shop\n"
    "  gui\n"
    "    model\n"
    "      :items [\"a\" \"b\" \"c\"]\n"
    "      :name \"Ann\"\n"
    "      :count 2\n"
    "    update step\n"
    "    view show\n"
    "variant Msg\n"
    "  Pick\n"
    "  Typed text: String\n"
    "def step [model msg]\n"
    "  model\n"
    "def row [x] -> View\n"
    "  li :class \"row\"\n"
    "    span x\n"
    "    button :on-click Pick\n"
    "      span \"pick\"\n"
    "def show [model]\n"
    "  main :class \"shop\"\n"
    "    h1 \"Hello {(get model \"name\")}\"\n"
    "    input :bind model.name\n"
    "    ul\n"
    "      for x in (get model \"items\") :key x\n"
    "        row x\n"
    "    when (> (get model \"count\") 1)\n"
    "      p \"many\"\n"
    "      br\n"
    "    if (= (get model \"count\") 0)\n"
    "      p \"none\"\n"
    "      p :style \"color: red\" :title \"t\" \"some\"\n";

// Payload constructors, actions, and a canvas of keyed primitives.
const std::string kDraw =
    "app Draw\n  gui\n    model\n      :points [1 2]\n    update step\n    view show\n"
    "variant Msg\n  Typed text: String\n"
    "def step [model msg]\n  model\n"
    "def act [model]\n  model\n"
    "def show [model]\n"
    "  section\n"
    "    input :on-input Typed\n"
    "    button :on-click act\n"
    "      span \"go\"\n"
    "    canvas :width 10 :height 10\n"
    "      for p in (get model \"points\")\n"
    "        rect :key p :x p :y 0 :width 1 :height 1 :fill \"red\"\n";

// Compact JSON with sorted keys and every handler id blanked.
std::string comparable(const std::string& json) {
  auto parsed = jsonvalue::Parse(json);
  if (!parsed) return "! " + parsed.error().message;
  auto written = jsonvalue::MarshalJSON(*parsed);
  if (!written) return "! " + written.error().message;
  return std::regex_replace(*written, std::regex(R"("id":"[^"]*")"), R"("id":"*")");
}

std::string sessionView(const std::string& source) {
  auto built = check::newSessionFilesWithArguments("main.tvn", {{"main.tvn", source}}, true, {});
  if (!built.session) return "! " + built.diagnostics.front().message;
  check::Session& s = *built.session;
  value::Map::Entries model(s.model->begin(), s.model->end());
  check::EvalResult v =
      check::callInternal(s, s.app.viewName, {value::makeMap(std::move(model))}, s.app.modelSpan, false);
  if (v.diagnostic) return "! " + v.diagnostic->message;
  const check::View* view = check::asView(v.value);
  if (!view) return "! not a view";
  json::Writer w(json::WriterOptions{.indent = false});
  check::writeViewJson(w, *view);
  auto text = w.finish();
  return text ? *text : "! " + text.error().message;
}

// The "view" of the snapshot `run` prints, as JSON text.
std::string runtimeView(const std::string& printed) {
  auto parsed = jsonvalue::Parse(printed);
  if (!parsed) return "! " + parsed.error().message;
  auto written = jsonvalue::MarshalJSON(*parsed);
  if (!written) return "! " + written.error().message;
  const std::string& all = *written;
  size_t at = all.find(R"("view":)");
  if (at == std::string::npos) return "! no view in " + all;
  // The view is the snapshot's last member: up to the two closing braces.
  return all.substr(at + 7, all.size() - (at + 7) - 2);
}

TEST(ViewTwins, SessionAndRuntimeRenderTheSameTree) {
  struct Case {
    const char* name;
    const std::string& program;
    std::vector<std::string> shows;  // texts the tree must hold, so the comparison is not vacuous
  };
  const Case cases[] = {
      {"shop", kShop, {R"("key":"b")", R"("kind":"bind")", R"("kind":"message")", R"("tag":"br")"}},
      {"draw", kDraw, {R"("kind":"action")", R"("tag":"rect")", R"("key":"2")"}},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    dir.write("main.tvn", c.program);
    CommandResult r = runTavrine({"run", dir.path("main.tvn")});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    std::string runtime = comparable(runtimeView(r.out));
    std::string session = comparable(sessionView(c.program));
    EXPECT_EQ(session, runtime) << c.name;
    for (const std::string& text : c.shows) EXPECT_NE(session.find(text), std::string::npos) << c.name << ": " << text;
  }
}

}  // namespace
}  // namespace tavrine::testing
