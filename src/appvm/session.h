// A desktop ("gui") or terminal ("tui") application as a session: one
// executor over the compiled module, the current model, the command that
// waits to be resumed, what the last snapshot rendered, and the record of
// past steps. A session is driven by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appvm/capability_gate.h"
#include "appvm/inputs.h"
#include "appvm/renderer.h"
#include "appvm/terminal_screen.h"
#include "appvm/view.h"
#include "appvm/view_render.h"
#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "support/error.h"
#include "support/json_writer.h"
#include "value/host_access.h"
#include "value/value.h"
#include "viewstyle/style.h"

namespace tavrine::appvm {

// The command that waits for `Resume`.
struct pendingCommand {
  value::Value task;       // the command's "run" entry, normally a task
  value::Value onSuccess;  // "ok": a synchronous function value
  value::Value onError;    // "error": a synchronous function value
};

// The outcome a resume step applied.
struct resolvedCommandResult {
  std::string caseName;  // "Ok" or "Error"
  value::Value payload;
};

// The state a transition can return to.
struct sessionCheckpoint {
  value::Value model;
  std::string modelType;
  std::optional<pendingCommand> pending;
  std::string tuiFocus;
};

// The public record of one step. The recorder leaves Before and After
// empty; the checkpoints beside it hold the models.
struct Transition {
  uint64_t Sequence = 0;
  std::string Kind;  // "key", "pointer", "dispatch" or "resume"
  std::optional<value::Value> Input;
  value::Ref<value::Map> Before;
  value::Ref<value::Map> After;
  bool PendingBefore = false;
  bool PendingAfter = false;
};

struct recordedTransition {
  Transition transition;
  sessionCheckpoint before;
  sessionCheckpoint after;
  std::optional<resolvedCommandResult> result;
};

// What the application shows after a step.
struct Snapshot {
  std::string AppName;
  std::string Surface;                            // "gui" or "tui"
  value::Ref<value::Map> Model;                   // public values by name; null when not carried
  appvm::View View;                               // empty for a terminal snapshot
  std::shared_ptr<const TerminalScreen> Terminal;  // a terminal snapshot's screen
  bool Pending = false;
};

// "appName", "surface", "model" (null when not carried, keys sorted),
// "view" ({} for a terminal), "terminal" when present, "pending" when true.
void writeSnapshotJson(json::Writer& w, const Snapshot& snapshot);

// The most resumes that settling a session runs before it gives up.
inline constexpr int kMaxSettleResumes = 10'000;

class Session {
 public:
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the view function on the current model and renders what it
  // returns. A failure leaves the model, the pending command and the focus.
  Result<appvm::Snapshot> Snapshot();
  // Runs the waiting command's task and applies its outcome as one
  // recorded "resume" transition.
  Result<appvm::Snapshot> Resume();
  Result<appvm::Snapshot> resumeResolved(std::string caseName, value::Value payload);

  // Input, each one recorded transition. A "tui" session takes keys (Tab
  // and Shift+Tab move the focus over the last screen's panes) and pointer
  // presses on screen cells; a "gui" session runs view handlers by id,
  // with or without the event value its front end read.
  Result<appvm::Snapshot> Key(std::string_view key);
  Result<appvm::Snapshot> Pointer(int64_t x, int64_t y, std::string_view button);
  Result<appvm::Snapshot> Dispatch(std::string_view id) { return dispatch(id, nullptr); }
  Result<appvm::Snapshot> DispatchValue(std::string_view id, const value::Value& v) { return dispatch(id, &v); }
  Result<appvm::Snapshot> dispatch(std::string_view id, const value::Value* eventValue);
  // Calls the update function with the event (and the pane id when it
  // takes three parameters) and installs its result.
  Result<void> dispatchTUI(std::string_view pane, const value::Value& event);

  void EnableTransientViewFrames() { transientViewFrames = app.Surface == "gui"; }
  void EnableTransientTerminalFrames() { transientTerminalFrames = app.Surface == "tui"; }
  void DisableModelSnapshots() { snapshotModels = false; }
  void EnableModelSnapshots() {
    snapshotModels = true;
    suppressNextModel = false;
  }

