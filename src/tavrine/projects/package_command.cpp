/*
 * Runs the `package` subcommands, which update a lock file, pack a directory into an archive, or
 * verify an archive. The first word picks the handler and the words after it are its arguments.
 * Each handler makes its paths absolute before it calls the packages library, and a failure at any
 * step is passed up unchanged. `packageCommandMain` turns the final text or error into the
 * command's outcome.
 */
#include "packages/archive.h"
#include "packages/lock.h"
#include "support/files.h"
#include "support/quote.h"
#include "tavrine/output.h"
#include "tavrine/projects/json_text.h"
#include "tavrine/projects/project_commands.h"

namespace tavrine::cmd {

namespace {

Result<std::string> lockCommand(Words words) {
  if (words.size() > 1) return fail("usage: tavrine package lock [ROOT]");
  auto root = files::absolutePath(words.empty() ? "." : words[0]);
  if (!root) return std::unexpected(std::move(root.error()));
  auto lock = packages::UpdateLock(*root);
  if (!lock) return std::unexpected(std::move(lock.error()));
  // A lock without a package list counts as zero packages.
  const size_t count = lock->Packages ? lock->Packages->size() : 0;
  return jsonText([&](json::Writer& w) {
    w.beginObject();
    w.key("lock");
    w.string(files::joinPath(*root, packages::kLockFile));
    w.key("ok");
    w.boolean(true);
    w.key("packages");
    w.integer(static_cast<int64_t>(count));
    w.endObject();
  });
}

// Shared by pack and verify, so both report an archive in the same shape.
Result<std::string> archiveOutput(const std::string& archivePath, const packages::Archive& archive) {
  return jsonText([&](json::Writer& w) {
    w.beginObject();
    w.key("archive");
    w.string(archivePath);
    w.key("ok");
    w.boolean(true);
    w.key("package");
    packages::writeArchiveJSON(w, archive);
    w.endObject();
  });
}

// The root and `-o` may come in either order. `-o` takes the next word whatever it looks like, and
// the last one given wins. Any other word is the root, even one that begins with a dash, and a
// second such word is refused.
Result<std::string> packCommand(Words words) {
  std::optional<std::string> root;
  std::string archive;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "-o") {
      if (i + 1 == words.size()) return fail("package pack -o requires an archive path");
      archive = words[++i];
    } else if (root) {
      return fail("unexpected package pack argument " + quote(words[i]));
    } else {
      root = words[i];
    }
  }
  auto absRoot = files::absolutePath(root.value_or("."));
  if (!absRoot) return std::unexpected(std::move(absRoot.error()));
  std::string output;
  // An empty path after `-o` counts as none given and falls back to the default.
  if (!archive.empty()) {
    auto abs = files::absolutePath(archive);
    if (!abs) return std::unexpected(std::move(abs.error()));
    output = *abs;
  } else {
    // The default archive lies inside the root and bears its name: `/work/demo` gives
    // `/work/demo/demo.tvnp`.
    output = files::joinPath(*absRoot, files::baseName(*absRoot) + ".tvnp");
  }
  auto packed = packages::Pack(*absRoot, output);
  if (!packed) return std::unexpected(std::move(packed.error()));
  return archiveOutput(output, *packed);
}

Result<std::string> verifyPackageCommand(Words words) {
  if (words.size() != 1) return fail("package verify requires exactly one archive");
  auto path = files::absolutePath(words[0]);
  if (!path) return std::unexpected(std::move(path.error()));
  auto verified = packages::VerifyArchive(*path);
  if (!verified) return std::unexpected(std::move(verified.error()));
  return archiveOutput(*path, verified->archive);
}

}  // namespace

// Needs at least one word, since the subcommand is cut off before anything is checked.
Result<std::string> runPackageCommand(Words words) {
  const Words rest = words.subspan(1);
  if (words[0] == "lock") return lockCommand(rest);
  if (words[0] == "pack") return packCommand(rest);
  if (words[0] == "verify") return verifyPackageCommand(rest);
  return fail("unknown package command " + quote(words[0]));
}

RoadOutcome packageCommandMain(Words words) {
  auto out = runPackageCommand(words);
  if (!out) return errorOutcome(out.error().message);
  return printed(std::move(*out));
}

}  // namespace tavrine::cmd
