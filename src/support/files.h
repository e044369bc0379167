// File-system helpers for the layers that write packages, releases and
// configuration: lexical paths, bounded reads, fresh temporary names and
// renames that never replace what another process made in the meantime.
// Failures read "OPERATION PATH: reason".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::files {

// "op path: strerror(code)".
Error osError(std::string_view op, std::string_view path, int code);

// Lexical cleaning of a slash-separated path: runs of "/" become one, "."
// segments go, ".." removes the segment before it (kept at the start of a
// relative path, dropped at the root), no trailing "/"; "" becomes ".".
std::string cleanPath(std::string_view path);
// `a` and `b` joined by "/" and cleaned; an empty part is left out.
std::string joinPath(std::string_view a, std::string_view b);
// The path made absolute against the working directory, then cleaned.
Result<std::string> absolutePath(std::string_view path);
// The last element of a cleaned path ("/" for the root, "." for "").
std::string baseName(std::string_view path);
// Everything but the last element, cleaned.
std::string dirName(std::string_view path);

// The whole file.
Result<std::string> readFile(const std::string& path);
// The file when it is a regular file (after following links) of at most
// `limit` bytes; "PATH is not a regular file" or "file exceeds N bytes"
// otherwise. Never reads more than limit + 1 bytes, so a device or a file
// that grows cannot make it run on.
// With `followLinks` off, a link in the last element is refused too.
Result<std::string> readRegularFile(const std::string& path, size_t limit, bool followLinks = true);
// Writes the bytes to a new file (never through a link, never over an
// existing file) and sets `mode` exactly, whatever the umask.
Result<void> writeNewFile(const std::string& path, std::string_view bytes, unsigned mode);
Result<void> writeAll(int fd, std::string_view bytes, const std::string& path);

// Whether something exists at the path (links not followed); the error
// when examining it fails for another reason than absence.
Result<bool> exists(const std::string& path);
// Creates the directory and its missing parents with `mode` (less the umask).
Result<void> makeDirectories(const std::string& path, unsigned mode);
// 16 random lower-case hexadecimal characters.
std::string randomSuffix();
// A new directory `prefix` + random suffix inside `parent`, mode 0700.
Result<std::string> makeTempDirectory(const std::string& parent, std::string_view prefix);
// A new file `prefix` + random suffix + `suffix` inside `parent`, mode
// 0600, open for writing; the descriptor and the path.
struct TempFile {
  int fd = -1;
  std::string path;
};
Result<TempFile> makeTempFile(const std::string& parent, std::string_view prefix,
                              std::string_view suffix = "");
// Writes, syncs and closes the temporary file; on failure it is removed.
Result<void> finishTempFile(TempFile& file, std::string_view bytes);

// Renames `from` to `to` only when nothing exists at `to`; 0 or the errno
// (EEXIST, or ENOTEMPTY for a directory, when something is there).
int renameNoReplace(const std::string& from, const std::string& to);
// Removes the path and everything below it, never following links;
// failures are ignored.
void removeAll(const std::string& path);

}  // namespace tavrine::files
