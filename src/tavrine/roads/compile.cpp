// `tavrine compile FILE [-o OUTPUT] [--strip-source]`: sources in, one
// ".tvnc" file out.
#include "bytecode/codec.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/bytecode_file.h"
#include "tavrine/roads/compile_chains.h"
#include "tavrine/roads/output_file.h"
#include "tavrine/roads/source_workspace.h"
#include "support/huge_page_heap.h"

namespace tavrine::cmd {

namespace {

Result<CompiledArtifact> compiledArtifact(const std::string& path, bool strip,
                                          const compiler::CompileOptions& options) {
  auto workspace = loadSourceWorkspace(path);
  if (!workspace) return std::unexpected(workspace.error());
  auto module = compileModule(workspace->entry, workspace->sources, options);
  if (!module) return std::unexpected(module.error());
  if (strip) {
    module->Sources.clear();
  } else {
    // Moved, not copied: the workspace ends here, and a large program's
    // text would otherwise be held twice while the bytes are written.
    for (auto& [modulePath, text] : workspace->sources) module->Sources[modulePath] = std::move(text);
  }
  // The compiler's tables are gone: their room goes back before the bytes,
  // some four bytes for each of the program's, are written beside the
  // module.
  support::returnFreeHeap();
  auto bytes = bytecode::Encode(*module);
  if (!bytes) return std::unexpected(bytes.error());
  return CompiledArtifact{std::move(*bytes), std::move(*module)};
}

}  // namespace

Result<CompiledArtifact> compileSourceArtifact(const std::string& path, bool strip) {
  return compiledArtifact(path, strip, {});
}

Result<void> compileFile(const std::string& source, const std::string& output, bool strip) {
  // The module is only written, never run here.
  compiler::CompileOptions options;
  options.prepareForRunning = false;
  options.keepSources = false;
  auto artifact = compiledArtifact(source, strip, options);
  if (!artifact) return std::unexpected(artifact.error());
  return writeOutputFile(output, artifact->bytes);
}

RoadOutcome compileRoad(std::span<const std::string> words) {
  auto source = absolutePath(words[0]);
  if (!source) return errorOutcome(source.error().message);
  std::string output = defaultBytecodePath(*source);
  bool strip = false;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "-o") {
      if (i + 1 >= words.size()) return usageOutcome();
      auto out = absolutePath(words[++i]);
      if (!out) return errorOutcome(out.error().message);
      output = *out;
    } else if (words[i] == "--strip-source") {
      strip = true;
    } else {
      return usageOutcome();
    }
  }
  if (auto written = compileFile(*source, output, strip); !written) return errorOutcome(written.error().message);
  return jsonOutcome([&](json::Writer& w) {
    w.beginObject();
    w.key("ok");
    w.boolean(true);
    w.key("output");
    w.string(output);
    w.endObject();
  });
}

}  // namespace tavrine::cmd
