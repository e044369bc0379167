/*
 * Assembles the counter module from hand-written instructions, starts sessions on it and turns
 * their snapshots and models into text. The options choose the update function's behaviour, the
 * start message, the surface and the capabilities. Instructions refer to constants and functions
 * by position, so the tables built here must stay in step with the enumerators in the header.
 */
#include "session_fixture.h"

#include <gtest/gtest.h>

namespace tavrine::appvm::testing {

namespace {

Instruction load(uint8_t r, int32_t k) { return I(Opcode::LOAD_CONST, r, 0, 0, k); }

// Register 0 holds the model and 1 the message. Registers 7 to 10 are filled as adjacent key and
// value pairs because MAKE_RECORD reads them as one run; the new model ends up in register 6.
Fn update(UpdateMode mode) {
  std::vector<Instruction> code = {
      load(3, kCount), I(Opcode::RECORD_GET, 2, 0, 3), load(4, kOne), I(Opcode::ADD_INT, 2, 2, 4),
      load(7, kCount), I(Opcode::MOVE, 8, 2), load(9, kLast), I(Opcode::MOVE, 10, 1),
      I(Opcode::MAKE_RECORD, 6, 7, 2, kModelType),
  };
  if (mode == UpdateMode::Model) {
    code.push_back(I(Opcode::RETURN, 6));
    return Fn{code, 25, 2};
  }
  // Remembers where the test for "go" begins, so that its jump, two instructions further on, can
  // be given a target later.
  size_t branch = code.size();
  if (mode == UpdateMode::CommandOnGo) {
    code.push_back(load(11, kGo));
    code.push_back(I(Opcode::EQUAL_VALUE, 12, 1, 11));
    code.push_back(I(Opcode::JUMP_FALSE, 12));  // target set below
  }
  // Registers 13 to 22 form the five pairs of the command Dict: tag, model, run, ok and error.
  // Register 16 takes the old model from 0 or the new one from 6.
  std::vector<Instruction> command = {
      load(13, kTag), load(14, kCommand), load(15, kModelKey),
      I(Opcode::MOVE, 16, static_cast<uint8_t>(mode == UpdateMode::SameModelCommand ? 0 : 6)),
      load(17, kRunKey), I(Opcode::MAKE_HOST_TASK, 18, 24, 0, kClockNow), load(19, kOkKey),
      I(Opcode::LOAD_FUNCTION, 20, 0, 0, fOk), load(21, kErrorKey), I(Opcode::LOAD_FUNCTION, 22, 0, 0, fError),
      I(Opcode::MAKE_DICT, 23, 13, 0, 5), I(Opcode::RETURN, 23),
  };
  code.insert(code.end(), command.begin(), command.end());
  // The jump skips the whole command. With nine instructions before the test, the jump is at 11,
  // the command fills 12 to 23, and the target is 24, the plain return of the new model.
  if (mode == UpdateMode::CommandOnGo) code[branch + 2].Imm = static_cast<int32_t>(code.size());
  code.push_back(I(Opcode::RETURN, 6));
  return Fn{code, 25, 2};
}

}  // namespace

bytecode::Module counterModule(const CounterOptions& o) {
  std::vector<Constant> k = {KS("main::Model"), KS("count"), K(0),        KS("last"),      KS(""),
                             KS("$tavrine"),   KS("command"), KS("model"), KS("run"),       KS("ok"),
                             KS("error"),      KS("clock.now"), KS("go"),  KS("tick"),      KS("|")};
  // The list above leaves out the integer 1; inserting it at kOne moves "last" from 3 to 4 and
  // everything after it to its enumerator's place.
  k.insert(k.begin() + kOne, K(1));
  // The order must follow the function enumerators, from fEntry to fInitInt.
  std::vector<Fn> fns = {
      {{I(Opcode::RETURN, 0)}, 1},
      {{load(1, kCount), load(2, kZero), load(3, kLast), load(4, kEmpty), I(Opcode::MAKE_RECORD, 0, 1, 2, kModelType),
        I(Opcode::RETURN, 0)},
       5},
      update(o.mode),
      {{I(Opcode::RETURN, 0)}, 1, 1},
      {{load(0, o.startMessage.value_or(kTick)), I(Opcode::RETURN, 0)}, 1},
      {{I(Opcode::RETURN, 0)}, 1, 1},
      {{I(Opcode::RETURN, 0)}, 1, 1},
      {{I(Opcode::RETURN, 0)}, 1, 1, true},
      {{load(1, kOne), load(2, kZero), I(Opcode::DIVIDE_INT, 3, 1, 2), I(Opcode::RETURN, 3)}, 4, 1},
      // update of three parameters: last becomes focus + "|" + message.
      {{load(4, kCount), I(Opcode::RECORD_GET, 3, 0, 4), load(5, kOne), I(Opcode::ADD_INT, 3, 3, 5),
        I(Opcode::MOVE, 11, 1), load(12, kBar), I(Opcode::MOVE, 13, 2), I(Opcode::CONCAT_STRING, 10, 11, 0, 3),
        load(7, kCount), I(Opcode::MOVE, 8, 3), load(9, kLast), I(Opcode::MAKE_RECORD, 6, 7, 2, kModelType),
        I(Opcode::RETURN, 6)},
       14, 3},
      {{load(0, kOne), I(Opcode::RETURN, 0)}, 1},
  };
  bytecode::Module m = bytecode::testing::assemble(std::move(k), std::move(fns));
  m.Application = bytecode::Application{"counter",
                                        o.surface,
                                        o.intInit ? fInitInt : fInit,
                                        o.threeParameterUpdate ? fUpdate3 : fUpdate,
                                        fView,
                                        o.startMessage ? std::optional<uint32_t>(fStart) : std::nullopt,
                                        std::nullopt,
                                        o.capabilities};
  return m;
}

Started startCounter(const CounterOptions& options, bytecode::Host* host) {
  auto renderer = std::make_unique<RecordingRenderer>();
  // Taken before the move, since the session owns the renderer afterwards; the pointer is valid
  // only while the session lives.
  RecordingRenderer* seen = renderer.get();
  auto s = New(host, {}, std::make_shared<const bytecode::Module>(counterModule(options)), std::move(renderer));
  EXPECT_TRUE(s) << (s ? "" : s.error().message);
  // EXPECT_TRUE does not stop the test, so a failed start returns a null session and renderer.
  if (!s) return {};
  return Started{std::move(*s), seen};
}

Result<Snapshot> snapshotAndSettle(Session& s) {
  auto first = s.Snapshot();
  if (!first) return first;
  return Settle(s, std::move(*first));
}

std::string snapshotJson(const Result<Snapshot>& snapshot) {
  if (!snapshot) return "! " + snapshot.error().message;
  json::Writer w;
  writeSnapshotJson(w, *snapshot);
  auto text = w.finish();
  return text ? *text : "! " + text.error().message;
}

std::string modelText(const Session& s) { return value::Display(s.model); }

}  // namespace tavrine::appvm::testing