  // Calls the update function with the message and installs its result.
  Result<void> applyMessage(const value::Value& message);
  // Installs an update result: a command (model, run, ok, error) or a model.
  Result<void> applyUpdateResult(const value::Value& result);
  // One atomic step: it commits with a fresh snapshot (recorded while the
  // history is on) or restores the state it started from.
  Result<appvm::Snapshot> runTransition(std::string_view kind, std::optional<value::Value> input,
                                        const std::function<Result<void>()>& step);
  void recordTransition(std::string_view kind, std::optional<value::Value> input, sessionCheckpoint before,
                        sessionCheckpoint after);
  sessionCheckpoint checkpoint() const;
  void restoreCheckpoint(sessionCheckpoint saved);

  // Runs a function on the session's executor: no transient arena, no
  // state-dictionary mode.
  Result<value::Value> call(uint32_t function, std::vector<value::Value> args);
  // The model map of a snapshot (public values), or null without `include`.
  value::Ref<value::Map> snapshotModel(bool include);

  // The live records of the history, oldest first.
  size_t liveHistory() const { return history.size() - static_cast<size_t>(historyStart); }
  const recordedTransition& liveRecord(size_t i) const { return history[static_cast<size_t>(historyStart) + i]; }

  std::shared_ptr<const bytecode::Module> module;
  std::unique_ptr<capabilityHost> host;  // the executor holds the same host
  std::unique_ptr<bytecode::Executor> executor;
  bytecode::Application app;
  bytecode::Limits limits;
  value::Value model;     // a record, a VM dictionary or a host map
  std::string modelType;  // empty for a dictionary
  handlerTable handlers;  // of the last desktop snapshot
  std::vector<std::string> handlerIDs;  // "vm-1", "vm-2", ... made so far
  std::optional<pendingCommand> pending;
  std::shared_ptr<TerminalScreen> lastTerminal;  // the screen of the last terminal snapshot
  std::shared_ptr<TerminalScreen> terminalFrameA;
  std::shared_ptr<TerminalScreen> terminalFrameB;
  bool transientTerminalFrames = false;
  bool transientViewFrames = false;
  bool snapshotModels = false;
  bool suppressNextModel = false;
  std::unique_ptr<Renderer> renderer;  // keeps the view frame and terminal layout arenas
  value::Ref<value::Map> modelScratch;
  value::Value modelScratchIdentity;  // held, so its identity cannot be reused
  value::PublicValueCache modelValueCache;
  std::string tuiFocus;  // the focused pane; empty before the first workspace
  InputEvents tuiEvents;  // the one event dictionary and the recent key texts
  std::vector<recordedTransition> history;
  int64_t historyStart = 0;
  int64_t historyCursor = 0;
  int64_t historyLimit = 0;  // most live records; 0 turns recording off
  uint64_t nextSequence = 0;
  bool traceable = false;
  std::map<std::string, int64_t, std::less<>> checkpoints;
  std::string styleScope;

 private:
  Session() = default;
  friend Result<std::unique_ptr<Session>> New(bytecode::Host* host, const bytecode::Limits& limits,
                                              std::shared_ptr<const bytecode::Module> module,
                                              std::unique_ptr<Renderer> renderer);
};

// Starts the application: its init function and, when declared, its start
// message. `renderer` null: the build's own (NewRenderer).
Result<std::unique_ptr<Session>> New(bytecode::Host* host, const bytecode::Limits& limits,
                                     std::shared_ptr<const bytecode::Module> module,
                                     std::unique_ptr<Renderer> renderer = nullptr);

// Resumes while the snapshot reports a pending command, stopping at the
// first error, and gives the first snapshot without one; after
// kMaxSettleResumes resumes "application did not settle after 10000 commands".
Result<appvm::Snapshot> Settle(Session& session, appvm::Snapshot first);

// Whether a value may be a model, and its type name: "" for a host map or
// a VM dictionary (a command dictionary included), the record's type name.
std::optional<std::string> applicationModelType(const value::Value& v);
struct ApplicationModel {
  std::string typeName;
  value::Ref<value::Map> entries;
};
std::optional<ApplicationModel> applicationModel(const value::Value& v);
bool applicationModelsEqual(const value::Value& a, const value::Value& b);

// Replaces every stylesheet subtree by one "stylesheet" node holding its
// compiled CSS; whether one was found.
Result<bool> normalizePortableStylesheets(std::string_view scope, View& view);
Result<viewstyle::SheetNode> portableSheetNode(const View& view);

}  // namespace tavrine::appvm
