/*
 * Drives an application session from creation to its last resumed command, with recording fakes in
 * place of a real host and renderer. Most tests start the counter module through startCounter,
 * whose options choose the surface and the way updates behave, then act on the session and compare
 * its model, fields and snapshots. An update may install a command, which waits in pending until
 * Resume runs its task and hands the outcome to the ok or the error callback; a step that changes
 * something is then added to a bounded history. Failures arrive as error values whose exact text
 * is asserted, so rewording a message breaks these tests.
 */
#include <gtest/gtest.h>

#include "session_fixture.h"
#include "value/host_access.h"
#include "value/public_values.h"

namespace tavrine::appvm::testing {
namespace {

// Takes the module by value, so a test can go on changing its own copy between two calls of New
// without touching the module already handed over.
std::shared_ptr<const Module> shared(Module m) { return std::make_shared<const Module>(std::move(m)); }

TEST(SessionNew, RefusesWhatIsNoSession) {
  RecordingHost host;
  CounterOptions cli;
  cli.surface = "cli";
  Module m = counterModule({});
  m.Application->Surface = "cli";
  m.Application->Main = fView;
  auto s = New(&host, {}, shared(m));
  // An ASSERT, because the next line reads the error, which exists only if New failed.
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "portable application session requires gui or tui, received cli");
  m.Application->Surface = "server";
  EXPECT_EQ(New(&host, {}, shared(m)).error().message, "portable application session requires gui or tui, received server");

  Module plain = counterModule({});
  plain.Application.reset();
  EXPECT_EQ(New(&host, {}, shared(plain)).error().message, "portable application module has no lifecycle metadata");
  plain.Functions[0].Code.clear();  // no longer valid
  // The module now lacks both valid code and metadata. A message other than the metadata one shows
  // that validity is checked first.
  EXPECT_NE(New(&host, {}, shared(plain)).error().message, "portable application module has no lifecycle metadata");

  CounterOptions intInit;
  intInit.intInit = true;
  EXPECT_EQ(New(&host, {}, shared(counterModule(intInit))).error().message,
            "portable app init must return a Record or Dict model");
}

// The start message is part of creation: by the time a caller holds the session, the model has
// already gone from count 0 to count 1.
TEST(SessionNew, AppliesTheStartMessageBeforeTheFirstSnapshot) {
  RecordingHost host;
  CounterOptions o;
  o.startMessage = kTick;
  Started s = startCounter(o, &host);
  EXPECT_EQ(modelText(*s.session), "Model{:count 1 :last \"tick\"}");
  // Applying the start message is no recorded step. The counter stays at 0, so the first recorded
  // step gets sequence 1.
  EXPECT_EQ(s.session->nextSequence, 0u);
  EXPECT_EQ(s.session->liveHistory(), 0u);
  EXPECT_EQ(snapshotJson(s.session->Snapshot()),
            "{\n  \"appName\": \"counter\",\n  \"surface\": \"gui\",\n  \"model\": {\n    \"count\": 1,\n"
            "    \"last\": \"tick\"\n  },\n  \"view\": {\n    \"tag\": \"main\"\n  }\n}");
  // The view function ran on the model and the renderer got its value.
  EXPECT_EQ(s.renderer->rendered, std::vector<std::string>{"Model{:count 1 :last \"tick\"}"});
}

TEST(SessionSnapshot, TerminalSnapshotsAndModelSwitches) {
  RecordingHost host;
  CounterOptions o;
  o.surface = "tui";
  Started s = startCounter(o, &host);
  // Switching model snapshots off leaves the "model" key in place with null as its value; the
  // session's own model is untouched and shows up again once they are switched on.
  s.session->DisableModelSnapshots();
  EXPECT_EQ(snapshotJson(s.session->Snapshot()),
            "{\n  \"appName\": \"counter\",\n  \"surface\": \"tui\",\n  \"model\": null,\n  \"view\": {},\n"
            "  \"terminal\": {\n    \"width\": 1,\n    \"height\": 1,\n    \"cells\": [\n      {\n"
            "        \"glyph\": \" \",\n        \"foreground\": \"#ffffff\",\n        \"background\": \"#000000\"\n"
            "      }\n    ]\n  }\n}");
  EXPECT_EQ(s.session->tuiFocus, ".");  // the focus the render returned
  s.session->EnableModelSnapshots();
  std::string json = snapshotJson(s.session->Snapshot());
  EXPECT_NE(json.find("\"model\": {\n    \"count\": 0,\n    \"last\": \"\"\n  },"), std::string::npos) << json;
  // The focus gains a dot with each render in this test, so ".." shows that the second snapshot
  // painted again and that its focus was stored too.
  EXPECT_EQ(s.session->tuiFocus, "..");
}

// A render error must leave the session as the last good render left it: the same screen, and the
// focus still at the one dot of the first snapshot.
TEST(SessionSnapshot, AFailedRenderKeepsTheScreenAndFocus) {
  RecordingHost host;
  CounterOptions o;
  o.surface = "tui";
  Started s = startCounter(o, &host);
  auto first = s.session->Snapshot();
  ASSERT_TRUE(first);
  auto screen = s.session->lastTerminal;
  s.renderer->refuse = "tui view must return Terminal";
  // snapshotJson gives a failed result as "! " and the message, so one comparison covers both the
  // failure and its text.
  EXPECT_EQ(snapshotJson(s.session->Snapshot()), "! tui view must return Terminal");
  EXPECT_EQ(s.session->lastTerminal, screen);
  EXPECT_EQ(s.session->tuiFocus, ".");
}

// With transient frames the session paints into two screens by turns. The fake renderer makes the
// width count the paints (1, 2, 3), which tells a repainted screen from one left alone.
TEST(SessionSnapshot, TransientTerminalFramesAlternate) {
  RecordingHost host;
  CounterOptions o;
  o.surface = "tui";
  Started s = startCounter(o, &host);
  s.session->EnableTransientViewFrames();  // not for a terminal
  EXPECT_FALSE(s.session->transientViewFrames);
  s.session->EnableTransientTerminalFrames();
  auto a = s.session->Snapshot();
  auto b = s.session->Snapshot();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->Terminal, b->Terminal);
  EXPECT_EQ(a->Terminal->Width, 1);  // the second paint left the first screen alone
  EXPECT_EQ(b->Terminal->Width, 2);
  auto c = s.session->Snapshot();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Terminal, a->Terminal);  // frame A again, repainted
  // The first snapshot now shows the third paint: a transient snapshot is good for one further
  // snapshot and is overwritten by the one after that.
  EXPECT_EQ(a->Terminal->Width, 3);
  // The first two paints had no painted screen to reuse; the third got frame A back.
  EXPECT_EQ(s.renderer->reused, (std::vector<int64_t>{0, 0, 1}));
  // Without transient frames every screen is new.
  CounterOptions plain;
  plain.surface = "tui";
  Started t = startCounter(plain, &host);
  auto x = t.session->Snapshot();
  auto y = t.session->Snapshot();
  ASSERT_TRUE(x && y);
  EXPECT_NE(x->Terminal, y->Terminal);
  // The older snapshot keeps its width of 1 after the second paint, since nothing is painted over
  // without transient frames.
  EXPECT_EQ(x->Terminal->Width, 1);
}

