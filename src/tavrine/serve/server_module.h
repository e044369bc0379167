// The server application that `serve` answers with: from a release
// directory, a ".tvnc" file or source files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bytecode/module.h"
#include "support/error.h"

namespace tavrine::cmd::serve {

struct ServerModule {
  std::string root;              // the host's file root
  bytecode::SourceMap sources;   // the host's workspace
  std::shared_ptr<const bytecode::Module> module;  // validated and prepared
  // The served files in that root, which the application may read but
  // never replace or remove: a release's artifact and manifest, or the
  // ".tvnc" file.
  std::vector<std::string> sealed;
};

Result<ServerModule> loadServerModule(const std::string& path);

}  // namespace tavrine::cmd::serve
