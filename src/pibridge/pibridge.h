// Models configured in the Pi coding agent, imported into a project's
// model configuration ".tavrine/ai.json". Pi's "models.json" and
// "auth.json" are only read, and no credential is ever copied: a
// capability names where Pi keeps it and the SHA-256 of its canonical
// JSON, so the adapter can refuse a credential changed since the import.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jsonvalue/record.h"
#include "support/error.h"
#include "support/json_writer.h"

namespace tavrine::pibridge {

inline constexpr const char* kTransport = "pi-ai@1.2.0";

struct Candidate {
  std::string Provider;
  std::string Model;
  std::string Name;
  std::string API;
  std::string Endpoint;
  bool Reasoning = false;
  int64_t ContextWindow = 0;
  int64_t MaxTokens = 0;
  bool HasCredential = false;
};

struct CredentialReference {
  std::string Source;  // "pi-auth" or "pi-models"
  std::string Path;
  std::string Provider;
  std::string SHA256;
};

struct ModelCapability {
  std::string Transport;
  std::string Provider;
  std::string Model;
  std::string API;
  std::string Endpoint;
  bool Reasoning = false;
  int64_t ContextWindow = 0;
  int64_t MaxTokens = 0;
  std::optional<CredentialReference> Credential;
};

struct Config {
  int64_t Version = 1;
  std::string Default;
  std::map<std::string, ModelCapability> Models;
};

void describeJson(jsonvalue::Fields& f, CredentialReference& r);
void describeJson(jsonvalue::Fields& f, ModelCapability& c);
void describeJson(jsonvalue::Fields& f, Config& c);
void writeCandidateJSON(json::Writer& w, const Candidate& c);

// The importable models, by provider then model in byte order.
Result<std::vector<Candidate>> List(const std::string& modelsPath, const std::string& authPath);

struct Imported {
  Config config;
  std::string path;  // of "ai.json"
};
Result<Imported> Import(const std::string& modelsPath, const std::string& authPath, const std::string& selection,
                        const std::string& name, const std::string& root, bool replace);

// The configuration with every capability checked.
Result<Config> Load(const std::string& path);

// Internal, exposed for the tests.
Result<std::string> validateEndpoint(std::string_view text);
bool validCapabilityName(std::string_view name);

}  // namespace tavrine::pibridge
