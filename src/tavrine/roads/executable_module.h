// Compiled artifacts that run without compiling: a bytecode file (of any
// name) or a verified release directory.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "appvm/cli_run.h"
#include "appvm/session.h"
#include "bytecode/module.h"
#include "support/error.h"
#include "tavrine/host/native_host.h"
#include "value/value.h"

namespace tavrine::cmd {

struct ExecutableModule {
  std::string artifact;  // the bytecode file; in a release, its "application.tvnc"
  std::shared_ptr<const bytecode::Module> module;  // validated and prepared
  std::string root;      // the host's file root: the release directory, or the file's
  // The files in that root that the application may read but never replace
  // or remove: a release's artifact and manifest, or the bytecode file.
  std::vector<std::string> sealed;
};

Result<ExecutableModule> loadExecutableModule(const std::string& path);

// The host an artifact runs with: its root, its own files sealed, the
// module's sources as the workspace.
host::NativeHost newArtifactHost(const ExecutableModule& loaded, std::vector<std::string> arguments,
                                 const host::SourceMap* sources);

// The verified module of a release directory; nothing when the path is no
// directory. Loose sources in a directory fail verification.
Result<std::optional<bytecode::Module>> loadReleaseDirectory(const std::string& path);

// What running an artifact gives: a command-line response, the settled
// snapshot of a desktop or terminal application, or the entry function's
// value of a module without an application.
using ExecutedFile = std::variant<appvm::CLIResponse, appvm::Snapshot, value::Value>;

Result<ExecutedFile> executeFile(const std::string& path, std::span<const std::string> arguments);
// The same for an artifact already loaded.
Result<ExecutedFile> executeLoaded(const ExecutableModule& loaded, std::span<const std::string> arguments);

}  // namespace tavrine::cmd
