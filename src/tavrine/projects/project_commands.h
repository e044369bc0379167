// The commands that make and check files of projects: `package`, `new`,
// `release` and `ai`. Each `run...` does the work and gives the text to
// print on standard output (or the failure); the `...Main` forms turn that
// into the command's outcome, its failure shaped the way the command
// reports one.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "bytecode/module.h"
#include "support/error.h"
#include "tavrine/output.h"
#include "tavrine/roads/compile_chains.h"

namespace tavrine::cmd {

using Words = std::span<const std::string>;

Result<std::string> runPackageCommand(Words words);
// On failure: the error's text on standard error, status 1.
RoadOutcome packageCommandMain(Words words);

// The project name `new` derives from a directory's base name.
std::string projectName(std::string_view baseName);
Result<std::string> newProject(const std::string& word);

// The encoded bytecode file of a source path and its module, the strip
// flag removing every embedded source.
using CompileSourceArtifact = std::function<Result<CompiledArtifact>(const std::string& path, bool strip)>;
// The compile function of this build: the artifact chain of the source roads.
CompileSourceArtifact defaultCompileSourceArtifact();

Result<std::string> runReleaseCommand(Words words, const CompileSourceArtifact& compile);
// On failure: {"error": ..., "ok": false} as one compact line on standard
// error, status 1.
RoadOutcome releaseCommandMain(Words words, const CompileSourceArtifact& compile);

Result<std::string> runAICommand(Words words);
RoadOutcome aiCommandMain(Words words);

}  // namespace tavrine::cmd
