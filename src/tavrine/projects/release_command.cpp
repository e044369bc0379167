/*
 * Creates a release directory from a Tavrine entry file, or verifies an existing one. For
 * `create`, the source is compiled through the function the caller passes in, its embedded sources
 * are dropped if the options ask for it, and the bytes go to `release::Create`. Both subcommands
 * report the manifest and the directory through `releaseOutput`. `releaseCommandMain` prints that
 * text, or shapes the failure as JSON.
 */
#include "bytecode/codec.h"
#include "release/release.h"
#include "support/files.h"
#include "support/quote.h"
#include "tavrine/output.h"
#include "tavrine/projects/json_text.h"
#include "tavrine/projects/project_commands.h"
#include "tavrine/roads/source_workspace.h"

namespace tavrine::cmd {

namespace {

// The default release directory: the file without its extension (the
// rule of the default bytecode path) and ".release".
std::string defaultReleasePath(const std::string& file) {
  // The bytecode path must end in `.tvnc`, whose five bytes are cut off here: `/p/main.tvn` gives
  // `/p/main.tvnc`, then `/p/main`, then `/p/main.release`.
  std::string stem = defaultBytecodePath(file);
  stem.resize(stem.size() - std::string_view(".tvnc").size());
  return stem + ".release";
}

Result<std::string> releaseOutput(const release::Manifest& manifest, const std::string& directory) {
  return jsonText([&](json::Writer& w) {
    w.beginObject();
    w.key("manifest");
    release::writeManifestJSON(w, manifest);
    w.key("ok");
    w.boolean(true);
    w.key("release");
    w.string(directory);
    w.endObject();
  });
}

// The entry file must be the first word; options are read only after it. The options are all
// checked before compiling starts, so a mistyped one costs no compile and writes nothing.
Result<std::string> createCommand(Words words, const CompileSourceArtifact& compile) {
  if (words.empty()) return fail("release create requires a Tavrine entry file");
  auto file = files::absolutePath(words[0]);
  if (!file) return std::unexpected(std::move(file.error()));
  // Holds unless `-o` replaces it below; with several `-o`, the last one wins.
  std::string directory = defaultReleasePath(*file);
  bool stripAll = false;
  bool stripUnused = false;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "-o") {
      if (i + 1 == words.size()) return fail("release create -o requires a directory");
      auto abs = files::absolutePath(words[++i]);
      if (!abs) return std::unexpected(std::move(abs.error()));
      directory = *abs;
    } else if (words[i] == "--strip-source") {
      stripAll = true;
    } else if (words[i] == "--strip-unused-source") {
      stripUnused = true;
    } else {
      return fail("unknown release create option " + quote(words[i]));
    }
  }
  // `--strip-source` is carried out by the compile function itself, which is why the step below is
  // skipped when both strip options are given.
  auto compiled = compile(*file, stripAll);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  std::string bytes = std::move(compiled->bytes);
  // Sources stay only when the program reads them at run time.
  if (stripUnused && !stripAll && !bytecode::RequiresEmbeddedSources(compiled->module)) {
    compiled->module.Sources.clear();
    // The bytes from the compile step still contain the sources, so clearing them in the module
    // has no effect on the release until it is encoded again.
    auto encoded = bytecode::Encode(compiled->module);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    bytes = std::move(*encoded);
  }
  auto manifest = release::Create(directory, bytes);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return releaseOutput(*manifest, directory);
}

Result<std::string> verifyReleaseCommand(Words words) {
  if (words.size() != 1) return fail("release verify requires exactly one directory");
  auto directory = files::absolutePath(words[0]);
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto verified = release::Verify(*directory);
  if (!verified) return std::unexpected(std::move(verified.error()));
  return releaseOutput(verified->manifest, *directory);
}

}  // namespace

CompileSourceArtifact defaultCompileSourceArtifact() { return compileSourceArtifact; }

// Needs at least one word, the subcommand. Only `create` uses the compile function.
Result<std::string> runReleaseCommand(Words words, const CompileSourceArtifact& compile) {
  if (words[0] == "create") return createCommand(words.subspan(1), compile);
  if (words[0] == "verify") return verifyReleaseCommand(words.subspan(1));
  return fail("unknown release command " + quote(words[0]));
}

RoadOutcome releaseCommandMain(Words words, const CompileSourceArtifact& compile) {
  auto out = runReleaseCommand(words, compile);
  if (!out) {
    // Indentation is turned off here, unlike in `jsonText`, to keep the error on one line.
    json::Writer w(json::WriterOptions{.indent = false});
    w.beginObject();
    w.key("error");
    w.string(out.error().message);
    w.key("ok");
    w.boolean(false);
    w.endObject();
    return RoadOutcome{kExitError, {}, *w.finish() + "\n"};
  }
  return printed(std::move(*out));
}

}  // namespace tavrine::cmd
