// The transition frame and the bounded history of recorded steps.
#include "appvm/session.h"

namespace tavrine::appvm {

// Captures the four fields that a failed step rolls back and that history records keep as a step's
// two ends.
sessionCheckpoint Session::checkpoint() const { return sessionCheckpoint{model, modelType, pending, tuiFocus}; }

void Session::restoreCheckpoint(sessionCheckpoint saved) {
  model = std::move(saved.model);
  modelType = std::move(saved.modelType);
  pending = std::move(saved.pending);
  tuiFocus = std::move(saved.tuiFocus);
}

// All or nothing: the step and the snapshot after it must both succeed, or model, type, pending
// and focus return to `before`. A failed step leaves no history record.
Result<appvm::Snapshot> Session::runTransition(std::string_view kind, std::optional<value::Value> input,
                                               const std::function<Result<void>()>& step) {
  sessionCheckpoint before = checkpoint();
  // Until the next good snapshot no handler id or screen of the failed
  // frame may be used.
  auto restore = [&](Error error) -> Result<appvm::Snapshot> {
    suppressNextModel = false;
    // `before` is moved out here, so restore can run only once; both callers return at once.
    restoreCheckpoint(std::move(before));
    handlers.clear();
    lastTerminal.reset();
    return std::unexpected(std::move(error));
  };
  if (auto done = step(); !done) return restore(std::move(done.error()));
  auto snap = Snapshot();
  if (!snap) return restore(std::move(snap.error()));
  if (historyLimit != 0) recordTransition(kind, std::move(input), std::move(before), checkpoint());
  return snap;
}

void Session::recordTransition(std::string_view kind, std::optional<value::Value> input, sessionCheckpoint before,
                               sessionCheckpoint after) {
  // Pending counts by presence alone, so swapping one pending value for another is no change here.
  // Returning early also keeps the records past the cursor.
  if (applicationModelsEqual(before.model, after.model) && before.tuiFocus == after.tuiFocus &&
      before.pending.has_value() == after.pending.has_value())
    return;

  int64_t live = static_cast<int64_t>(history.size()) - historyStart;
  // A new step replaces what followed the cursor: with 5 live records and the cursor at 3, records
  // 3 and 4 go, with any checkpoint at position 4 or 5.
  if (historyCursor < live) {
    std::erase_if(checkpoints, [&](const auto& entry) { return entry.second > historyCursor; });
    history.erase(history.begin() + historyStart + historyCursor, history.end());
  }

  recordedTransition record;
  record.transition.Sequence = ++nextSequence;
  record.transition.Kind = std::string(kind);
  record.transition.Input = std::move(input);
  record.transition.PendingBefore = before.pending.has_value();
  record.transition.PendingAfter = after.pending.has_value();
  record.before = std::move(before);
  record.after = std::move(after);

  // Compact in place rather than grow: evicted records sit before
  // historyStart until the storage is full.
  if (historyStart > 0 && history.size() == history.capacity()) {
    history.erase(history.begin(), history.begin() + historyStart);
    historyStart = 0;
  }
  history.push_back(std::move(record));
  historyCursor = static_cast<int64_t>(history.size()) - historyStart;

  if (historyCursor > historyLimit) {
    int64_t evicted = historyCursor - historyLimit;
    // Overwriting with an empty record releases the old states now, though the slot stays until
    // compaction.
    for (int64_t i = 0; i < evicted; ++i) history[static_cast<size_t>(historyStart + i)] = recordedTransition();
    historyStart += evicted;
    historyCursor -= evicted;
    for (auto it = checkpoints.begin(); it != checkpoints.end();) {
      // Positions count from the oldest live record: when 1 is evicted, position 0 disappears and
      // position 3 becomes 2.
      if (it->second < evicted) {
        it = checkpoints.erase(it);
      } else {
        it->second -= evicted;
        ++it;
      }
    }
    traceable = false;
  }
}

}  // namespace tavrine::appvm