// Follows one command through its life: the update installs model and command together, a snapshot
// reports it without running it, and Resume runs it and records the step.
TEST(SessionCommands, ACommandIsPendingUntilResumed) {
  RecordingHost host;
  Started s = startCounter(commanding(UpdateMode::CommandOnGo), &host);
  Session& session = *s.session;
  // The command's model is the model at once.
  EXPECT_EQ(modelText(session), "Model{:count 1 :last \"go\"}");
  ASSERT_TRUE(session.pending);
  std::string json = snapshotJson(session.Snapshot());
  // The closing brace in the searched text also pins "pending" as the last key of the snapshot.
  EXPECT_NE(json.find("\"pending\": true\n}"), std::string::npos) << json;
  EXPECT_TRUE(host.calls.empty());  // nothing ran yet

  auto resumed = session.Resume();
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_FALSE(resumed->Pending);
  EXPECT_EQ(host.calls, std::vector<std::string>{"clock.now()"});
  // The ok callback ran on the command's model: the count goes from 1 to 2, and the task's payload
  // 42 becomes the last value.
  EXPECT_EQ(modelText(session), "Model{:count 2 :last 42}");
  ASSERT_EQ(session.liveHistory(), 1u);
  const recordedTransition& r = session.liveRecord(0);
  EXPECT_EQ(r.transition.Sequence, 1u);
  EXPECT_EQ(r.transition.Kind, "resume");
  // A resume has no message behind it, so the record has no input; what the step was given is kept
  // in the result instead.
  EXPECT_FALSE(r.transition.Input);
  EXPECT_TRUE(r.transition.PendingBefore);
  EXPECT_FALSE(r.transition.PendingAfter);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->caseName, "Ok");
  EXPECT_EQ(value::Display(r.result->payload), "42");

  // The first resume used up the command and its callback returned no new one, so a second resume
  // is an error and not a silent no-op.
  auto again = session.Resume();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "portable application has no pending command");
}

// A missing capability does not make Resume fail. The refusal becomes an Error result for the
// command's error callback, so the application can show it in its model, and the host is never
// called.
TEST(SessionCommands, AGateRefusalReachesOnError) {
  RecordingHost host;
  CounterOptions o = commanding(UpdateMode::CommandOnGo);
  o.capabilities = {};
  Started s = startCounter(o, &host);
  auto resumed = s.session->Resume();
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(modelText(*s.session), "Model{:count 2 :last \"application does not declare capability time\"}");
  EXPECT_EQ(s.session->liveRecord(0).result->caseName, "Error");
}

