// The subcommands that the dispatcher hands words to. Each returns its
// outcome (status and the texts for the two streams); none prints or ends
// the process.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tavrine/output.h"

namespace tavrine::cmd {

RoadOutcome versionCommand();

RoadOutcome compileRoad(std::span<const std::string> words);
RoadOutcome checkRoad(const std::string& file);
RoadOutcome runRoad(const std::string& file, std::span<const std::string> programArgs);
RoadOutcome execRoad(const std::string& file, std::span<const std::string> programArgs);
RoadOutcome disassembleRoad(const std::string& file);
// `expand FILE|DIRECTORY [--all] [--trace] [--json]`: the words after "expand".
RoadOutcome expandCommandMain(std::span<const std::string> words);
// `render FILE|DIRECTORY [-o OUTPUT]`: the words after "render".
RoadOutcome renderCommandMain(std::span<const std::string> words);
// `gui FILE|DIRECTORY [-- ARG...]`: the words after "gui", always shown in
// a window.
RoadOutcome guiRoad(std::span<const std::string> words);

// A subcommand whose road this build does not have yet: an error outcome
// that says so, never a pretence of success.
RoadOutcome notAvailable(std::string_view subcommand);

}  // namespace tavrine::cmd
