/*
 * Works out the adapter command and the provider and model for one host and writes them into its
 * settings. readLLMConfiguration takes the environment first; only when that leaves no error,
 * command or provider does configureImportedPi read the project's own configuration, locate the
 * adapter and its bridge, and build the command from them. Faults are stored in the settings
 * instead of being returned, so the host can still be made and the LLM tasks report them later.
 */
#include "tavrine/host/llm_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "jsonvalue/record.h"
#include "support/quote.h"
#include "support/slash_path.h"
#include "support/unicode.h"
#include "tavrine/host/child_process.h"
#include "tavrine/host/granted_directory.h"
#include "tavrine/host/posix_io.h"

namespace tavrine::host {

namespace {

struct IdentityRecord {
  std::string provider;
  std::string model;
};

void describeJson(jsonvalue::Fields& f, IdentityRecord& r) { f.add("provider", r.provider).add("model", r.model); }

// Both limits count bytes, not characters, and apply after trimming.
constexpr size_t kProviderLimit = 128;
constexpr size_t kModelLimit = 256;

// A path made absolute against the current directory, lexically cleaned.
Result<std::string> absolutePath(std::string_view path) {
  if (path.starts_with('/')) return CleanSlashPath(path);
  // With a null buffer getcwd allocates one of the needed size, which the caller must free.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::unexpected(platformError("getwd", ".", errno));
  return CleanSlashPath(std::string(cwd.get()) + "/" + std::string(path));
}

// Links are followed, and anything that is not a directory passes; execute permission is not
// looked at.
bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string runningExecutable(const std::string& given) {
  if (!given.empty()) return given;
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  // readlink writes no ending NUL, so the length comes from its result. On failure the empty
  // string makes locatePiAdapter skip the search beside the executable.
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

void readLLMConfiguration(HostSettings& s, const PiConfigLoader& loadPiConfig) {
  // Each failing check replaces the error of an earlier one.
  std::string command = s.environment.Trimmed("TAVRINE_LLM_COMMAND_JSON");
  if (!command.empty()) {
    std::vector<std::string> words;
    if (auto r = jsonvalue::DecodeStrict(command, words); !r) {
      s.llmConfigError = wrap("TAVRINE_LLM_COMMAND_JSON must be a JSON array of strings", r.error());
    } else if (words.empty() || unicode::trimSpace(words.front()).empty()) {
      s.llmConfigError = Error("TAVRINE_LLM_COMMAND_JSON must name an executable");
    } else {
      bool nul = false;
      // Program arguments reach a child as C strings, which a NUL would cut short.
      for (const std::string& w : words) nul = nul || w.find('\0') != std::string::npos;
      if (nul) {
        s.llmConfigError = Error("TAVRINE_LLM_COMMAND_JSON values cannot contain NUL");
      } else {
        s.llmCommand = std::move(words);
      }
    }
  }

  std::string identity = s.environment.Trimmed("TAVRINE_LLM_IDENTITY_JSON");
  // Once the JSON form is set, the two separate variables are not read, even when the JSON is
  // invalid.
  if (!identity.empty()) {
    IdentityRecord record;
    if (auto r = jsonvalue::DecodeStrict(identity, record, {.allowUnknownFields = true}); !r) {
      s.llmConfigError = wrap("TAVRINE_LLM_IDENTITY_JSON must contain provider and model Strings", r.error());
    } else {
      s.llmProvider = std::string(unicode::trimSpace(record.provider));
      s.llmModel = std::string(unicode::trimSpace(record.model));
    }
  } else {
    s.llmProvider = s.environment.Trimmed("TAVRINE_LLM_PROVIDER");
    s.llmModel = s.environment.Trimmed("TAVRINE_LLM_MODEL");
  }

  // True when exactly one is empty. Both empty passes here and leaves the imported configuration
  // to be tried.
  if (s.llmProvider.empty() != s.llmModel.empty()) {
    s.llmConfigError = Error("LLM identity requires both provider and model");
  } else if (s.llmProvider.size() > kProviderLimit || s.llmModel.size() > kModelLimit) {
    s.llmConfigError = Error("LLM identity provider or model is too long");
  }

  // A command or an identity alone in the environment is enough to keep the imported configuration
  // out.
  if (!s.llmConfigError && s.llmCommand.empty() && s.llmProvider.empty()) configureImportedPi(s, loadPiConfig);
}

void configureImportedPi(HostSettings& s, const PiConfigLoader& loadPiConfig) {
  // The adapter runs in the file root, so the configuration's path is
  // handed to it absolute.
  auto config = absolutePath(s.fileRoot + "/.tavrine/ai.json");
  if (!config) {
    s.llmConfigError = wrap("inspect imported Pi configuration", config.error());
    return;
  }
  struct stat st;
  if (::stat(config->c_str(), &st) != 0) {
    // A missing file only means that the project has no imported configuration, so the settings
    // stay empty without an error; other failures, such as a denied search, are kept.
    if (errno != ENOENT) s.llmConfigError = wrap("inspect imported Pi configuration", platformError("stat", *config, errno));
    return;
  }
  // Tested after the file is found, so a host without a loader reports this only for projects that
  // have such a configuration.
  if (!loadPiConfig) {
    s.llmConfigError = Error("imported Pi configuration is not available in this build");
    return;
  }
  auto loaded = loadPiConfig(*config);
  if (!loaded) {
    s.llmConfigError = loaded.error();
    return;
  }
  std::string name = s.environment.Trimmed("TAVRINE_LLM_CAPABILITY");
  if (name.empty()) name = loaded->defaultName;
  auto capability = loaded->models.find(name);
  // An empty name is refused even if the map has an entry under an empty key.
  if (name.empty() || capability == loaded->models.end()) {
    s.llmConfigError = Error("imported Pi model capability " + quote(name) + " does not exist");
    return;
  }
  auto adapter = locatePiAdapter(s.environment, s.executablePath);
  if (!adapter) {
    s.llmConfigError = adapter.error();
    return;
  }
  // Filled in only after every required lookup has succeeded, so the earlier returns leave the
  // command and identity empty. The bridge is optional: without one the flag is left out.
  s.llmCommand = {*adapter, "-config", *config, "-capability", name};
  if (auto bridge = locatePiBridge(s.environment, *adapter)) {
    s.llmCommand.push_back("-bridge");
    s.llmCommand.push_back(*bridge);
  }
  s.llmProvider = capability->second.provider;
  s.llmModel = capability->second.model;
}

// Neither the project's root nor the current directory is searched: a
// project could plant an adapter of its own there.
Result<std::string> locatePiAdapter(const Environment& environment, const std::string& executablePath) {
  std::string configured = environment.Trimmed("TAVRINE_PI_ADAPTER");
  if (!configured.empty()) {
    auto path = absolutePath(configured);
    if (!path) return path;
    if (isFile(*path)) return *path;
    // An explicit setting that names no file fails here and does not fall back to the search, so
    // another adapter is not used unnoticed.
    return fail("configured Pi adapter is unavailable: " + *path);
  }
  std::string executable = runningExecutable(executablePath);
  if (!executable.empty()) {
    // For an executable /opt/t/bin/run this tries /opt/t/bin/tavrine-llm-pi.
    std::string beside = std::string(dirName(executable)) + "/" + std::string(kPiAdapterName);
    if (isFile(beside)) return beside;
  }
  if (auto found = LookPath(kPiAdapterName, environment.Lookup("PATH").value_or(""))) return *found;
  return fail("an imported Pi capability requires " + std::string(kPiAdapterName) +
              "; run cmake --build build --target " + std::string(kPiAdapterName) + " or set TAVRINE_PI_ADAPTER");
}

std::optional<std::string> locatePiBridge(const Environment& environment, const std::string& adapter) {
  std::string configured = environment.Trimmed("TAVRINE_PI_BRIDGE");
  if (!configured.empty()) {
    // Made absolute because the adapter runs in the file root, where a relative path would mean
    // another place. If that fails, the candidates below are tried.
    if (auto path = absolutePath(configured)) return *path;
  }
  std::string directory(dirName(adapter));
  // For an adapter in /opt/t/bin these are /opt/t/bin/tools/pibridge/tavrine-pi-bridge.mjs and,
  // once cleaned, /opt/t/share/tavrine/pi/tavrine-pi-bridge.mjs.
  const std::string candidates[] = {
      directory + "/" + std::string(kPiBridgeSourcePath),
      directory + "/../share/tavrine/pi/" + std::string(baseName(kPiBridgeSourcePath)),
  };
  for (const std::string& candidate : candidates) {
    std::string clean = CleanSlashPath(candidate);
    if (isFile(clean)) return clean;
  }
  return std::nullopt;
}

}  // namespace tavrine::host
