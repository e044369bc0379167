// How the tools see the project: read afresh from disk for every call. Two
// views of one root: the module sources the compiler works on (the
// command's source-workspace loader) and the project files, the text files
// that agents may inspect and edit, with their digests and the revision
// over them, which edits and rename plans must quote back.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "support/error.h"
#include "tavrine/mcp/config.h"

namespace tavrine::mcp {

using FileMap = std::map<std::string, std::string>;

struct Workspace {
  std::string root;   // as the source-workspace loader reports it
  std::string entry;  // the manifest's entry, else "main.tvn"
  FileMap sources;    // module path to text
  FileMap files;      // project files
  std::string revision;
  FileMap digests;    // project file to its digest
  FileMap leftOut;    // documentation files not loaded, each with why
};

// The project files, and the documentation files left out of them.
struct ProjectFiles {
  FileMap files;
  FileMap leftOut;
};

// The SHA-256 of the text as 64 lower-case hexadecimal characters.
std::string mcpDigest(std::string_view text);
// The digest over the sorted paths and their digests.
std::string projectRevision(const FileMap& digests);

// "tavrine.json", "tavrine.lock", or a ".tvn", ".md" or ".markdown" file in
// any letter case.
bool mcpAllowedProjectPath(std::string_view path);
// "out", ".git", "dist", "build", ".tavrine" and "node_modules".
bool mcpIgnoredProjectDirectory(std::string_view name);

// The caller holds the workspace lock. A source file (".tvn", the manifest
// or the lock) that cannot be loaded whole fails the load; a documentation
// file that cannot (too large, not UTF-8, not a regular file, unreadable)
// is left out with the reason, and never read past the limit.
Result<ProjectFiles> loadProjectFiles(const Config& config);
Result<Workspace> loadWorkspace(const Config& config);

// A caller's path as a clean relative path under the root whose parents
// are real directories and which, when it exists, is a regular file.
Result<std::string> cleanWorkspacePath(const Config& config, std::string_view path, bool mustExist);

// "tavrine://workspace/" and the path escaped as one URI path segment.
std::string mcpWorkspaceURI(std::string_view path);
// One URI path segment escaped: letters, digits and "-_.~$&+:=@" stay.
std::string escapeSegment(std::string_view text);
// Percent escapes decoded; nothing for a malformed escape.
std::optional<std::string> decodePercent(std::string_view text);

// The message of a system error number, in lower case as the system's
// messages are quoted.
std::string systemCause(int error);

}  // namespace tavrine::mcp
