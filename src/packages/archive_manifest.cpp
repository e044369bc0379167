/*
 * Builds, writes and checks the manifest stored in a package archive. archiveManifest derives the
 * digests and sizes from the sources, and writeArchiveJSON puts the record out in a fixed key
 * order. validateArchiveManifest checks a record's form alone: it sees no source text, so
 * comparing sizes and digests with real contents is left to its caller.
 */
#include "packages/archive.h"

#include "packages/digest.h"
#include "packages/lock.h"
#include "packages/patterns.h"

namespace tavrine::packages {

void describeJson(jsonvalue::Fields& f, ArchiveFile& file) {
  f.add("path", file.Path).add("bytes", file.Bytes).add("sha256", file.SHA256);
}

// These keys must stay in step with those in writeArchiveJSON, or a written manifest would not
// read back.
void describeJson(jsonvalue::Fields& f, Archive& a) {
  f.add("protocol", a.Protocol)
      .add("name", a.Name)
      .add("version", a.Version)
      .add("entry", a.Entry)
      .add("dependencies", a.Dependencies)
      .add("digest", a.Digest)
      .add("files", a.Files);
}

void writeArchiveJSON(json::Writer& w, const Archive& a) {
  w.beginObject();
  w.key("protocol");
  w.string(a.Protocol);
  w.key("name");
  w.string(a.Name);
  w.key("version");
  w.string(a.Version);
  w.key("entry");
  w.string(a.Entry);
  w.key("dependencies");
  // Absent dependencies are written as an empty object, because validation refuses a manifest
  // without the field.
  writeVersionMap(w, a.Dependencies.value_or(VersionMap{}));
  w.key("digest");
  w.string(a.Digest);
  w.key("files");
  w.beginArray();
  for (const ArchiveFile& file : a.Files) {
    w.beginObject();
    w.key("path");
    w.string(file.Path);
    w.key("bytes");
    w.integer(file.Bytes);
    w.key("sha256");
    w.string(file.SHA256);
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

Archive archiveManifest(const std::string& name, const std::string& version, const std::string& entry,
                        const VersionMap& dependencies, const SourceSet& sources) {
  Archive a;
  a.Protocol = kArchiveProtocol;
  a.Name = name;
  a.Version = version;
  a.Entry = entry;
  a.Dependencies = dependencies;
  a.Digest = packageDigest(name, version, dependencies, sources);
  // Files follow the iteration order of the source set, and validation accepts them only in
  // strictly ascending path order.
  for (const auto& [path, text] : sources)
    a.Files.push_back(ArchiveFile{path, static_cast<int64_t>(text.size()), digestBytes(text)});
  return a;
}

Result<void> validateArchiveManifest(const Archive& a) {
  // Digests are checked for length only. Requiring the dependencies here also allows the loop
  // below to dereference them; an empty map is accepted.
  if (a.Protocol != kArchiveProtocol || !IsPackageName(a.Name) || !IsVersion(a.Version) ||
      a.Digest.size() != 64 || !a.Dependencies)
    return fail("package archive manifest has invalid identity");
  if (!isCleanSourcePath(a.Entry)) return fail("package archive has invalid entry path");
  for (const auto& [name, version] : *a.Dependencies)
    if (!IsPackageName(name) || !IsVersion(version)) return fail("package archive has invalid dependency " + name);
  if (a.Files.empty() || a.Files.size() > kMaxArchiveSources)
    return fail("package archive has an invalid source count");
  bool hasEntry = false;
  for (size_t i = 0; i < a.Files.size(); ++i) {
    const ArchiveFile& file = a.Files[i];
    // Each path must be greater than the one before, which rules out duplicates as well as
    // disorder: "src/a.tvn" then "src/b.tvn" passes, "src/a.tvn" twice does not.
    if (!isCleanSourcePath(file.Path) || (i > 0 && !(a.Files[i - 1].Path < file.Path)) || file.Bytes < 0 ||
        file.SHA256.size() != 64)
      return fail("package archive has an invalid canonical file list");
    hasEntry |= file.Path == a.Entry;
  }
  if (!hasEntry) return fail("package archive does not contain its entry file");
  return {};
}

}  // namespace tavrine::packages
