// The server application that `serve` answers with: from a release
// directory, a ".tvnc" file or source files.
#pragma once

#include <memory>
#include <string>

#include "bytecode/module.h"
#include "support/error.h"

namespace tavrine::cmd::serve {

struct ServerModule {
  std::string root;              // the host's file root
  bytecode::SourceMap sources;   // the host's workspace
  std::shared_ptr<const bytecode::Module> module;  // validated and prepared
};

Result<ServerModule> loadServerModule(const std::string& path);

}  // namespace tavrine::cmd::serve
