/*
 * Turns the bytes of a compiled application into a release directory. Create decodes the bytes,
 * derives the manifest from them, writes both files into a temporary directory beside the
 * destination and renames that into place as its last step. Until the rename succeeds, Create puts
 * nothing at the destination path itself.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>

#include "bytecode/codec.h"
#include "release/release.h"
#include "support/files.h"

namespace tavrine::release {

namespace {

// True for an empty string as well. The cast is needed because isspace is undefined for negative
// char values, which bytes above 0x7F can be.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

Error alreadyExists(const std::string& destination) {
  return Error("release destination already exists: " + destination);
}

}  // namespace

Result<Manifest> Create(const std::string& destination, std::string_view artifact) {
  if (blank(destination)) return fail("release destination must be nonempty");
  auto module = bytecode::Decode(artifact);
  if (!module) return std::unexpected(wrap("release artifact is invalid", module.error()));
  if (!module->Application) return fail("release artifact must contain an application");
  // This early check spares the work below; the rename at the end is what decides.
  auto present = files::exists(destination);
  if (!present) return std::unexpected(std::move(present.error()));
  if (*present) return std::unexpected(alreadyExists(destination));

  const Manifest manifest = manifestFor(artifact, *module);
  json::Writer w;
  writeManifestJSON(w, manifest);
  auto text = w.finish();
  if (!text) return std::unexpected(std::move(text.error()));

  const std::string parent = files::dirName(destination);
  if (auto r = files::makeDirectories(parent, 0755); !r) return std::unexpected(std::move(r.error()));
  // The temporary directory shares the destination's parent because a rename cannot move a
  // directory to another filesystem.
  auto temp = files::makeTempDirectory(parent, ".tavrine-release-");
  if (!temp) return std::unexpected(std::move(temp.error()));
  // Removes the temporary directory and passes the error on. Parent directories made above are
  // left in place.
  auto discard = [&](Error e) -> Result<Manifest> {
    files::removeAll(*temp);
    return std::unexpected(std::move(e));
  };
  if (auto r = files::writeNewFile(*temp + "/" + kArtifact, artifact, 0644); !r) return discard(r.error());
  if (auto r = files::writeNewFile(*temp + "/" + kManifestFile, *text + "\n", 0644); !r) return discard(r.error());
  // Never onto a path that appeared since the check above: the rename
  // replaces nothing, not even an empty directory.
  if (const int e = files::renameNoReplace(*temp, destination); e != 0) {
    if (e == EEXIST || e == ENOTEMPTY) return discard(alreadyExists(destination));
    return discard(wrap("commit release", files::osError("rename", *temp, e)));
  }
  return manifest;
}

}  // namespace tavrine::release
