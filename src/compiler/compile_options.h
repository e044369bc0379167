// How one compilation runs. Every switch travels with the compilation it
// belongs to, so compilations on one thread or on several never see each
// other's. The default is what the toolchain ships; the others are for
// tests, the differential harnesses and callers that only write a module.
#pragma once

#include <cstddef>

#include "compiler/optimiser/pass_set.h"

namespace tavrine::compiler {

struct standardProbeTrace;

struct CompileOptions {
  bool optimise = true;  // run every function through the optimiser
  // The optimiser's passes, when it runs.
  OptimiserPasses passes;
  // Lowering's own folds: upper and lower of constant strings, float of a
  // constant decimal text, nil? of a known kind.
  bool foldConstants = true;
  // Preparing interns the constants and builds the plans, traits and
  // shared vectors an executor reads; a module that is only encoded to a
  // file has no use for any of it (none of it is written), and preparing it
  // is about a twentieth of a compile. Validation and pruning happen either
  // way. Off, a module comes back unprepared, an application's as a plain
  // program's.
  bool prepareForRunning = true;
  // Off, the module comes back without the sources' texts, for a caller
  // that moves its own copy in rather than hold a large program's twice.
  bool keepSources = true;
  // A module pruned once lowered leaves the functions of the standard
  // modules that the program cannot reach unfinished (lowered light); off,
  // every function is lowered in full, which tests compare it with.
  bool lightUnreachedStandard = true;
  // When set, receives how many functions the compilation lowered light.
  size_t* lightLowered = nullptr;
  // Light functions whose standard modules the build probed are replayed
  // from the probe's record instead of lowered (assembly/standard_replay.h);
  // off, they are lowered light, which tests compare it with.
  bool replayStandardLight = true;
  // When set, receives how many of the light functions were replayed.
  size_t* replayed = nullptr;
  // When set, the compilation is a probe of the standard modules it loads
  // and records into it.
  standardProbeTrace* probe = nullptr;
};

}  // namespace tavrine::compiler
