// Package archives (".tvnp"): a deterministic ZIP of the manifest entry
// "tavrine-package.json" and every source under "src/", whose digest is
// the package content digest. Verification reads only: nothing is
// extracted and no source runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jsonvalue/record.h"
#include "packages/manifest.h"
#include "packages/source_path.h"
#include "support/error.h"
#include "support/json_writer.h"

namespace tavrine::packages {

inline constexpr const char* kArchiveProtocol = "tavrine.package/1";
inline constexpr const char* kArchiveManifestEntry = "tavrine-package.json";
inline constexpr size_t kMaxArchiveSources = 256;

struct ArchiveFile {
  std::string Path;
  int64_t Bytes = 0;
  std::string SHA256;
};

struct Archive {
  std::string Protocol;
  std::string Name;
  std::string Version;
  std::string Entry;
  std::optional<VersionMap> Dependencies;  // always written; required when read
  std::string Digest;
  std::vector<ArchiveFile> Files;
};

void describeJson(jsonvalue::Fields& f, ArchiveFile& file);
void describeJson(jsonvalue::Fields& f, Archive& archive);
void writeArchiveJSON(json::Writer& w, const Archive& archive);

struct VerifiedArchive {
  Archive archive;
  SourceSet sources;
};

Archive archiveManifest(const std::string& name, const std::string& version, const std::string& entry,
                        const VersionMap& dependencies, const SourceSet& sources);
Result<void> validateArchiveManifest(const Archive& archive);

// Writes the archive of the package in `directory` to `output`, which must
// not exist; never leaves a partial file.
Result<Archive> Pack(const std::string& directory, const std::string& output);
Result<VerifiedArchive> VerifyArchive(const std::string& path);
Result<VerifiedArchive> VerifyArchiveBytes(std::string_view bytes);

}  // namespace tavrine::packages
