// The in-memory copy of the program's sources that the `project.` tasks
// see and change; shared by every copy of one host, never written to disk.
// It holds plain strings only: values of a run never outlive the run.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrine::host {

using SourceMap = std::map<std::string, std::string, std::less<>>;

// The clean form of a workspace path, or nothing when it is refused.
std::optional<std::string> nativeWorkspacePath(std::string_view path);

class nativeWorkspace {
 public:
  // Sources whose paths are refused are left out.
  explicit nativeWorkspace(const SourceMap* sources);

  SourceMap workspaceFiles() const;
  std::vector<std::string> WorkspacePaths() const;
  Result<std::string> WorkspaceRead(std::string_view path) const;
  Result<void> WorkspaceWrite(std::string_view path, std::string_view text);
  Result<void> WorkspaceCreate(std::string_view path, std::string_view text);
  Result<void> WorkspaceDelete(std::string_view path);

 private:
  mutable std::shared_mutex lock_;
  SourceMap files_;
};

}  // namespace tavrine::host
