// A table of small applications, one fault each (and valid ones whose
// names are also the language's fixed words), through every road: the five
// of the road runner, and the language server's published diagnostics and
// the agent server's check tool, each driven in process as an editor or an
// agent drives it. A row that meets a disagreement open today names it
// (`known`): the row passes while the roads disagree in exactly that way or
// agree, and fails on any other answer.
#include <gtest/gtest.h>

#include <regex>

#include "differential/road_runner.h"
#include "tavrine/lsp/harness.h"
#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/harness.h"
#include "value/plain.h"

namespace tavrine::differential {
namespace {

const std::string kHead = "use \"std/cli.tvn\"\n\napp t\n  cli\n    main main\n\n";
std::string mainPrinting(const std::string& term) {
  return "def main [args: Vector[String]] -> cli.Response\n  cli.response (str " + term + ") \"\" 0\n";
}

struct Row {
  std::string name;
  std::string program;
  bool faulty = true;
  // "KIND: ROADS APART" of compareAnswers, while that disagreement is open.
  std::string known;
};

const std::string kRecord = "record Item\n  name: String\n  qty: Int\n\n";
const std::string kShape = "variant Shape\n  Circle radius: Float\n  Box side: Int\n  Dot\n\n";

// A gui application whose update takes variants and texts; a `Boom n`
// indexes past the end of the model's empty items.
const std::string kGui =
    "app t\n  gui\n    init boot\n    update step\n    view show\n\n"
    "variant Msg\n  Rename text: String\n  Reset\n  Boom n: Int\n\n"
    "record Model\n  count: Int\n  items: Vector[Int]\n\n";
std::string kGuiStarting(const std::string& start) {
  return "app t\n  gui\n    init boot\n    update step\n    view show\n    start " + start + "\n\n" +
         kGui.substr(kGui.find("variant"));
}
const std::string kGuiUpdate =
    "def boot [] -> Model\n  Model\n    :count 0\n    :items []\n\n"
    "def step [model: Model message] -> Model\n  if (= message \"inc\")\n    with model\n      :count (+ model.count 1)\n"
    "    match message\n      Rename text\n        model\n      Reset\n        model\n      Boom n\n        with model\n"
    "          :count (get model.items n)\n\n";
const std::string kGuiView = "def show [model: Model]\n  div\n    p (str model.count)\n";

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"argument-type", kHead + "def double [n: Int] -> Int\n  * n 2\n\n" + mainPrinting("(double \"4\")"), true,
       ""},
      {"return-type", kHead + "def half [n: Int] -> Int\n  / n 2.0\n\n" + mainPrinting("(half 3)"), true,
       ""},
      {"let-type", kHead + "def f [x: Int] -> String\n  let n: Int 2.5\n  str n\n\n" + mainPrinting("(f 1)"), true,
       ""},
      {"unknown-name", kHead + "def f [count: Int] -> Int\n  + cuont 1\n\n" + mainPrinting("(f 1)"), true,
       ""},
      {"unknown-field",
       kHead + kRecord + "def make [n: Int] -> Item\n  Item\n    :name \"a\"\n    :qty n\n\n" +
           "def f [it: Item] -> Int\n  + it.qyt 1\n\n" + mainPrinting("(f (make 1))"), true,
       ""},
      {"missing-field", kHead + kRecord + "def f [n: Int] -> Item\n  Item\n    :name \"a\"\n\n" + mainPrinting("(f 1)"), true,
       ""},
      {"field-two-values",
       kHead + kRecord + "def f [v: Int] -> Item\n  Item\n    :name \"a\"\n    :qty v 1\n\n" + mainPrinting("(f 1)"), true,
       ""},
      {"arity", kHead + "def double [n: Int] -> Int\n  * n 2\n\n" + mainPrinting("(double 1 2)"), true, ""},
      // An untyped `get` that compiles alone, beside a wrong call: every
      // road names the call.
      {"arity beside an untyped get",
       kHead + "def total [xs i]\n  if (>= i (length xs)) 0 (+ (get xs i) (total xs (+ i 1)))\n\n" +
           "def double [n: Int] -> Int\n  * n 2\n\n" + mainPrinting("[(total [1 2] 0) (double 1 2)]"),
       true, ""},
      {"missing-method",
       kHead + "protocol Describe\n  label [x] -> String\n  size [x] -> Int\n\n" + kRecord +
           "implement Describe Item\n  label [it]\n    it.name\n\n" +
           "def make [n: Int] -> Item\n  Item\n    :name \"a\"\n    :qty n\n\n" + mainPrinting("(label (make 1))"), true,
       ""},
      {"arm-without-payload",
       kHead + kShape + "def f [s: Shape] -> String\n  match s\n    Circle\n      \"circle\"\n    Box n\n      str n\n"
                        "    Dot\n      \"dot\"\n\n" + mainPrinting("(f Dot)"), true,
       ""},
      {"condition-type", kHead + "def f [n: Int] -> Int\n  if n 1 2\n\n" + mainPrinting("(f 1)"), true,
       ""},
      {"branch-types", kHead + "def f [n: Int] -> String\n  let v (if (> n 0) 1 \"x\")\n  str v\n\n" + mainPrinting("(f 1)"), true,
       ""},
      {"call-non-function", kHead + "def f [n: Int] -> Int\n  let m (* n 2)\n  m 1\n\n" + mainPrinting("(f 1)"), true,
       ""},
      // A number at the head of a group: every road words it as check
      // does ("unknown name 12; did you mean h2?").
      {"call of a number", kHead + "def f [n: Int] -> Int\n  + n (12 n)\n\n" + mainPrinting("(f 1)"), true,
       ""},
      {"module not imported", "app t\n  cli\n    main main\n\ndef main [args: Vector[String]]\n  cli.success \"hi\\n\"\n",
       true, ""},
      {"if without its else", kHead + "def f [n: Int] -> Int\n  if (> n 0) 1\n\n" + mainPrinting("(f 1)"), true,
       ""},
      {"reserved-case", kHead + "variant Answer\n  Ok value: Int\n  Other\n\n" + mainPrinting("Other"), true,
       ""},
      {"function-shape",
       kHead + "def f [xs: Vector[Int]] -> Int\n  let add\n    fn [x]\n      + x 1\n  reduce add 0 xs\n\n" +
           mainPrinting("(f [1 2])"), true,
       ""},
      {"question-non-result",
       kHead + "def f [s: String] -> Result[Int, String]\n  let v (? (length s))\n  Ok v\n\n" + mainPrinting("(f \"a\")"), true,
       ""},
      {"tag-names", kHead + "def keep [a: Int] -> Int\n  a\n\ndef square [w: Int] -> Int\n  let form (* w w)\n  form\n\n" +
                        mainPrinting("[(keep 4) (square 3)]"), false,
       ""},
      // A leaf tag's word (`br`, `input`, `textarea`) alone on a line: the
      // parameter, on every road.
      {"leaf tag name", kHead + "def f [br: Float] -> Float\n  br\n\n" + mainPrinting("(f 1.5)"), false,
       ""},
      {"builtin-names",
       kHead + "def f [first: Int rest: String] -> String\n  let append (concat rest \"!\")\n  concat append (str first)\n\n" +
           mainPrinting("(f 1 \"a\")"),
       false, ""},
      {"alias-names", kHead + "def f [math: Int strings: Int] -> Int\n  let dicts (+ math strings)\n  dicts\n\n" +
                          mainPrinting("(f 1 2)"),
       false, ""},
      // Shapes the checker refuses and the native compiler takes: every
      // road asks the checker of what the native compiler accepts.
      {"mixed-element",
       kHead + "def twice [k: Int] -> Int\n  * k 2\n\ndef f [n: Int] -> Int\n  let xs [n 2.5]\n  twice (get xs 0)\n\n" +
           mainPrinting("(f 1)"),
       true, ""},
      // An element of Ints and Strings is checked where it is used, and a
      // written Any result is its callers' contract: every road takes these.
      {"mixed elements used", kHead + "def f [n: Int] -> Int\n  let xs [n \"a\"]\n  + 1 (get xs 0)\n\n" + mainPrinting("(f 1)"),
       false, ""},
      {"an Any result of a record and a Result",
       kHead + "record Box\n  value: Int\n\ndef boxed [n: Int] -> Any\n  Box\n    :value n\n\n" +
           "def pick [n: Int] -> Any\n  if (> n 0)\n    boxed n\n    Ok n\n\n" + mainPrinting("(pick 2)"),
       false, ""},
      {"any-branches of scalars", kHead + "def f [n: Int] -> Any\n  if (> n 0) n \"neg\"\n\n" + mainPrinting("(f 1)"), true,
       ""},
      {"widening-reduce", kHead + mainPrinting("(reduce + 0 [1 2.5])"), true, ""},
      // Forms that take a block, written inline: the checker refuses them as
      // the compilers do, so the editor shows what check reports.
      {"an inline fn", kHead + mainPrinting("(map (fn [x] (* x 2)) [1 2])"), true, ""},
      {"an inline dict", kHead + mainPrinting("(length (dict :a 1))"), true, ""},
      {"an inline let", kHead + mainPrinting("(+ 1 (let v 2))"), true, ""},
      // Applications, through the roads that start them.
      {"event-message", kGui + kGuiUpdate + "def show [model: Model]\n  div\n    button :on-click 3 \"go\"\n", true, ""},
      {"start-failure", kGuiStarting("(Boom 2)") + kGuiUpdate + kGuiView, true, ""},
      {"start-failure of a tui",
       "app t\n  tui\n    model\n      :count 1\n    update step\n    view show\n    start \"go\"\n\n"
       "def step [model event]\n  assoc model \"count\" (/ 10 (- (get model \"count\") 1))\n\n"
       "def show [model]\n  terminal 10 2\n    text 0 0 (str (get model \"count\")) \"green\"\n",
       true, ""},
      {"text messages", kGuiStarting("(Rename \"a\")") + kGuiUpdate +
                            "def show [model: Model]\n  div\n    p (str model.count)\n    button :on-click \"inc\" \"more\"\n"
                            "    button :on-click Reset \"reset\"\n",
       false, ""},
  };
  return table;
}

