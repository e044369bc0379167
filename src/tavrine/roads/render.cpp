// `tavrine render FILE|DIRECTORY [-o OUTPUT]`: a desktop or terminal
// application started without a host, its first screen written as one
// HTML document.
#include <filesystem>
#include <memory>
#include <string>

#include "appvm/html.h"
#include "appvm/session.h"
#include "bytecode/vm/prepare.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/bytecode_file.h"
#include "tavrine/roads/compile_chains.h"
#include "tavrine/roads/executable_module.h"
#include "tavrine/roads/output_file.h"

namespace tavrine::cmd {

namespace fs = std::filesystem;

// The directory test comes first, so a release directory named "x.tvnc" is still read as a
// release. After that the extension decides between bytecode and source.
Result<bytecode::Module> loadRenderModule(const std::string& path) {
  auto release = loadReleaseDirectory(path);
  if (!release) return std::unexpected(release.error());
  if (*release) return std::move(**release);
  if (fs::path(path).extension() == ".tvnc") return loadBytecodeFile(path, bytecode::vm::Prepare);
  auto compiled = compileSourceArtifact(path, false);
  if (!compiled) return std::unexpected(compiled.error());
  return std::move(compiled->module);
}

Result<std::string> renderApplicationFile(const std::string& path) {
  auto module = loadRenderModule(path);
  if (!module) return std::unexpected(module.error());
  // Checked before any session is started, so a cli, server or plain module fails with this
  // message and runs nothing.
  if (!module->Application || (module->Application->Surface != "gui" && module->Application->Surface != "tui"))
    return fail("render requires a gui or tui application");
  // The three ways of loading meet here, so the session gets a prepared module whichever one was
  // taken.
  auto prepared = std::make_shared<const bytecode::Module>(bytecode::vm::Prepare(std::move(*module)));
  auto session = appvm::New(nullptr, bytecode::DefaultLimits(), std::move(prepared));
  if (!session) return std::unexpected(session.error());
  // The first snapshot is rendered as it is; unlike executeLoaded, nothing settles it.
  auto snapshot = (*session)->Snapshot();
  if (!snapshot) return std::unexpected(snapshot.error());
  return appvm::RenderDocument(*snapshot);
}

RoadOutcome renderCommandMain(std::span<const std::string> words) {
  // One word or exactly three are accepted, so "app.tvn -o" without a name is a usage error.
  bool toFile = words.size() == 3 && words[1] == "-o";
  if (words.size() != 1 && !toFile) return errorOutcome("usage: tavrine render FILE|DIRECTORY [-o OUTPUT]");
  auto path = absolutePath(words[0]);
  if (!path) return errorOutcome(path.error().message);
  // The document is complete before the output file is opened. Opening truncates, so this order
  // leaves an existing file untouched when rendering fails.
  auto document = renderApplicationFile(*path);
  if (!document) return errorOutcome(document.error().message);
  if (!toFile) return printed(std::move(*document));
  auto output = absolutePath(words[2]);
  if (!output) return errorOutcome(output.error().message);
  if (auto written = writeOutputFile(*output, *document); !written) return errorOutcome(written.error().message);
  // With -o a success prints nothing; the file is the result.
  return {};
}

}  // namespace tavrine::cmd
