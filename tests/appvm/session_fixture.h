// A counter application assembled for the session tests. Its model is the
// record main::Model {count, last}; update adds one to count and keeps the
// message as last, and by its mode may answer with a command whose task is
// "clock.now" and whose callbacks hand the outcome's payload back as the
// next message.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app_fixture.h"

namespace tavrine::appvm::testing {

enum class UpdateMode {
  Model,             // the new model
  CommandOnGo,       // a command when the message is "go"
  AlwaysCommand,     // a command every time
  SameModelCommand,  // a command with the model unchanged
};

// Constant and function indices of the module.
enum : int32_t {
  kModelType, kCount, kZero, kOne, kLast, kEmpty, kTag, kCommand, kModelKey, kRunKey, kOkKey, kErrorKey,
  kClockNow, kGo, kTick, kBar,
};
enum : uint32_t { fEntry, fInit, fUpdate, fView, fStart, fOk, fError, fAsyncOk, fFailing, fUpdate3, fInitInt };

struct CounterOptions {
  std::string surface = "gui";
  UpdateMode mode = UpdateMode::Model;
  std::optional<int32_t> startMessage;  // a String constant; none: no start function
  std::vector<std::string> capabilities = {"time"};
  bool threeParameterUpdate = false;
  bool intInit = false;
};

bytecode::Module counterModule(const CounterOptions& options);

// A counter whose start message "go" reaches an update of the given mode.
inline CounterOptions commanding(UpdateMode mode) {
  CounterOptions o;
  o.mode = mode;
  o.startMessage = kGo;
  return o;
}

struct Started {
  std::unique_ptr<Session> session;
  RecordingRenderer* renderer = nullptr;  // owned by the session
};

// New over the module with a recording renderer; fails the test on error.
Started startCounter(const CounterOptions& options, bytecode::Host* host);

// Settles the session from a fresh snapshot.
Result<Snapshot> snapshotAndSettle(Session& s);

// The snapshot as indented JSON, or "! " and the error.
std::string snapshotJson(const Result<Snapshot>& snapshot);

// The model's display, e.g. main::Model{count: 1, last: "tick"}.
std::string modelText(const Session& s);

}  // namespace tavrine::appvm::testing