// The language server's first published diagnostic of the opened entry.
RoadAnswer languageServer(const std::string& program) {
  using namespace lsp::testing;
  ScratchDirectory dir;
  dir.write("main.tvn", program);
  const std::string uri = dir.uri("main.tvn");
  Exchange e = exchange(initializeAt(dir) + didOpen(uri, program));
  RoadAnswer answer{"language server", true, ""};
  std::vector<std::string> published = e.notifications("textDocument/publishDiagnostics");
  if (!e.result || published.empty()) {
    answer.accepted = false;
    answer.first = "no diagnostics published";
    return answer;
  }
  const std::string list = member(published.back(), {"params", "diagnostics"});
  if (list == "[]") return answer;
  answer.accepted = false;
  // The first diagnostic's range start (from 0) and message.
  std::smatch start, message;
  static const std::regex kStart(R"re("start":\{"character":(\d+),"line":(\d+)\})re");
  static const std::regex kMessage(R"re("message":"((?:[^"\\]|\\.)*)")re");
  if (!std::regex_search(list, start, kStart) || !std::regex_search(list, message, kMessage)) {
    answer.first = list;
    return answer;
  }
  answer.first = std::to_string(std::stoll(start[2]) + 1) + ":" + std::to_string(std::stoll(start[1]) + 1) + ": " +
                 message[1].str();
  return answer;
}

// The agent server's check tool on a project of the one module.
RoadAnswer agentCheck(const std::string& program) {
  mcp::testing::ScratchProject project;
  project.write("main.tvn", program);
  mcp::Server server(project.config(), std::tmpfile(), std::tmpfile());
  mcp::Json arguments = mcp::testing::parsed("{}");
  mcp::ToolOutcome out = mcp::callToolContext(server, Cancellation(), "tavrine_check", &arguments);
  std::fclose(server.out);
  std::fclose(server.log);
  RoadAnswer answer{"agent check", false, ""};
  if (!out) {
    answer.first = "tool failed: " + out.error().message;
    return answer;
  }
  const mcp::Json* diagnostics = mcp::member(*out, "diagnostics");
  const value::List* list = diagnostics ? value::asList(*diagnostics) : nullptr;
  if (!list || list->items.empty()) {
    answer.accepted = true;
    return answer;
  }
  const mcp::Json& d = list->items.front();
  mcp::Json line = mcp::testing::at(d, "span.start.line"), column = mcp::testing::at(d, "span.start.column");
  answer.first = (line.isInt() ? std::to_string(line.asInt()) : "?") + ":" +
                 (column.isInt() ? std::to_string(column.asInt()) : "?") + ": " + mcp::testing::textAt(d, "message");
  return answer;
}

TEST(FaultTable, EveryRoadGivesEachAppOneVerdictAndOneFirstMessage) {
  for (const Row& row : rows()) {
    std::vector<RoadAnswer> answers = roadAnswers(row.program);
    answers.push_back(languageServer(row.program));
    answers.push_back(agentCheck(row.program));
    RoadComparison c = compareAnswers(std::move(answers), row.faulty);
    const std::string apart = c.diverges() ? c.kind + ": " + c.divergence : "";
    if (apart.empty()) continue;
    EXPECT_EQ(apart, row.known) << row.name << "\n" << row.program << "---\n" << c.describe();
  }
}

// The road the table leans on most: a program every road accepts gives no
// diagnostics on either server.
TEST(FaultTable, TheServersAcceptAValidApp) {
  const std::string program = kHead + mainPrinting("(+ 1 2)");
  EXPECT_TRUE(languageServer(program).accepted) << languageServer(program).first;
  EXPECT_TRUE(agentCheck(program).accepted) << agentCheck(program).first;
  RoadAnswer refused = agentCheck(kHead + mainPrinting("(+ 1 zzq)"));
  EXPECT_FALSE(refused.accepted);
  EXPECT_TRUE(refused.first.starts_with("8:")) << refused.first;
}

}  // namespace
}  // namespace tavrine::differential
