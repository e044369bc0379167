/*
 * Verifies a package archive and returns its manifest together with its sources. VerifyArchive
 * reads the file under the size bound and passes the bytes to VerifyArchiveBytes, which parses the
 * zip container, decodes the first entry as the manifest and compares the remaining entries with
 * the manifest's file list. The package digest comes last, since it needs all sources. A failed
 * check returns an error, so callers do not see a partly filled result.
 */
#include <sys/stat.h>

#include "packages/archive.h"
#include "packages/digest.h"
#include "packages/strict_json.h"
#include "packages/zip_format.h"
#include "support/files.h"
#include "support/utf8.h"

namespace tavrine::packages {

namespace {

// One more than the source limit, for the manifest entry.
constexpr size_t kMaxArchiveEntries = kMaxArchiveSources + 1;
constexpr int64_t kEntryTime = 315532800;  // 1980-01-01T00:00:00Z
constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kTypeBits = 0170000;
constexpr uint32_t kDirectoryType = 0040000;

std::string sizeMessage() {
  return "package archive size is outside 1 through " + std::to_string(kMaxArchiveBytes) + " bytes";
}

// The upper half of externalAttributes holds the Unix mode: 0x81A40000 >> 16 is 0100644 in octal,
// whose low nine bits are the required 0644. The declared size is checked here, before the data is
// looked at.
bool canonicalEntry(const ZipEntry& e) {
  if (e.method != 0 || e.name.ends_with('/')) return false;
  const unsigned system = e.madeBy >> 8;
  if (system != 3 && system != 19) return false;  // Unix, OS X
  const uint32_t mode = e.externalAttributes >> 16;
  if ((mode & kTypeBits) == kDirectoryType || (mode & kPermissionBits) != 0644) return false;
  return entryModified(e) == kEntryTime && e.uncompressedSize <= kMaxArchiveBytes;
}

// The returned view points into bytes, so it must not outlive them.
Result<std::string_view> readArchiveEntry(std::string_view bytes, const ZipEntry& e) {
  if (!canonicalEntry(e)) return fail("package archive entry " + e.name + " is not canonical");
  auto data = entryData(bytes, e);
  if (!data) return data;
  if (data->size() > kMaxArchiveBytes) return fail("package archive entry " + e.name + " is too large");
  return data;
}

}  // namespace

Result<VerifiedArchive> VerifyArchiveBytes(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxArchiveBytes) return fail(sizeMessage());
  auto entries = readZip(bytes);
  if (!entries) return std::unexpected(wrap("decode package archive", entries.error()));
  // An archive needs the manifest and at least one source. The size test comes first because it
  // guards the access to element 0.
  if (entries->size() < 2 || entries->size() > kMaxArchiveEntries || (*entries)[0].name != kArchiveManifestEntry)
    return fail("package archive has an invalid canonical entry list");

  auto manifestText = readArchiveEntry(bytes, (*entries)[0]);
  if (!manifestText) return std::unexpected(std::move(manifestText.error()));
  VerifiedArchive out;
  auto trailing = decodeFirstValue(*manifestText, out.archive);
  if (!trailing) return std::unexpected(wrap("decode package archive manifest", trailing.error()));
  if (*trailing) return fail("package archive manifest must contain exactly one JSON object");
  const Archive& a = out.archive;
  // The digest step below dereferences a.Dependencies without a test of its own, so its presence
  // must be settled by this point.
  if (auto r = validateArchiveManifest(a); !r) return std::unexpected(std::move(r.error()));
  // This equality keeps the index i + 1 in the loop within the entry list.
  if (entries->size() != a.Files.size() + 1) return fail("package archive source count does not match its manifest");

  for (size_t i = 0; i < a.Files.size(); ++i) {
    const ArchiveFile& file = a.Files[i];
    const ZipEntry& e = (*entries)[i + 1];
    // Position matters as well as name: if Files[0].Path is "main.tvn", entry 1 must be
    // "src/main.tvn".
    if (e.name != "src/" + file.Path) return fail("package archive entries are not in canonical manifest order");
    auto data = readArchiveEntry(bytes, e);
    if (!data) return std::unexpected(std::move(data.error()));
    if (static_cast<int64_t>(data->size()) != file.Bytes || digestBytes(*data) != file.SHA256 ||
        !utf8::isValid(*data))
      return fail("package source " + file.Path + " does not match its manifest");
    // Copied, so the result does not depend on the caller's bytes.
    out.sources.emplace(file.Path, std::string(*data));
  }
  // Ties name, version and dependencies to the contents, which the hashes of single files do not
  // cover.
  if (packageDigest(a.Name, a.Version, *a.Dependencies, out.sources) != a.Digest)
    return fail("package archive content digest does not match its manifest");
  return out;
}

Result<VerifiedArchive> VerifyArchive(const std::string& path) {
  // The size is judged on the open file; a device or FIFO has none and is
  // refused before anything is read.
  auto bytes = files::readRegularFile(path, kMaxArchiveBytes);
  // A path that is not a regular file, or is too large, gets the size message in place of the read
  // error. If stat fails too, the read error stands.
  if (!bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxArchiveBytes)))
      return fail(sizeMessage());
    return std::unexpected(std::move(bytes.error()));
  }
  if (bytes->empty()) return fail(sizeMessage());
  return VerifyArchiveBytes(*bytes);
}

}  // namespace tavrine::packages
