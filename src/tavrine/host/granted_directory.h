// The granted directory of the file and storage tasks, and the few
// operations through which they touch the file system. Every path they act
// on has its links resolved and is tested against the granted directory with
// its own links resolved too; the final step then opens or removes that
// resolved path without following a link that may have been planted since.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "tavrine/host/posix_io.h"

namespace tavrine::host {

inline constexpr std::string_view kLeavesGrantedDirectory = "file path leaves the granted directory";

class GrantedDirectory {
 public:
  // `fileRoot` made absolute against the current directory now.
  static Result<GrantedDirectory> Open(std::string_view fileRoot);

  // The root made absolute, its own links kept.
  const std::string& absolute() const { return absolute_; }
  // The root with its links resolved (the absolute form while it does not exist).
  const std::string& resolved() const { return resolved_; }

  // Whether an absolute path with its links resolved lies inside.
  bool Contains(std::string_view resolvedPath) const;
  // Whether an open directory is the granted directory itself.
  bool IsRoot(int directory) const;

  // Resolves every link of an existing path and applies the containment
  // test. `shown` names the path in platform errors.
  Result<std::string> ResolveInside(const std::string& path, std::string_view shown) const;

  // The directory `path` (absolute, clean) as an open descriptor, made with
  // its missing parents (mode 0700) when absent. Nothing is made unless the
  // nearest existing ancestor, links resolved, lies inside; the directory
  // reached is tested again.
  Result<UniqueFd> MakeDirectory(const std::string& path, std::string_view shown) const;

 private:
  std::string absolute_;
  std::string resolved_;
};

// The final "/"-separated element of an absolute path, and what precedes it.
std::string_view baseName(std::string_view path);
std::string_view dirName(std::string_view path);

// The directory above a resolved path inside `granted`, opened one
// component at a time beneath the granted directory without following any
// link: a component swapped for a link after the path was resolved is
// refused with "file path leaves the granted directory", so what is opened
// is what the containment test saw.
Result<UniqueFd> OpenParentBeneath(const GrantedDirectory& granted, const std::string& resolved,
                                   std::string_view shown);

// Tests take the walk by hand, as on a kernel without openat2, through
// this; false in the command.
extern bool walkBeneathByHand;

// The whole content of a regular file (resolved path inside `granted`),
// refused with `tooLarge` when it holds more than `limit` bytes; at most
// limit + 1 bytes are read. A FIFO, device or socket is refused without
// being opened.
Result<std::string> ReadRegularFile(const GrantedDirectory& granted, const std::string& resolved, size_t limit,
                                    std::string_view tooLarge, std::string_view shown);

// Writes `content` to a new temporary file of mode 0600 in `directory`,
// named `tempPrefix` and a random part, and renames it onto `name`; the
// temporary file never outlives a failure.
Result<void> ReplaceFile(int directory, std::string_view name, std::string_view content,
                         std::string_view tempPrefix, std::string_view shown);

// Removes the file or empty directory that a resolved path inside
// `granted` names, its parent opened beneath the granted directory.
Result<void> RemoveResolved(const GrantedDirectory& granted, const std::string& resolved, std::string_view shown);

// Calls `visit` with the name and the status (links not followed) of each
// entry of an open directory, which it takes over; the first failure ends
// the walk.
using EntryVisitor = std::function<Result<void>(std::string_view name, const struct stat& status)>;
Result<void> ForEachEntry(UniqueFd directory, std::string_view shown, const EntryVisitor& visit);

// The names in a directory (resolved path) that are regular files.
Result<std::vector<std::string>> RegularFileNames(const std::string& resolved, std::string_view shown);

}  // namespace tavrine::host
