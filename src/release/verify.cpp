/*
 * Checks a release directory and returns its manifest, decoded module and artifact bytes together.
 * Verify tests the manifest's own fields first, then the artifact's size and digest, then decodes
 * the bytes and compares the manifest with one rebuilt from the module. The first failure ends the
 * run, so bytes whose digest differs are not decoded.
 */
#include <sys/stat.h>

#include "bytecode/codec.h"
#include "release/release.h"
#include "support/files.h"
#include "support/quote.h"

namespace tavrine::release {

Result<Verified> Verify(const std::string& directory) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory is accepted.
  if (::stat(directory.c_str(), &st) != 0) return std::unexpected(files::osError("stat", directory, errno));
  if (!S_ISDIR(st.st_mode)) return fail("release path is not a directory: " + directory);

  // Both files are read as regular files with a bound, so a link to a
  // device or an endless file cannot make verification run on.
  auto manifestText = files::readRegularFile(directory + "/" + kManifestFile, kMaxManifestBytes);
  if (!manifestText) return std::unexpected(wrap("read release manifest", manifestText.error()));
  Verified out;
  Manifest& m = out.manifest;
  auto parsed = jsonvalue::ParseTree(*manifestText);
  if (!parsed) return std::unexpected(wrap("decode release manifest", parsed.error()));
  jsonvalue::DecodeContext ctx(jsonvalue::DecodeOptions{});
  if (auto r = jsonvalue::decodeNode(parsed->tree.root(), m, ctx); !r)
    return std::unexpected(wrap("decode release manifest", r.error()));
  if (parsed->trailing) return fail("release manifest must contain exactly one JSON object");
  // The size must be positive before it is used as a read limit: -1 cast to size_t would become an
  // enormous bound.
  if (m.Protocol != kProtocol || m.Artifact != kArtifact || m.Bytecode.empty() || m.Application.empty() ||
      m.Surface.empty() || m.ArtifactBytes <= 0)
    return fail("release manifest has invalid required metadata");
  if (m.SourceMode != "embedded" && m.SourceMode != "stripped")
    return fail("release manifest has invalid source mode " + quote(m.SourceMode));

  // The manifest's size is the limit, so a longer file fails inside the read, and a shorter one at
  // the size comparison below.
  auto artifact = files::readRegularFile(directory + "/" + kArtifact, static_cast<size_t>(m.ArtifactBytes));
  if (!artifact) {
    // A file longer than the manifest says is a mismatch, not a read fault.
    if (artifact.error().message.starts_with("file exceeds "))
      return fail("release artifact size or SHA-256 does not match the manifest");
    return std::unexpected(wrap("read release artifact", artifact.error()));
  }
  if (static_cast<int64_t>(artifact->size()) != m.ArtifactBytes || digest(*artifact) != m.ArtifactSHA256)
    return fail("release artifact size or SHA-256 does not match the manifest");
  auto module = bytecode::DecodeOwned(*artifact);
  if (!module) return std::unexpected(wrap("decode release artifact", module.error()));
  if (!module->Application) return fail("release artifact does not contain an application");
  // The digest covers only the artifact, so this comparison is what catches a wrong name, surface
  // or source mode. The order of capabilities counts too: manifestFor sorts them, so a manifest
  // listing "http" before "files" fails.
  if (!(manifestFor(*artifact, *module) == m)) return fail("release manifest does not match the decoded application");
  out.module = std::move(*module);
  out.artifact = std::move(*artifact);
  return out;
}

}  // namespace tavrine::release
