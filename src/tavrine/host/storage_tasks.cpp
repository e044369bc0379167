// Storage: one file per key, "<root>/.tavrine-storage/<sha256 of the
// namespace>/<base64url of the key>.json", holding the value's text.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "support/base64.h"
#include "support/quote.h"
#include "support/sha256.h"
#include "support/unicode.h"
#include "tavrine/host/file_tasks.h"
#include "tavrine/host/granted_directory.h"

namespace tavrine::host {

namespace {

// StorageGet and StorageSet share this text. The size is spelled out in it, so it has to change
// together with kStoredValueLimit.
constexpr std::string_view kValueTooLarge = "stored value exceeds 2 MiB";
// storageFileName appends this and StorageKeys strips it; if the two differed, stored keys would
// drop out of the listing.
constexpr std::string_view kJsonSuffix = ".json";

Result<std::string> storageDirectory(const GrantedDirectory& granted, std::string_view ns) {
  if (unicode::trimSpace(ns).empty()) return fail("storage namespace is empty");
  // The check above trims but the hash does not, so "app" and " app" are two namespaces with two
  // directories. The hash is 64 hex digits whatever the namespace holds, so slashes or dots in it
  // cannot shape the path.
  return granted.absolute() + "/.tavrine-storage/" + sha256::hex(ns);
}

// directory and name are kept apart because StorageSet makes the one and then writes the other
// inside it; StorageGet and StorageDelete join them with path().
struct KeyFile {
  GrantedDirectory granted;
  std::string directory;
  std::string name;
  std::string shown;
  std::string path() const { return directory + "/" + name; }
};

Result<KeyFile> storagePath(std::string_view fileRoot, std::string_view ns, std::string_view key) {
  auto granted = GrantedDirectory::Open(fileRoot);
  if (!granted) return std::unexpected(granted.error());
  auto directory = storageDirectory(*granted, ns);
  if (!directory) return std::unexpected(directory.error());
  auto name = storageFileName(key);
  if (!name) return std::unexpected(name.error());
  // The directory's text was built from granted above, so granted is moved only here, after its
  // last use.
  return KeyFile{std::move(*granted), std::move(*directory), std::move(*name), "storage key " + quote(key)};
}

}  // namespace

Result<std::string> storageFileName(std::string_view key) {
  if (key.empty()) return fail("storage key is empty");
  // The limit counts bytes, not characters. A key of 128 bytes encodes to 171 characters, 176 with
  // the suffix. A key such as "a/b" becomes "YS9i.json", a single file name without a slash.
  if (key.size() > kStorageKeyLimit) return fail("storage key exceeds 128 bytes");
  return base64::encodeUrlUnpadded(key) + std::string(kJsonSuffix);
}

Result<std::vector<std::string>> StorageKeys(std::string_view fileRoot, std::string_view ns) {
  auto granted = GrantedDirectory::Open(fileRoot);
  if (!granted) return std::unexpected(granted.error());
  auto directory = storageDirectory(*granted, ns);
  if (!directory) return std::unexpected(directory.error());
  std::string shown = "storage namespace " + quote(ns);
  // A namespace that never stored anything has no directory yet.
  struct stat st;
  // errno means something only once stat has failed. Failures other than ENOENT go on to
  // ResolveInside instead of passing for an empty namespace.
  if (::stat(directory->c_str(), &st) != 0 && errno == ENOENT) return std::vector<std::string>{};
  auto resolved = granted->ResolveInside(*directory, shown);
  if (!resolved) return std::unexpected(resolved.error());
  auto names = RegularFileNames(*resolved, shown);
  if (!names) return std::unexpected(names.error());
  std::vector<std::string> keys;
  for (const std::string& name : *names) {
    std::string_view n = name;
    if (!n.ends_with(kJsonSuffix)) continue;
    auto key = base64::decodeUrlUnpadded(n.substr(0, n.size() - kJsonSuffix.size()));
    // Names that do not decode are passed over. A file called just ".json" decodes to the empty
    // key, which storageFileName refuses, so it is not listed either.
    if (key && !key->empty()) keys.push_back(std::move(*key));
  }
  // Sorted after decoding, because encoded names order differently: in ASCII the digits come
  // before the letters, but in base64 they stand for higher values.
  std::sort(keys.begin(), keys.end());
  return keys;
}

Result<std::string> StorageGet(std::string_view fileRoot, std::string_view ns, std::string_view key) {
  auto file = storagePath(fileRoot, ns, key);
  if (!file) return std::unexpected(file.error());
  auto resolved = file->granted.ResolveInside(file->path(), file->shown);
  if (!resolved) return std::unexpected(resolved.error());
  return ReadRegularFile(file->granted, *resolved, kStoredValueLimit, kValueTooLarge, file->shown);
}

Result<void> StorageSet(std::string_view fileRoot, std::string_view ns, std::string_view key,
                        std::string_view value) {
  // Tested before any path work, so a refused value leaves no new directory behind. A value of
  // exactly the limit is stored.
  if (value.size() > kStoredValueLimit) return fail(std::string(kValueTooLarge));
  auto file = storagePath(fileRoot, ns, key);
  if (!file) return std::unexpected(file.error());
  auto dir = file->granted.MakeDirectory(file->directory, file->shown);
  if (!dir) return std::unexpected(dir.error());
  return ReplaceFile(dir->get(), file->name, value, ".tavrine-storage-", file->shown);
}

Result<void> StorageDelete(std::string_view fileRoot, std::string_view ns, std::string_view key) {
  auto file = storagePath(fileRoot, ns, key);
  if (!file) return std::unexpected(file.error());
  auto resolved = file->granted.ResolveInside(file->path(), file->shown);
  if (!resolved) return std::unexpected(resolved.error());
  return RemoveResolved(file->granted, *resolved, file->shown);
}

}  // namespace tavrine::host
