// Standard functions replayed instead of lowered.
//
// A program that uses the standard modules compiles every one of their
// functions, though most of them are pruned unread: those that nothing of
// the program names are lowered light (see program_assembly.cpp). What a
// light function leaves in the module is only what it added to the
// constant pool and how many anonymous functions it numbered, and that
// depends only on the standard functions around it: the program names
// none of them, and none of them can name the program's. The build
// compiles, for each standard module, a program that loads it and names
// nothing (a probe, modules/standard_probe.h), and records what each
// function's light lowering did and what the passes before lowering saw
// of it (probe_record.h). A compilation that loads exactly a probe's
// modules leaves its light functions out of signature inference,
// specialisation and lowering, and replays the record in their place:
// the module is byte for byte the one lowering them gives.
//
// That holds while the program cannot change what those functions see:
// the functions it lowers that a replayed one reaches must keep the
// signatures the probe saw (no call of the program's may close or
// specialise them), and the few choices the passes make for the program
// as a whole (whether calls are observed, whether signatures are inferred
// a second time, the inference budget) must be the ones the probe's
// functions were lowered under. The plan checks what it can beforehand;
// where the program turns out to choose otherwise, the replay is declined
// and the program is lowered again as before.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/assembly/probe_record.h"
#include "compiler/error.h"
#include "compiler/text_keys.h"

namespace tavrine::compiler {

class programCompiler;
struct functionForm;

// What the passes of one compilation record while it is a probe.
struct standardProbeTrace {
  // Whether signatures are inferred again after specialisation, whatever
  // it changed: a probe runs once each way.
  bool reinfer = false;
  standardProbeRecord record;
  // Set when nothing of the probe may be replayed.
  bool refused = false;
  // How often the compilation lowered its forms (more than once when it
  // had to lower them again, and the notes are then mixed).
  size_t lowerings = 0;
  textMap<uint32_t> positions;  // by name
  probedFunction* function(std::string_view name);
};

// What a probe notes as its passes go (each a no-op for a function that
// is not among the probe's).
void noteProbeFunctions(standardProbeTrace& probe, const programCompiler& program,
                        const std::vector<functionForm>& functions);
void noteProbeInference(standardProbeTrace& probe, std::string_view name, bool again);
void noteProbeCouldSettle(standardProbeTrace& probe, std::string_view name, bool couldSettle);
void noteProbeObservationFailed(standardProbeTrace& probe, std::string_view name);
void noteProbeSettled(standardProbeTrace& probe, std::string_view name);
void noteProbeCalls(standardProbeTrace& probe, std::string_view name,
                    const std::unordered_map<std::string, std::vector<callTypeObservation>>& calls);
void noteProbeEscapes(standardProbeTrace& probe, std::string_view name, const std::set<std::string>& escapes);
// Lowers a light function for a probe, noting what it changed.
Expected<void> lowerProbedLightFunction(programCompiler& program, const functionForm& f);

// The replay of one compilation's light functions.
struct standardReplayPlan {
  // The probe's record without its traces, which are read from `bytes`
  // (the record as the build carries it) as they are replayed: where each
  // function's lie, by its position in the record.
  standardProbeRecord record;
  std::string_view bytes;
  std::vector<tracePlace> traces;
  // The replayed functions' changes to the pool, all told: the pool grows
  // to hold them once instead of doubling its way there.
  size_t poolChanges = 0;
  // By position among the compilation's functions: the probe's function,
  // or null for one lowered as usual.
  std::vector<const probedFunction*> replayed;
  // Functions the program lowers and a replayed one reaches, whose calls
  // may settle something: the probe saw them unsettled, so the replay holds
  // only while the program's calls settle nothing of theirs either.
  std::unordered_set<std::string> unsettled;
  // Over the replayed functions: their lowerings by each inference (out of
  // the program's budget), and whether any could settle or settled.
  uint32_t inferences = 0;
  uint32_t reinferences = 0;
  bool couldSettle = false;
  bool settled = false;
  bool replays(size_t position) const { return position < replayed.size() && replayed[position]; }
};

// The plan for a compilation whose functions are `functions` and whose
// light ones are marked in `light`; nothing when no probe covers the
// standard modules it loads, or when something of the program might see
// a light function.
std::unique_ptr<standardReplayPlan> planStandardReplay(const programCompiler& program,
                                                       const std::vector<functionForm>& functions,
                                                       const std::vector<bool>& light);

// Appends what the light lowering of the function at `position` would have
// to the pool and the function table; `twice` picks the trace of a second
// inference. False when the pool has no room for it, which the lowering
// must then meet itself.
bool replayLightFunction(programCompiler& program, const functionForm& f, const standardReplayPlan& plan, size_t position,
                         bool twice);

}  // namespace tavrine::compiler
