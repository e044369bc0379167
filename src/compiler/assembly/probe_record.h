// The record of a probe of the standard modules (see standard_replay.h), as
// the build writes it and the compiler reads it back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "compiler/optimiser/constant_interning.h"
#include "compiler/schemas.h"
#include "support/embedded.h"

namespace tavrine::compiler {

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
  // Its body did not lower when the calls were observed: the functions it
  // references keep their parameters.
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
  // Whether the calls were observed (the entry lowered).
  bool observed = false;
  std::vector<probedFunction> functions;
  friend bool operator==(const standardProbeRecord&, const standardProbeRecord&) = default;
};

std::string EncodeStandardProbe(const standardProbeRecord& record);
std::optional<standardProbeRecord> DecodeStandardProbe(std::string_view bytes);

// Where a function's traces lie in a record's bytes, and the most changes
// to the pool either makes.
struct tracePlace {
  size_t once = 0, twice = 0;
  uint32_t changes = 0;
};

// The record without its traces, and where those lie.
std::optional<standardProbeRecord> DecodeStandardProbeWithoutTraces(std::string_view bytes,
                                                                    std::vector<tracePlace>& places);
// Hands each change to the pool of the trace at `at` (a place of
// DecodeStandardProbeWithoutTraces) to `change`; the trace's anonymous
// functions, or nothing when it does not read.
std::optional<uint32_t> ReadStandardProbeTrace(std::string_view bytes, size_t at,
                                               const std::function<void(bool interned, bytecode::Constant)>& change);

// The probe records the build carries, one file per standard module
// ("std/cli.tvn.replay", empty when the module has none), and the one of
// the probe that loaded exactly `modules` (in byte order; empty when none
// did): that of the one module the others are loaded for.
std::span<const embedded::File> standardProbeFiles();
std::string_view StandardProbeOf(const std::vector<std::string>& modules);

// Whether the build probed exactly these standard modules (in byte order),
// and whether some probe loaded at least these.
bool standardProbeCovers(const std::vector<std::string>& modules);
bool standardProbeMayCover(const std::set<std::string>& modules);

}  // namespace tavrine::compiler
