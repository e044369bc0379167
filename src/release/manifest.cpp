/*
 * Derives a release manifest from the artifact bytes and the decoded module, and maps it to and
 * from JSON. Create writes what manifestFor returns, and Verify calls it again and compares the
 * results, so equal input must give an equal manifest.
 */
#include <algorithm>

#include "release/release.h"
#include "support/sha256.h"

namespace tavrine::release {

// These keys must equal the ones writeManifestJSON writes, or a written manifest would not read
// back as the same value.
void describeJson(jsonvalue::Fields& f, Manifest& m) {
  f.add("protocol", m.Protocol)
      .add("application", m.Application)
      .add("surface", m.Surface)
      .add("capabilities", m.Capabilities)
      .add("bytecode", m.Bytecode)
      .add("artifact", m.Artifact)
      .add("artifactSha256", m.ArtifactSHA256)
      .add("artifactBytes", m.ArtifactBytes)
      .add("sourceMode", m.SourceMode);
}

void writeManifestJSON(json::Writer& w, const Manifest& m) {
  w.beginObject();
  w.key("protocol");
  w.string(m.Protocol);
  w.key("application");
  w.string(m.Application);
  w.key("surface");
  w.string(m.Surface);
  w.key("capabilities");
  if (m.Capabilities) {
    w.beginArray();
    for (const std::string& c : *m.Capabilities) w.string(c);
    w.endArray();
  } else {
    w.null();
  }
  w.key("bytecode");
  w.string(m.Bytecode);
  w.key("artifact");
  w.string(m.Artifact);
  w.key("artifactSha256");
  w.string(m.ArtifactSHA256);
  w.key("artifactBytes");
  w.integer(m.ArtifactBytes);
  w.key("sourceMode");
  w.string(m.SourceMode);
  w.endObject();
}

std::string digest(std::string_view bytes) { return sha256::hex(bytes); }

Manifest manifestFor(std::string_view artifact, const bytecode::Module& module) {
  Manifest m;
  m.Protocol = kProtocol;
  if (module.Application) {
    m.Application = module.Application->Name;
    m.Surface = module.Application->Surface;
    m.Capabilities = module.Application->Capabilities;
  } else {
    // Engages the optional with an empty list, which the sort below dereferences.
    m.Capabilities.emplace();
  }
  // Sorting makes the manifest independent of the order in the module: "http", "files" becomes
  // "files", "http".
  std::sort(m.Capabilities->begin(), m.Capabilities->end());
  // Major 1 and minor 64 give "1.64".
  m.Bytecode = std::to_string(module.VersionMajor) + "." + std::to_string(module.VersionMinor);
  m.Artifact = kArtifact;
  m.ArtifactSHA256 = digest(artifact);
  m.ArtifactBytes = static_cast<int64_t>(artifact.size());
  m.SourceMode = module.Sources.empty() ? "stripped" : "embedded";
  return m;
}

}  // namespace tavrine::release
