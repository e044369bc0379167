// Reading Pi's files and the model configuration: at most 2 MiB, exactly
// one JSON value, unknown keys ignored, keys matched whatever their case.
// Faults never quote the files' bytes: credentials live in them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "jsonvalue/record.h"
#include "support/error.h"

namespace tavrine::pibridge {

inline constexpr size_t kMaxFileBytes = 2097152;

// Any JSON value, kept as its canonical text (see canonical_json.h);
// absent or null means no credential.
struct RawCredential {
  bool present = false;
  std::string canonical;
};

struct PiModel {
  std::string id;
  std::string name;
  std::string api;
  bool reasoning = false;
  int64_t contextWindow = 0;
  int64_t maxTokens = 0;
};

struct PiProvider {
  std::string baseUrl;
  std::string api;
  std::vector<PiModel> models;
  RawCredential apiKey;
};

struct PiModels {
  std::optional<std::map<std::string, PiProvider>> providers;
};

using PiAuth = std::map<std::string, RawCredential>;

void describeJson(jsonvalue::Fields& f, PiModel& m);
void describeJson(jsonvalue::Fields& f, PiProvider& p);
void describeJson(jsonvalue::Fields& f, PiModels& m);

// Decodes the file into `target`; false when the file does not exist.
template <class T>
Result<bool> decodeFile(const std::string& path, T& target);

Result<PiModels> readModels(const std::string& path);
// Provider to whether "auth.json" holds a credential for it; a blank path
// or a missing file gives an empty table.
Result<std::map<std::string, bool>> readCredentialMetadata(const std::string& path);

}  // namespace tavrine::pibridge

namespace tavrine::jsonvalue {

template <>
struct JsonCodec<pibridge::RawCredential> {
  static Result<void> decode(JsonNode n, pibridge::RawCredential& out, DecodeContext& ctx);
  static void null(pibridge::RawCredential& out) { out = {}; }
};

}  // namespace tavrine::jsonvalue
