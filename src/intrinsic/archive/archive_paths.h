// Lexical slash paths of archive entries: cleaning, the safety rule for
// entry names, and the pieces the EPUB reader uses to resolve references.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/slash_path.h"

namespace tavrine::intrinsic::archive {

// Collapses repeated slashes, drops "." elements, resolves ".." against the
// element before it and drops a trailing slash; "" becomes ".". A rooted
// path stays rooted ("/.." is "/").
inline std::string cleanSlashPath(std::string_view path) { return CleanSlashPath(path); }

struct SafePath {
  std::string path;  // the cleaned name, also when it is unsafe
  bool safe;
};

// Backslashes become slashes and one leading slash is dropped before
// cleaning. Unsafe: ".", "..", anything climbing out with "../", and a path
// that is still rooted (a name that began with two slashes), which would
// escape any directory it is joined to.
SafePath safeEntryPath(std::string_view name);

// The path without its last element; "." when there is none.
std::string slashDir(std::string_view path);
// Joins two slash paths and cleans the result; an empty part is ignored.
std::string joinSlashPaths(std::string_view base, std::string_view rest);
// Decodes %XX escapes of a URL path ("+" stays); nullopt for a bad escape.
std::optional<std::string> unescapeUrlPath(std::string_view text);

}  // namespace tavrine::intrinsic::archive
