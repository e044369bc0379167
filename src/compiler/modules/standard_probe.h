// The probe of one standard module (see assembly/standard_replay.h): a
// program that loads the module and names nothing, compiled once with its
// signatures inferred once and once inferred again after specialisation.
#pragma once

#include <optional>
#include <string>

#include "compiler/assembly/standard_replay.h"

namespace tavrine::compiler {

// The record of the module at `path` ("std/cli.tvn"); nothing when the
// program does not compile, or compiles otherwise than in one pass.
std::optional<standardProbeRecord> ProbeStandardModule(const std::string& path);

}  // namespace tavrine::compiler
