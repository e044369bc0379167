// Release directories: "application.tvnc", the compiled application byte
// for byte, and "tavrine-release.json", which fixes what it is, its size
// and its SHA-256. Whatever runs a release runs only bytes that match the
// manifest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "jsonvalue/record.h"
#include "support/error.h"
#include "support/json_writer.h"

namespace tavrine::release {

inline constexpr const char* kProtocol = "tavrine.release/1";
inline constexpr const char* kArtifact = "application.tvnc";
inline constexpr const char* kManifestFile = "tavrine-release.json";
// A release manifest is a few hundred bytes; more is not one.
inline constexpr size_t kMaxManifestBytes = 1048576;

struct Manifest {
  std::string Protocol;
  std::string Application;
  std::string Surface;
  // Always written (as [] when empty); a manifest read without it, or with
  // null there, never matches a module.
  std::optional<std::vector<std::string>> Capabilities;
  std::string Bytecode;
  std::string Artifact;
  std::string ArtifactSHA256;
  int64_t ArtifactBytes = 0;
  std::string SourceMode;

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

void describeJson(jsonvalue::Fields& f, Manifest& m);
void writeManifestJSON(json::Writer& w, const Manifest& m);

struct Verified {
  Manifest manifest;
  bytecode::Module module;
  std::string artifact;
};

std::string digest(std::string_view bytes);
Manifest manifestFor(std::string_view artifact, const bytecode::Module& module);

// Writes the release directory of the bytecode file's bytes; the
// destination must not exist and is either complete or absent afterwards.
Result<Manifest> Create(const std::string& destination, std::string_view artifact);
Result<Verified> Verify(const std::string& directory);

}  // namespace tavrine::release
