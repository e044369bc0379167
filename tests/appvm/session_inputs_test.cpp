// Keys, pointer presses and view events driving sessions that render with
// the build's own renderer: what reaches the update function or handler,
// how the focus moves, what is refused and what is recorded.
#include <functional>

#include <gtest/gtest.h>

#include "appvm/session.h"
#include "support/json_writer.h"
#include "value/display.h"
#include "value/plain.h"
#include "view_program.h"

namespace tavrine::appvm::testing {
namespace {

using bytecode::Opcode;
using value::Value;

bytecode::Instruction op(Opcode o, uint8_t a, uint8_t b = 0, uint8_t c = 0, int32_t imm = 0) {
  return {o, a, b, c, imm};
}

// A function of `parameters` parameters returning the Dict of the named
// parameters, e.g. {"pane": 1, "event": 2}; names become constants of `m`.
bytecode::testing::Fn dictOfParameters(bytecode::Module& m, uint16_t parameters, std::vector<std::pair<std::string, uint8_t>> entries) {
  bytecode::testing::Fn f;
  f.parameters = parameters;
  uint8_t base = static_cast<uint8_t>(parameters);
  f.registers = static_cast<uint16_t>(base + 1 + 2 * entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    m.Constants.push_back(bytecode::Constant::string(entries[i].first));
    uint8_t key = static_cast<uint8_t>(base + 1 + 2 * i);
    f.code.push_back(op(Opcode::LOAD_CONST, key, 0, 0, static_cast<int32_t>(m.Constants.size() - 1)));
    f.code.push_back(op(Opcode::MOVE, static_cast<uint8_t>(key + 1), entries[i].second));
  }
  f.code.push_back(op(Opcode::MAKE_DICT, base, static_cast<uint8_t>(base + 1), 0, static_cast<int32_t>(entries.size())));
  f.code.push_back(op(Opcode::RETURN, base));
  return f;
}

// Replaces function `index` of the assembled module by `f`.
void replaceFunction(bytecode::Module& m, uint32_t index, const bytecode::testing::Fn& f) {
  auto& target = m.Functions.at(index);
  target.Parameters = f.parameters;
  target.Registers = f.registers;
  target.Code = f.code;
  target.Locations.clear();
}

std::unique_ptr<Session> start(bytecode::Module m) {
  auto s = New(nullptr, {}, std::make_shared<const bytecode::Module>(std::move(m)));
  EXPECT_TRUE(s) << (s ? "" : s.error().message);
  return s ? std::move(*s) : nullptr;
}

std::string text(const Value& v) { return value::Display(v); }

// The error of a step, or the model it left.
std::string step(Session& s, const Result<Snapshot>& r) { return r ? text(s.model) : "! " + r.error().message; }

// A desktop view: the root's on-key takes an action of the model and the
// key, the button's on-click is the message "go", the input's on-input a
// function of the value alone. Ids: vm-1 on-key, vm-2 on-click, vm-3 on-input.
bytecode::Module desktop() {
  bytecode::Module m = appModule(V("div", {{"on-key", Fn(4)}},
                                   {V("button", {{"on-click", S("go")}}, {S("Go")}), V("input", {{"on-input", Fn(5)}})}),
                                 "Desk", "gui", {handlerFunction(2), handlerFunction(1)});
  replaceFunction(m, 3, dictOfParameters(m, 2, {{"message", 1}}));
  replaceFunction(m, 4, dictOfParameters(m, 2, {{"key", 1}}));
  return m;
}

TEST(SessionInputs, ViewEventsByMode) {
  auto s = start(desktop());
  ASSERT_TRUE(s);
  auto first = s->Snapshot();
  ASSERT_TRUE(first) << first.error().message;
  Value typed = value::makeString("typed");
  struct Row {
    const char* id;
    const Value* value;
    std::string want;
  };
  for (const Row& r : std::vector<Row>{
           {"vm-2", nullptr, "{:message \"go\"}"},
           {"vm-2", &typed, "! portable view handler does not accept an event value"},
           {"vm-3", nullptr, "! portable view handler requires an event value"},
           {"vm-3", &typed, "{:message \"typed\"}"},
           {"vm-1", &typed, "{:key \"typed\"}"},
           {"vm-4", nullptr, "! unknown portable view handler vm-4"},
       }) {
    // A failed step drops the handler table: a fresh snapshot brings it back.
    ASSERT_TRUE(s->Snapshot());
    std::string before = text(s->model);
    auto result = r.value ? s->DispatchValue(r.id, *r.value) : s->Dispatch(r.id);
    if (r.want.starts_with("!")) {
      EXPECT_EQ(step(*s, result), r.want) << r.id;
      EXPECT_EQ(text(s->model), before) << "a refused event leaves the model";
    } else {
      EXPECT_EQ(step(*s, result), r.want) << r.id;
    }
  }
  // Recorded inputs: the handler, and the value when one came.
  ASSERT_EQ(s->liveHistory(), 3u);
  EXPECT_EQ(s->liveRecord(0).transition.Kind, "dispatch");
  EXPECT_EQ(text(*s->liveRecord(0).transition.Input), "{:handler \"vm-2\"}");
  EXPECT_EQ(text(*s->liveRecord(1).transition.Input), "{:handler \"vm-3\" :value \"typed\"}");
}

TEST(SessionInputs, AFailedStepForgetsTheHandlersUntilTheNextSnapshot) {
  auto s = start(desktop());
  ASSERT_TRUE(s && s->Snapshot());
  EXPECT_EQ(step(*s, s->Dispatch("vm-9")), "! unknown portable view handler vm-9");
  EXPECT_EQ(step(*s, s->Dispatch("vm-2")), "! unknown portable view handler vm-2");
  ASSERT_TRUE(s->Snapshot());
  EXPECT_EQ(step(*s, s->Dispatch("vm-2")), "{:message \"go\"}");
}

TEST(SessionInputs, DesktopSessionsTakeNoKeysOrPresses) {
  auto s = start(desktop());
  ASSERT_TRUE(s && s->Snapshot());
  EXPECT_EQ(step(*s, s->Key("a")), "! keyboard input requires a tui application");
  EXPECT_EQ(step(*s, s->Pointer(0, 0, "")), "! pointer input requires a rendered tui application");
}

// A workspace of three panes over a 30 by 10 screen, and an update of the
// model, the pane and the event that keeps the last two.
bytecode::Module workspace() {
  Node pane = Terminal(1, 1, {});
  bytecode::Module m = appModule(
      Workspace(30, 10, Split("horizontal", 10, Pane("a", "A", pane), Split("vertical", 5, Pane("b", "B", pane),
                                                                             Pane("c", "C", pane)))),
      "Panes", "tui");
  replaceFunction(m, 3, dictOfParameters(m, 3, {{"pane", 1}, {"event", 2}}));
  return m;
}

const std::string kKeyX = "{:event {:button \"\" :key \"x\" :kind \"key\" :x -1 :y -1} :pane ";

TEST(SessionInputs, KeysCycleTheFocusOrReachTheFocusedPane) {
  auto s = start(workspace());
  ASSERT_TRUE(s);
  auto first = s->Snapshot();
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(s->lastTerminal->Panes.size(), 3u);
  std::string focus = s->tuiFocus;
  EXPECT_EQ(focus, "a");
  ASSERT_TRUE(s->Key("Tab"));
  EXPECT_EQ(s->tuiFocus, "b");
  ASSERT_TRUE(s->Key("Tab"));
  ASSERT_TRUE(s->Key("Tab"));
  EXPECT_EQ(s->tuiFocus, "a") << "Tab wraps";
  ASSERT_TRUE(s->Key("Shift+Tab"));
  EXPECT_EQ(s->tuiFocus, "c");
  EXPECT_EQ(text(s->model), "{}") << "Tab moves the focus without the update";
  EXPECT_EQ(s->liveHistory(), 4u) << "each move changed the focus";

  EXPECT_EQ(step(*s, s->Key("x")), kKeyX + "\"c\"}");
  EXPECT_EQ(s->liveRecord(4).transition.Kind, "key");
  EXPECT_EQ(text(*s->liveRecord(4).transition.Input), "\"x\"");

  // While a command waits, Tab still moves the focus; other keys are refused.
  s->pending = pendingCommand{};
  std::string model = text(s->model);
  EXPECT_EQ(step(*s, s->Key("y")), "! cannot dispatch input while an application command is pending");
  EXPECT_EQ(text(s->model), model);
  EXPECT_TRUE(s->pending) << "the pending command is restored";
  ASSERT_TRUE(s->Snapshot());
  ASSERT_TRUE(s->Key("Tab"));
  EXPECT_EQ(s->tuiFocus, "a");
  EXPECT_EQ(step(*s, s->Pointer(0, 0, "")), model) << "a press on a border only focuses, even while pending";
}

TEST(SessionInputs, PressesLandOnPanes) {
  auto s = start(workspace());
  ASSERT_TRUE(s && s->Snapshot());
  const TerminalPane b = s->lastTerminal->Panes[1];
  ASSERT_EQ(b.ID, "b");
  const std::string none = "{}";
  struct Row {
    int64_t x, y;
    std::string button, focus, model;
    bool recorded;
  };
  std::string inside = "{:event {:button \"left\" :key \"\" :kind \"click\" :x 0 :y 0} :pane \"b\"}";
  std::string right = "{:event {:button \"right\" :key \"\" :kind \"click\" :x 1 :y 0} :pane \"b\"}";
  for (const Row& r : std::vector<Row>{
           {b.X, b.Y, "", "b", none, true},                    // its corner: the border focuses only
           {0, 0, "", "a", none, true},                        // back to a
           {b.X + 1, b.Y + 1, "", "b", inside, true},          // inside, relative to the inside
           {b.X + 2, b.Y + 1, "right", "b", right, true},      //
           {30, 0, "", "b", right, false},                     // past the screen: nothing
           {-1, 3, "", "b", right, false},                     //
           {b.X + b.Width - 1, b.Y + 1, "", "b", right, false}, // b's right border, focus unchanged
       }) {
    size_t records = s->liveHistory();
    auto result = s->Pointer(r.x, r.y, r.button);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(s->tuiFocus, r.focus) << r.x << "," << r.y;
    EXPECT_EQ(text(s->model), r.model) << r.x << "," << r.y;
    EXPECT_EQ(s->liveHistory(), records + (r.recorded ? 1 : 0)) << r.x << "," << r.y;
  }
  // The recorded input keeps the button as given.
  EXPECT_EQ(text(*s->liveRecord(2).transition.Input),
            "{:button \"\" :x " + std::to_string(b.X + 1) + " :y " + std::to_string(b.Y + 1) + "}");
}

TEST(SessionInputs, APlainTerminalGetsEveryKeyAndPress) {
  bytecode::Module m = appModule(Terminal(8, 4, {Text(0, 0, "white", "hi")}), "Plain", "tui");
  replaceFunction(m, 3, dictOfParameters(m, 2, {{"event", 1}}));
  auto s = start(std::move(m));
  ASSERT_TRUE(s);
  EXPECT_EQ(step(*s, s->Pointer(1, 1, "")), "! pointer input requires a rendered tui application");
  ASSERT_TRUE(s->Snapshot());
  EXPECT_EQ(step(*s, s->Key("Tab")), "{:event {:button \"\" :key \"Tab\" :kind \"key\" :x -1 :y -1}}");
  EXPECT_EQ(step(*s, s->Pointer(7, 3, "middle")),
            "{:event {:button \"middle\" :key \"\" :kind \"click\" :x 7 :y 3}}");
  EXPECT_EQ(step(*s, s->Pointer(8, 3, "")), "{:event {:button \"middle\" :key \"\" :kind \"click\" :x 7 :y 3}}")
      << "off the screen nothing is delivered";
  EXPECT_EQ(s->tuiFocus, "");
}

std::string json(const Result<Snapshot>& snapshot) {
  if (!snapshot) return "! " + snapshot.error().message;
  json::Writer w;
  writeSnapshotJson(w, *snapshot);
  auto text = w.finish();
  return text ? *text : "! " + text.error().message;
}

TEST(SessionInputs, TransientFramesShowTheSameSnapshots) {
  // The same steps with frames kept and reused give the same snapshots.
  for (bool desktopApp : {true, false}) {
    auto kept = start(desktopApp ? desktop() : workspace());
    auto reused = start(desktopApp ? desktop() : workspace());
    ASSERT_TRUE(kept && reused);
    reused->EnableTransientViewFrames();
    reused->EnableTransientTerminalFrames();
    Value typed = value::makeString("typed");
    std::vector<std::function<Result<Snapshot>(Session&)>> steps;
    if (desktopApp) {
      steps = {[](Session& s) { return s.Snapshot(); }, [](Session& s) { return s.Dispatch("vm-2"); },
               [&](Session& s) { return s.DispatchValue("vm-3", typed); },
               [&](Session& s) { return s.DispatchValue("vm-1", typed); }, [](Session& s) { return s.Snapshot(); }};
    } else {
      steps = {[](Session& s) { return s.Snapshot(); }, [](Session& s) { return s.Key("Tab"); },
               [](Session& s) { return s.Key("x"); }, [](Session& s) { return s.Pointer(0, 0, ""); },
               [](Session& s) { return s.Pointer(12, 2, "right"); }, [](Session& s) { return s.Snapshot(); }};
    }
    std::string previous;
    for (size_t i = 0; i < steps.size(); ++i) {
      std::string a = json(steps[i](*kept)), b = json(steps[i](*reused));
      EXPECT_EQ(a, b) << (desktopApp ? "desktop" : "terminal") << " step " << i;
      EXPECT_FALSE(a.starts_with("!")) << a;
      if (i > 0 && i + 1 < steps.size()) EXPECT_NE(a, previous) << "each step shows something new";
      previous = a;
    }
  }
}

}  // namespace
}  // namespace tavrine::appvm::testing