// A command made on the host side: `run` as given, the module's callbacks.
value::Value hostCommand(value::Value run, uint32_t ok = fOk, uint32_t error = fError) {
  // Count 7 and "host" differ from what the counter module yields by itself, so a test can see
  // whether this model was installed (7) and whether a callback then ran on it (8).
  value::Map::Entries model = {{"count", Value::integer(7)}, {"last", value::makeString("host")}};
  value::Map::Entries command = {{"$tavrine", value::makeString("command")},
                                 {"model", value::NewRecordValue("main::Model", model)},
                                 {"run", std::move(run)},
                                 {"ok", Value::function(ok)},
                                 {"error", Value::function(error)}};
  return value::makeMap(std::move(command));
}

// Each faulty command must be refused before any part of it takes effect. The model and pending
// are compared after every case, which also lets one session serve them all.
TEST(SessionCommands, ChecksACommandBeforeInstallingIt) {
  RecordingHost host;
  Started s = startCounter({}, &host);
  Session& session = *s.session;
  struct Case {
    value::Value command;
    std::string error;
  };
  value::Map::Entries noModel = {{"$tavrine", value::makeString("command")}, {"ok", Value::function(fOk)}};
  // Index 99 names no usable function, while fAsyncOk names a function of the wrong kind; the two
  // give different messages for either callback. The last entry is neither a command nor a model.
  const std::vector<Case> cases = {
      {hostCommand(Value(), fAsyncOk), "portable command :ok must be synchronous"},
      {hostCommand(Value(), 99), "portable command :ok must be a function"},
      {hostCommand(Value(), fOk, fAsyncOk), "portable command :error must be synchronous"},
      {hostCommand(Value(), fOk, 99), "portable command :error must be a function"},
      {value::makeMap(noModel), "portable command :model must be a Record or Dict"},
      {Value::integer(3), "portable app update must return a Record or Dict model"},
  };
  for (const Case& c : cases) {
    auto applied = session.applyUpdateResult(c.command);
    ASSERT_FALSE(applied) << c.error;
    EXPECT_EQ(applied.error().message, c.error);
    EXPECT_EQ(modelText(session), "Model{:count 0 :last \"\"}");
    EXPECT_FALSE(session.pending);
  }
  // A plain map is a model (of no type name).
  ASSERT_TRUE(session.applyUpdateResult(value::makeMap({{"a", Value::integer(1)}})));
  EXPECT_EQ(session.modelType, "");
}

// When the run value is already a Result there is nothing to execute: Resume passes its payload
// "done" straight to the ok callback, and the count goes from 7 to 8.
TEST(SessionCommands, AnOkResultAsRunIsResumedWithoutATask) {
  RecordingHost host;
  Started s = startCounter({}, &host);
  ASSERT_TRUE(s.session->applyUpdateResult(hostCommand(value::resultOK(value::makeString("done")))));
  EXPECT_EQ(modelText(*s.session), "Model{:count 7 :last \"host\"}");
  auto resumed = s.session->Resume();
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(modelText(*s.session), "Model{:count 8 :last \"done\"}");
}

TEST(SessionCommands, AnOutcomeThatIsNoResultStaysPending) {
  RecordingHost host;
  Started s = startCounter({}, &host);
  Session& session = *s.session;
  // The integer is accepted here because the run value is not checked when a command is installed;
  // only Resume finds that it is no Result.
  ASSERT_TRUE(session.applyUpdateResult(hostCommand(Value::integer(3))));
  // Set by hand to show that a failing resume clears the flag, so that it cannot carry over to a
  // later step.
  session.suppressNextModel = true;
  auto resumed = session.Resume();
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().message, "portable application command task must resolve to Result");
  EXPECT_FALSE(session.suppressNextModel);
  EXPECT_TRUE(session.pending);
  auto snap = session.Snapshot();
  ASSERT_TRUE(snap);
  EXPECT_TRUE(snap->Pending);
  EXPECT_EQ(session.liveHistory(), 0u);
}

// A resume that fails inside the callback must be undone: the command is pending again, the model
// is the one from before the callback, and no sequence number is used up.
TEST(SessionCommands, AFailedResumeStepRestoresTheCommand) {
  RecordingHost host;
  Started s = startCounter({}, &host);
  Session& session = *s.session;
  ASSERT_TRUE(session.applyUpdateResult(hostCommand(value::resultOK(Value::integer(1)), fFailing)));
  // Planted so that the test can see the handlers dropped, which are not brought back with the
  // command.
  session.handlers.set(1, Value::integer(1), HandlerMode::Message);
  auto resumed = session.Resume();
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().message, "t.tvn:3:9: cannot divide by zero");
  EXPECT_TRUE(session.pending);
  EXPECT_TRUE(session.handlers.empty());
  EXPECT_EQ(modelText(session), "Model{:count 7 :last \"host\"}");
  EXPECT_EQ(session.nextSequence, 0u);

  EXPECT_EQ(snapshotJson(session.resumeResolved("Maybe", Value())),
            "! portable application command result must be Ok or Error");
}

