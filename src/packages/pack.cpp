/*
 * Builds a package archive from a project directory and puts it at the output path. The manifest
 * and sources are read and checked before anything is created on disk, so a package refused by
 * those checks leaves nothing behind. The zip is then written to a temporary file and renamed into
 * place, and the caller gets the same Archive value that was serialised into the zip.
 */
#include <unistd.h>

#include <cerrno>

#include "packages/archive.h"
#include "packages/source_files.h"
#include "packages/zip_format.h"
#include "support/files.h"
#include "support/utf8.h"

namespace tavrine::packages {

namespace {

std::string archiveManifestText(const Archive& a) {
  json::Writer w;
  writeArchiveJSON(w, a);
  return *w.finish() + "\n";
}

Error alreadyExists(const std::string& output) { return Error("package archive already exists: " + output); }

}  // namespace

Result<Archive> Pack(const std::string& directory, const std::string& output) {
  auto dir = files::absolutePath(directory);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto manifest = readManifest(*dir);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  auto sources = readSourceFiles(*dir, manifest->Dependencies);
  if (!sources) return std::unexpected(std::move(sources.error()));
  if (!sources->contains(manifest->Entry)) return fail("package entry " + manifest->Entry + " does not exist");
  if (sources->empty() || sources->size() > kMaxArchiveSources)
    return fail("package archive must contain 1 through " + std::to_string(kMaxArchiveSources) + " source files");
  for (const auto& [path, text] : *sources)
    if (!utf8::isValid(text)) return fail("package source " + path + " is not valid UTF-8");

  const Archive archive = archiveManifest(manifest->Name, manifest->Version, manifest->Entry,
                                          dependencyVersions(manifest->Dependencies), *sources);
  const std::string manifestText = archiveManifestText(archive);

  // This early check avoids creating directories and a temporary file for an output that is
  // already there; the rename below still has the final say.
  auto present = files::exists(output);
  if (!present) return std::unexpected(std::move(present.error()));
  if (*present) return std::unexpected(alreadyExists(output));

  const std::string outputDir = files::dirName(output);
  if (auto r = files::makeDirectories(outputDir, 0755); !r) return std::unexpected(std::move(r.error()));
  // The temporary file sits in the output's own directory because a rename cannot cross file
  // systems.
  auto temp = files::makeTempFile(outputDir, ".tavrine-package-");
  if (!temp) return std::unexpected(std::move(temp.error()));

  std::vector<std::string> names;
  names.reserve(sources->size());
  std::vector<ZipInput> entries;
  entries.reserve(sources->size() + 1);
  entries.push_back({kArchiveManifestEntry, manifestText});
  for (const auto& [path, text] : *sources) names.push_back("src/" + path);
  size_t i = 0;
  for (const auto& [path, text] : *sources) entries.push_back({names[i++], text});

  // For failures between creating the temporary file and handing it to finishTempFile: closes the
  // descriptor, removes the file and passes the error on.
  auto discard = [&](Error e) -> Result<Archive> {
    if (temp->fd >= 0) ::close(temp->fd);
    ::unlink(temp->path.c_str());
    return std::unexpected(std::move(e));
  };
  // The size is worked out from the entries, so an oversized archive is refused before writeZip
  // builds its bytes.
  if (zipSize(entries) > kMaxArchiveBytes)
    return discard(Error("package archive exceeds " + std::to_string(kMaxArchiveBytes) + " bytes"));
  auto bytes = writeZip(entries);
  if (!bytes) return discard(std::move(bytes.error()));
  if (auto r = files::finishTempFile(*temp, *bytes); !r) return std::unexpected(std::move(r.error()));
  // Only a rename that replaces nothing: an output made by someone else
  // since the check above is refused, never overwritten.
  if (const int e = files::renameNoReplace(temp->path, output); e != 0) {
    ::unlink(temp->path.c_str());
    // Losing the race gives the same message as the early check.
    if (e == EEXIST) return std::unexpected(alreadyExists(output));
    return std::unexpected(files::osError("rename", temp->path, e));
  }
  return archive;
}

}  // namespace tavrine::packages
