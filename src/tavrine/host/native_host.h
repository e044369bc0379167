// The native host: the command's answer to every host task of a run
// (files, storage, HTTP, processes, clock, program arguments, the in-memory
// workspace, the LLM adapter and the database).
//
// A host is a small value, copied into every run; its settings are fixed
// when it is made, and its copies share one workspace and one database.
// RunTask takes no lock of its own and may be called from many threads.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "support/error.h"
#include "tavrine/host/environment.h"
#include "tavrine/host/http_client.h"
#include "tavrine/host/workspace.h"
#include "value/value.h"

namespace tavrine::database {
class NativeDatabase;
}

namespace tavrine::host {

// One capability of a project's imported model configuration.
struct PiCapability {
  std::string provider;
  std::string model;
};
struct PiConfig {
  std::string defaultName;
  std::map<std::string, PiCapability> models;
};
// Reads and checks a project's ".tavrine/ai.json".
using PiConfigLoader = std::function<Result<PiConfig>(const std::string& path)>;

// Compiles the workspace's sources as an application from an entry path.
using CompileApplication = std::function<Result<bytecode::Module>(std::string_view entry, const SourceMap& files)>;

struct HostOptions {
  Environment environment = Environment::FromProcess();
  CompileApplication compileApplication;  // empty: "project.run" is unavailable
  PiConfigLoader loadPiConfig;            // empty: an imported configuration is refused
  std::string executablePath;             // empty: the running executable's
  std::chrono::milliseconds processTimeLimit{30'000};
  std::chrono::milliseconds adapterTimeLimit{120'000};
  HTTPSettings http;
  // Files at the top of the root that programs may read only (SealedNames).
  std::vector<std::string> sealedFiles;
};

struct HostSettings;

class NativeHost final : public bytecode::Host {
 public:
  Result<value::Value> RunTask(std::string_view name, std::vector<value::Value> args) override;
  // The REPL host's operation: "http.get" of one URL.
  Result<value::Value> HTTPGet(std::string_view url) const;
  // Closes the database handle.
  Result<void> Close();

  const HostSettings& settings() const { return *settings_; }
  nativeWorkspace& workspace() const { return *workspace_; }
  database::NativeDatabase& database() const { return *database_; }

 private:
  NativeHost() = default;  // hosts are made by newNativeHost only
  friend NativeHost newNativeHost(std::string root, std::vector<std::string> arguments,
                                  const SourceMap* sources, HostOptions options);
  std::shared_ptr<const HostSettings> settings_;
  std::shared_ptr<nativeWorkspace> workspace_;
  std::shared_ptr<database::NativeDatabase> database_;
};

// Never fails: a fault of the LLM configuration is kept and reported by
// the two `agent.` tasks only.
NativeHost newNativeHost(std::string root, std::vector<std::string> arguments, const SourceMap* sources,
                         HostOptions options = {});

// The fixed settings of one host.
struct HostSettings {
  std::string fileRoot;
  std::vector<std::string> arguments;
  Environment environment;
  CompileApplication compileApplication;
  std::string executablePath;
  std::chrono::milliseconds processTimeLimit;
  std::chrono::milliseconds adapterTimeLimit;
  HTTPSettings http;
  std::vector<std::string> sealedFiles;
  std::vector<std::string> llmCommand;
  std::string llmProvider;
  std::string llmModel;
  std::optional<Error> llmConfigError;
};

}  // namespace tavrine::host
