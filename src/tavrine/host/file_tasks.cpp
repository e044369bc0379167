/*
 * Lists, reads, writes and deletes files under a granted directory by names that a program
 * supplies. For the last three, a name is first checked as text and joined to the directory's
 * absolute path, and then GrantedDirectory checks where it really leads once links are followed.
 * Both steps are needed, because a name without ".." can still leave through a link. Nothing is
 * kept between calls: each one opens the granted directory afresh.
 */
#include "tavrine/host/file_tasks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/slash_path.h"
#include "support/unicode.h"
#include "tavrine/host/granted_directory.h"

namespace tavrine::host {

namespace {

constexpr std::string_view kRelativeName = "file path must be a relative name";
constexpr std::string_view kFileTooLarge = "file exceeds 16 MiB";

// The name as the program meant it: trimmed, "\" read as "/".
std::string slashName(std::string_view name) {
  std::string out(unicode::trimSpace(name));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A NUL would silently cut the name short at the system interface.
Result<void> refuseNul(std::string_view operation, std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::unexpected(platformError(operation, name, EINVAL));
  return {};
}

// joined lies below granted.absolute() with its links still unresolved, so it needs ResolveInside
// or MakeDirectory before use. shown is the cleaned relative name and serves error messages.
struct Target {
  GrantedDirectory granted;
  std::string joined;
  std::string shown;
};

// Shared first step of read, write and delete; operation only labels the error for a NUL in the
// name.
Result<Target> target(std::string_view fileRoot, std::string_view name, std::string_view operation) {
  std::string shown = CleanSlashPath(slashName(name));
  if (auto r = refuseNul(operation, shown); !r) return std::unexpected(r.error());
  auto granted = GrantedDirectory::Open(fileRoot);
  if (!granted) return std::unexpected(granted.error());
  auto joined = safeFilePath(granted->absolute(), name);
  if (!joined) return std::unexpected(joined.error());
  return Target{std::move(*granted), std::move(*joined), std::move(shown)};
}

bool isSealed(SealedNames sealed, std::string_view name) {
  return std::find(sealed.begin(), sealed.end(), name) != sealed.end();
}

}  // namespace

Result<std::string> safeFilePath(std::string_view grantedAbsolute, std::string_view name) {
  std::string slashed = slashName(name);
  std::string cleaned = CleanSlashPath(slashed);
  // "a/../b" cleans to "b" and passes, while "a/../../b" cleans to "../b" and is refused. The
  // leading slash is tested as well, so an absolute name is not quietly taken as relative to the
  // granted directory.
  if (cleaned == "." || cleaned == ".." || cleaned.starts_with("../") || slashed.starts_with('/'))
    return fail(std::string(kRelativeName));
  std::string joined = CleanSlashPath(std::string(grantedAbsolute) + "/" + cleaned);
  std::string_view root = grantedAbsolute;
  // The slash after the root matters: with root "/data", the path "/data2/x" shares the prefix but
  // is not inside. A root of "/" has no further slash to test and holds every absolute path.
  bool inside = root == "/" || (joined.starts_with(root) && joined.size() > root.size() && joined[root.size()] == '/');
  if (!inside) return fail(std::string(kLeavesGrantedDirectory));
  return joined;
}

Result<std::vector<std::string>> FileList(std::string_view fileRoot, size_t entryLimit) {
  auto granted = GrantedDirectory::Open(fileRoot);
  if (!granted) return std::unexpected(granted.error());
  UniqueFd root(::open(granted->absolute().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return std::unexpected(platformError("open", ".", errno));
  std::vector<std::string> files;
  std::vector<std::string> pending{""};  // directories still to read, relative to the root
  size_t entries = 0;
  while (!pending.empty()) {
    std::string dirPath = std::move(pending.back());
    pending.pop_back();
    // The root was opened following links, since the granted directory may itself be reached
    // through one; a subdirectory replaced by a link fails to open here.
    UniqueFd fd(dirPath.empty() ? ::dup(root.get())
                                : ::openat(root.get(), dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string_view shown = dirPath.empty() ? std::string_view(".") : std::string_view(dirPath);
    if (!fd) return std::unexpected(platformError("open", shown, errno));
    auto walked = ForEachEntry(std::move(fd), shown, [&](std::string_view name, const struct stat& st) -> Result<void> {
      // Directories and skipped kinds count too, so the limit bounds the work of the walk and not
      // just the length of the answer.
      if (++entries > entryLimit) return fail("file list exceeds " + std::to_string(entryLimit) + " entries");
      std::string path = dirPath.empty() ? std::string(name) : dirPath + "/" + std::string(name);
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(std::move(path));
      } else if (S_ISREG(st.st_mode)) {
        // Links match neither branch, as ForEachEntry reports the link itself, so they are not
        // listed and cannot send the walk round in a loop.
        files.push_back(std::move(path));
      }
      return {};
    });
    if (!walked) return std::unexpected(walked.error());
  }
  // Directory order is arbitrary and pending is a stack, so only this sort makes the answer
  // repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

Result<std::string> FileRead(std::string_view fileRoot, std::string_view name) {
  auto t = target(fileRoot, name, "open");
  if (!t) return std::unexpected(t.error());
  // Links are followed here: one that ends inside the granted directory can be read, one that
  // leads out is refused.
  auto resolved = t->granted.ResolveInside(t->joined, t->shown);
  if (!resolved) return std::unexpected(resolved.error());
  return ReadRegularFile(t->granted, *resolved, kFileLimit, kFileTooLarge, t->shown);
}

Result<void> FileWrite(std::string_view fileRoot, std::string_view name, std::string_view content,
                       SealedNames sealed) {
  // Tested first, so an oversized write leaves no new directories behind.
  if (content.size() > kFileLimit) return fail(std::string(kFileTooLarge));
  auto t = target(fileRoot, name, "open");
  if (!t) return std::unexpected(t.error());
  auto dir = t->granted.MakeDirectory(std::string(dirName(t->joined)), t->shown);
  if (!dir) return std::unexpected(dir.error());
  // Through whatever links the directory was reached: the descriptor is
  // what the file would be written into.
  if (isSealed(sealed, baseName(t->joined)) && t->granted.IsRoot(dir->get())) return fail(std::string(kSealedFile));
  // The last component is not resolved: if it is a link, the link is replaced and its target stays
  // untouched, unlike in FileRead.
  return ReplaceFile(dir->get(), baseName(t->joined), content, ".tavrine-note-", t->shown);
}

Result<void> FileDelete(std::string_view fileRoot, std::string_view name, SealedNames sealed) {
  auto t = target(fileRoot, name, "remove");
  if (!t) return std::unexpected(t.error());
  auto resolved = t->granted.ResolveInside(t->joined, t->shown);
  if (!resolved) return std::unexpected(resolved.error());
  // A link to the directory itself must not remove the granted directory.
  if (*resolved == t->granted.resolved()) return fail(std::string(kRelativeName));
  // The test uses the resolved path, so a link elsewhere that points at a sealed file is refused
  // too. The same name in a subdirectory is not sealed.
  if (isSealed(sealed, baseName(*resolved)) && dirName(*resolved) == t->granted.resolved())
    return fail(std::string(kSealedFile));
  return RemoveResolved(t->granted, *resolved, t->shown);
}

}  // namespace tavrine::host