// An update function with three parameters is also given the current focus. The counter writes it
// before the bar, so the text shows which focus arrived.
TEST(SessionCommands, AThreeParameterTuiUpdateGetsTheFocus) {
  RecordingHost host;
  CounterOptions o;
  o.surface = "tui";
  o.threeParameterUpdate = true;
  o.startMessage = kTick;
  Started s = startCounter(o, &host);
  // Nothing is before the bar because the start message runs before any render has set a focus.
  EXPECT_EQ(modelText(*s.session), "Model{:count 1 :last \"|tick\"}");
  s.session->tuiFocus = "pane-b";
  ASSERT_TRUE(s.session->applyMessage(value::makeString("key")));
  EXPECT_EQ(modelText(*s.session), "Model{:count 2 :last \"pane-b|key\"}");
}

TEST(SessionHistory, KeepsTheLast256Steps) {
  RecordingHost host;
  Started s = startCounter(commanding(UpdateMode::AlwaysCommand), &host);
  Session& session = *s.session;
  // Checkpoints hold positions among the live records, so they must shift down whenever old
  // records are dropped from the front.
  session.checkpoints["early"] = 10;
  session.checkpoints["late"] = 100;
  // In this mode each resumed step leaves a new command behind, so all 300 resumes have something
  // to run.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(session.Resume()) << i;
  EXPECT_EQ(session.liveHistory(), 256u);
  EXPECT_EQ(session.historyCursor, 256);
  // 300 steps with 256 kept drop the first 44, so the oldest record left is number 45. The
  // checkpoint at 100 moves to 56, and the one at 10 would fall below 0 and is removed.
  EXPECT_EQ(session.liveRecord(0).transition.Sequence, 45u);
  EXPECT_EQ(session.liveRecord(255).transition.Sequence, 300u);
  EXPECT_FALSE(session.traceable);
  EXPECT_EQ(session.nextSequence, 300u);
  // Checkpoints follow the live records: "early" was evicted.
  EXPECT_EQ(session.checkpoints, (std::map<std::string, int64_t, std::less<>>{{"late", 56}}));
  // The storage is compacted, not grown.
  EXPECT_LE(session.history.capacity(), 512u);
}

// The callback returns the same model with another command, so the session is pending before and
// after. Such a step uses no sequence number and adds no record.
TEST(SessionHistory, AStepThatChangesNothingIsNotRecorded) {
  RecordingHost host;
  Started s = startCounter(commanding(UpdateMode::SameModelCommand), &host);
  EXPECT_EQ(modelText(*s.session), "Model{:count 0 :last \"\"}");
  ASSERT_TRUE(s.session->pending);
  auto resumed = s.session->Resume();
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->Pending);
  EXPECT_EQ(s.session->nextSequence, 0u);
  EXPECT_EQ(s.session->liveHistory(), 0u);
}

TEST(SessionHistory, RecordingOffRecordsNothing) {
  RecordingHost host;
  Started s = startCounter(commanding(UpdateMode::CommandOnGo), &host);
  // A limit of 0 turns recording off altogether: the resume still succeeds, but the sequence
  // number stays at 0 as well.
  s.session->historyLimit = 0;
  ASSERT_TRUE(s.session->Resume());
  EXPECT_EQ(s.session->nextSequence, 0u);
}

// The helper takes a snapshot and resumes while a command is pending, then returns the settled
// snapshot; one command here means one host call.
TEST(SessionSettle, ResumesUntilNoCommandWaits) {
  RecordingHost host;
  Started s = startCounter(commanding(UpdateMode::CommandOnGo), &host);
  auto settled = snapshotAndSettle(*s.session);
  ASSERT_TRUE(settled) << settled.error().message;
  EXPECT_FALSE(settled->Pending);
  EXPECT_EQ(host.calls.size(), 1u);
}

TEST(SessionSettle, GivesUpOnAnApplicationThatNeverSettles) {
  RecordingHost host;
  Started s = startCounter(commanding(UpdateMode::AlwaysCommand), &host);
  auto settled = snapshotAndSettle(*s.session);
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error().message, "application did not settle after 10000 commands");
  // The limit is exact: 10,000 commands run, and the error comes instead of one more.
  EXPECT_EQ(host.calls.size(), 10'000u);
}

}  // namespace
}  // namespace tavrine::appvm::testing
