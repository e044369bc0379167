/*
 * Maps the lock file to and from JSON and replaces files on disk in a single step. The writers
 * emit a fixed key order and leave out empty dependency maps, so equal locks give equal text.
 * writeJSONAtomic takes finished text and does not check that it is JSON.
 */
#include "packages/lock.h"

#include <unistd.h>

#include <cstdio>

#include "support/files.h"

namespace tavrine::packages {

void describeJson(jsonvalue::Fields& f, LockedRoot& r) {
  f.add("name", r.Name).add("version", r.Version).add("entry", r.Entry).add("dependencies", r.Dependencies);
}

void describeJson(jsonvalue::Fields& f, LockedPackage& p) {
  f.add("name", p.Name)
      .add("version", p.Version)
      .add("digest", p.Digest)
      .add("dependencies", p.Dependencies)
      .add("files", p.Files);
}

// The keys in these three functions must match the ones writeLockJSON emits.
void describeJson(jsonvalue::Fields& f, Lock& l) {
  f.add("version", l.Version).add("root", l.Root).add("packages", l.Packages);
}

void writeVersionMap(json::Writer& w, const VersionMap& versions) {
  w.beginObject();
  for (const auto& [name, version] : versions) {
    w.key(name);
    w.string(version);
  }
  w.endObject();
}

void writeLockJSON(json::Writer& w, const Lock& lock) {
  w.beginObject();
  w.key("version");
  w.integer(lock.Version);
  w.key("root");
  w.beginObject();
  w.key("name");
  w.string(lock.Root.Name);
  w.key("version");
  w.string(lock.Root.Version);
  w.key("entry");
  w.string(lock.Root.Entry);
  if (!lock.Root.Dependencies.empty()) {
    w.key("dependencies");
    writeVersionMap(w, lock.Root.Dependencies);
  }
  w.endObject();
  w.key("packages");
  // Absent packages are written as null, while a present but empty list is written as an empty
  // array.
  if (!lock.Packages) {
    w.null();
  } else {
    w.beginArray();
    for (const LockedPackage& p : *lock.Packages) {
      w.beginObject();
      w.key("name");
      w.string(p.Name);
      w.key("version");
      w.string(p.Version);
      w.key("digest");
      w.string(p.Digest);
      if (!p.Dependencies.empty()) {
        w.key("dependencies");
        writeVersionMap(w, p.Dependencies);
      }
      w.key("files");
      w.beginArray();
      for (const std::string& file : p.Files) w.string(file);
      w.endArray();
      w.endObject();
    }
    w.endArray();
  }
  w.endObject();
}

Result<void> writeJSONAtomic(const std::string& path, std::string_view text) {
  // The temporary file is made in the target's own directory, because rename cannot cross file
  // systems. Readers of the path then see either the old file or the complete new one.
  auto temp = files::makeTempFile(files::dirName(path), ".tavrine-lock-");
  if (!temp) return std::unexpected(std::move(temp.error()));
  if (auto r = files::finishTempFile(*temp, text); !r) return r;
  if (std::rename(temp->path.c_str(), path.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int e = errno;
    ::unlink(temp->path.c_str());
    return std::unexpected(files::osError("rename", temp->path, e));
  }
  return {};
}

}  // namespace tavrine::packages
