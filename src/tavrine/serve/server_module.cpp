/*
 * Turns a path into the module that `serve` runs, in one of two ways. A release directory or a
 * ".tvnc" file goes through loadExecutableModule; another path is loaded as source, compiled,
 * validated and prepared here. Both ways refuse a module whose application surface is not
 * "server".
 */
#include "tavrine/serve/server_module.h"

#include <filesystem>

#include "bytecode/validate.h"
#include "bytecode/vm/prepare.h"
#include "tavrine/roads/compile_chains.h"
#include "tavrine/roads/executable_module.h"
#include "tavrine/roads/source_workspace.h"

namespace tavrine::cmd::serve {

namespace fs = std::filesystem;

namespace {

bool serverApplication(const bytecode::Module& module) {
  return module.Application && module.Application->Surface == "server";
}

}  // namespace

Result<ServerModule> loadServerModule(const std::string& path) {
  std::error_code ec;
  const bool directory = fs::is_directory(path, ec);
  // With an error code, is_directory gives false instead of throwing for a path it can't examine.
  // A missing "app.tvnc" therefore still reaches the artifact loader by its extension, and a
  // missing "app" the source loader.
  if (directory || fs::path(path).extension() == ".tvnc") {
    // A directory is always a release: loose sources are refused by its check.
    auto loaded = loadExecutableModule(path);
    if (!loaded) return std::unexpected(loaded.error());
    if (!serverApplication(*loaded->module))
      return fail(directory ? "serve requires a server application release"
                            : "serve requires a server application artifact");
    return ServerModule{loaded->root, loaded->module->Sources, loaded->module, loaded->sealed};
  }
  auto workspace = loadSourceWorkspace(path);
  if (!workspace) return std::unexpected(workspace.error());
  auto compiled = compileApplicationContext(std::nullopt, workspace->entry, workspace->sources);
  if (!compiled) return std::unexpected(compiled.error());
  if (!serverApplication(*compiled)) return fail("serve requires a server application");
  // Validation has to come first, because Prepare takes the module over by move.
  if (auto valid = bytecode::Validate(*compiled); !valid) return std::unexpected(valid.error());
  auto module = std::make_shared<const bytecode::Module>(bytecode::vm::Prepare(std::move(*compiled)));
  return ServerModule{workspace->root, std::move(workspace->sources), std::move(module), {}};
}

}  // namespace tavrine::cmd::serve
