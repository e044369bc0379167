/*
 * Turns a path into a prepared module with its file root, and runs that module without a screen. A
 * directory goes through release verification and anything else through the bytecode reader; both
 * end in one ExecutableModule, whose root and sealed names then set up the host. Execution takes
 * one of three ways: the entry function, the command-line runner, or a session settled into a
 * snapshot. The first error met is returned and ends the work.
 */
#include "tavrine/roads/executable_module.h"

#include <filesystem>

#include "bytecode/validate.h"
#include "bytecode/vm/prepare.h"
#include "release/release.h"
#include "tavrine/host/native_host.h"
#include "tavrine/roads/bytecode_file.h"

namespace tavrine::cmd {

namespace fs = std::filesystem;

// There are three results to tell apart: an error, an empty optional for a path that is no
// directory, and a module. Callers test the Result first and the optional inside it second.
Result<std::optional<bytecode::Module>> loadReleaseDirectory(const std::string& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  // A path that does not exist sets ec too, so it fails here instead of passing for a plain file.
  if (ec) return fail(path + ": " + ec.message());
  if (!fs::is_directory(status)) return std::nullopt;
  auto verified = release::Verify(path);
  if (!verified) return std::unexpected(verified.error());
  return std::move(verified->module);
}

Result<ExecutableModule> loadExecutableModule(const std::string& path) {
  auto release = loadReleaseDirectory(path);
  if (!release) return std::unexpected(release.error());
  if (*release) {
    auto module = std::make_shared<const bytecode::Module>(bytecode::vm::Prepare(std::move(**release)));
    // Validation comes after Prepare, so the form that is checked is the form that will run.
    if (auto valid = bytecode::Validate(*module); !valid) return std::unexpected(valid.error());
    return ExecutableModule{(fs::path(path) / release::kArtifact).string(), std::move(module), path,
                            {release::kArtifact, release::kManifestFile}};
  }
  // The loader is handed Prepare itself, so this branch has no preparing step of its own as the
  // release branch does.
  auto module = loadBytecodeFile(path, bytecode::vm::Prepare);
  if (!module) return std::unexpected(module.error());
  // For "/work/app.tvnc" the root is "/work" and the one sealed name is "app.tvnc".
  return ExecutableModule{path, std::make_shared<const bytecode::Module>(std::move(*module)),
                          fs::path(path).parent_path().string(), {fs::path(path).filename().string()}};
}

host::NativeHost newArtifactHost(const ExecutableModule& loaded, std::vector<std::string> arguments,
                                 const host::SourceMap* sources) {
  host::HostOptions options;
  // Sealed names are bare file names within the root, so the two must come from the same loaded
  // artifact.
  options.sealedFiles = loaded.sealed;
  return host::newNativeHost(loaded.root, std::move(arguments), sources, std::move(options));
}

Result<ExecutedFile> executeFile(const std::string& path, std::span<const std::string> arguments) {
  auto loaded = loadExecutableModule(path);
  if (!loaded) return std::unexpected(loaded.error());
  return executeLoaded(*loaded, arguments);
}

Result<ExecutedFile> executeLoaded(const ExecutableModule& loaded, std::span<const std::string> arguments) {
  const bytecode::Module& module = *loaded.module;
  if (!module.Application) {
    // Without an application the entry runs without a host: its host
    // tasks receive Error results.
    auto value = bytecode::ExecuteWithHost(bytecode::DefaultLimits(), nullptr, module);
    if (!value) return std::unexpected(value.error().toError());
    return ExecutedFile(std::move(*value));
  }
  // Declared before the host, which is given a pointer to it, so the map is destroyed after the
  // host.
  host::SourceMap sources(module.Sources.begin(), module.Sources.end());
  host::NativeHost native =
      newArtifactHost(loaded, std::vector<std::string>(arguments.begin(), arguments.end()), &sources);
  // The guard stands after the host and before the session. On return the session is therefore
  // destroyed first, then the host is closed, and last the host itself goes.
  struct CloseOnReturn {
    host::NativeHost& host;
    ~CloseOnReturn() { (void)host.Close(); }  // a close failure is not reported here
  } closing{native};

  const std::string& surface = module.Application->Surface;
  if (surface == "cli") {
    auto response = appvm::RunCLI(&native, bytecode::DefaultLimits(), arguments, loaded.module);
    if (!response) return std::unexpected(response.error());
    return ExecutedFile(std::move(*response));
  }
  // The host exists by now, so the guard closes it on this refusal as well.
  if (surface == "server") return fail("server applications must be run with tavrine serve");
  auto session = appvm::New(&native, bytecode::DefaultLimits(), loaded.module);
  if (!session) return std::unexpected(session.error());
  // Settle consumes this first snapshot; callers see the settled one.
  auto first = (*session)->Snapshot();
  if (!first) return std::unexpected(first.error());
  auto settled = appvm::Settle(**session, std::move(*first));
  if (!settled) return std::unexpected(settled.error());
  return ExecutedFile(std::move(*settled));
}

}  // namespace tavrine::cmd
