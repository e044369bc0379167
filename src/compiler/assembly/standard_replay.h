// Standard functions replayed instead of lowered.
//
// A program that uses the standard modules compiles every one of their
// functions, though most of them are pruned unread: those that nothing of
// the program names are lowered light (see program_assembly.cpp). What a
// light function leaves in the module is only what it added to the
// constant pool and how many anonymous functions it numbered. Neither
// depends on the program around it, as long as the program cannot reach
// the function, nor the functions it calls, nor their callers: those are
// all standard functions of the same modules, whose signatures, closed
// parameters and bodies are the same in every program that loads exactly
// these modules. So the build compiles, for each standard module, a
// program that loads it and names nothing (a probe), records what each
// function's light lowering did and what the passes before lowering saw
// of it, and a compilation that loads the same modules replays that
// record in place of the inference, specialisation and light lowering of
// those functions. The module is byte for byte the one lowering gives.
//
// The few program-wide choices of those passes (whether calls are
// observed, whether signatures are inferred a second time, the inference
// budget) are recorded too, and a compilation whose choices turn out not
// to be the probe's lowers its light functions after all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/error.h"
#include "compiler/optimiser/constant_interning.h"
#include "compiler/schemas.h"
#include "compiler/text_keys.h"
#include "support/embedded.h"

namespace tavrine::compiler {

class programCompiler;
struct functionForm;

// What one light lowering of a function did: its changes to the pool in
// order and the anonymous functions it appended.
struct lightLoweringTrace {
  std::vector<poolStep> pool;
  uint32_t anonymous = 0;
  friend bool operator==(const lightLoweringTrace&, const lightLoweringTrace&) = default;
};

// One function of a probe, standard or the probe's own.
struct probedFunction {
  std::string name;
  // The functions its body names (positions in the probe's list).
  std::vector<uint32_t> references;
  // After the first inference: a parameter its calls may close, or a
  // generic its calls may make plain.
  bool couldSettle = false;
  // Specialisation closed a parameter or made it plain.
  bool settled = false;
  // Its body did not lower when the calls were observed (the first such).
  bool observationFailed = false;
  // What its body passes to the functions it calls when the calls are
  // observed, by callee (a position), and the functions it passes on as
  // values.
  std::vector<std::pair<uint32_t, std::vector<callTypeObservation>>> calls;
  std::vector<uint32_t> escapes;
  // Lowerings of its body by the first and by the second inference.
  uint32_t inferences = 0;
  uint32_t reinferences = 0;
  // Lowered light, with nothing in its code that depends on where the
  // functions lie (a protocol call names them by index): the traces hold.
  bool replayable = false;
  lightLoweringTrace once;   // signatures inferred once
  lightLoweringTrace twice;  // inferred again after specialisation changed them
  friend bool operator==(const probedFunction&, const probedFunction&) = default;
};

struct standardProbeRecord {
  // The standard modules the probe loads, in byte order.
  std::vector<std::string> modules;
  // Whether the calls were observed (every body lowered).
  bool observed = false;
  std::vector<probedFunction> functions;
  friend bool operator==(const standardProbeRecord&, const standardProbeRecord&) = default;
};

std::string EncodeStandardProbe(const standardProbeRecord& record);
std::optional<standardProbeRecord> DecodeStandardProbe(std::string_view bytes);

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

// The probe records the build carries, one file per standard module
// ("std/cli.tvn.replay", empty when the module has none). A build without
// them (the first stage of the build, which makes them) carries none.
std::span<const embedded::File> standardProbeFiles();

// Whether the build probed exactly these standard modules (in byte order),
// and whether some probe loaded at least these.
bool standardProbeCovers(const std::vector<std::string>& modules);
bool standardProbeMayCover(const std::set<std::string>& modules);

// Where a function's traces lie in a record's bytes, and the most changes
// to the pool either makes.
struct tracePlace {
  size_t once = 0, twice = 0;
  uint32_t changes = 0;
};

// The replay of one compilation's light functions.
struct standardReplayPlan {
  // The probe's record without its traces, which are read from `bytes` (the
  // record as the build carries it, after its magic) as they are replayed:
  // where each function's lie, by its position in the record.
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
  uint32_t inferences = 0;
  uint32_t reinferences = 0;
  bool couldSettle = false;
  bool settled = false;
  bool observationFailed = false;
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
