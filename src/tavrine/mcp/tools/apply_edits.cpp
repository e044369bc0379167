// "tavrine_apply_edits": byte-range edits, creations and deletions as one
// transaction bound to the project revision, validated against the
// project as it is, optionally checked as a candidate project, committed
// through the journal and kept for one undo.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "language/service.h"
#include "packages/workspace.h"
#include "tavrine/mcp/tool_diagnostics.h"
#include "support/utf8.h"
#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/edits.h"
#include "tavrine/mcp/journal.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

namespace {

// The argument structs are filled by decodeStrict. The names passed to add() are the ones a client
// writes, so changing one changes the tool's interface.
struct CreateArgument {
  std::string path, content;
};
void describeJson(jsonvalue::Fields& f, CreateArgument& a) { f.add("path", a.path).add("content", a.content); }
struct DeleteArgument {
  // Must equal the digest of the file's present content, or the deletion is refused as stale.
  std::string path, expectedDigest;
};
void describeJson(jsonvalue::Fields& f, DeleteArgument& a) {
  f.add("path", a.path).add("expectedDigest", a.expectedDigest);
}
struct ApplyArguments {
  std::string revision;
  std::vector<SourceEdit> edits;
  std::vector<CreateArgument> creates;
  std::vector<DeleteArgument> deletes;
  // Empty means that no compile check is made.
  std::string checkEntry;
};
void describeJson(jsonvalue::Fields& f, ApplyArguments& a) {
  f.add("revision", a.revision)
      .add("edits", a.edits)
      .add("creates", a.creates)
      .add("deletes", a.deletes)
      .add("checkEntry", a.checkEntry);
}

// Tests each directory on the way but not the last component: "a/b/c.tvn" tests "a" and "b".
bool insideIgnoredDirectory(std::string_view path) {
  for (size_t start = 0, slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1)
    if (mcpIgnoredProjectDirectory(path.substr(start, slash - start))) return true;
  return false;
}

// A candidate directory, removed with everything in it when it goes. The
// removal never follows a link: the package-store link goes, the store
// stays.
class CandidateDirectory {
 public:
  // mkdtemp writes the chosen name over the six X's, so the pattern must be a modifiable string.
  // path_ is set only on success, so the destructor removes nothing that was not created here.
  // Call it once per object, since a second call would forget the first directory.
  Result<std::string> make() {
    std::string pattern = candidatePrefix() + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return fail("create candidate directory: " + systemCause(errno));
    path_ = pattern;
    return path_;
  }
  ~CandidateDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);  // removes links themselves, never their targets
  }

 private:
  std::string path_;
};

// Writes one project file under dir, making its parents from the top down: "a/b/c.tvn" first needs
// "a", then "a/b".
Result<void> writeCandidateFile(const std::string& dir, const std::string& relative, const std::string& text) {
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    const std::string parent = dir + "/" + relative.substr(0, slash);
    // An existing directory is the normal case, as files share parents.
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
      return fail("mkdir " + parent + ": " + systemCause(errno));
  }
  const std::string path = dir + "/" + relative;
  // The "x" makes creation exclusive: an existing file is an error and is not overwritten.
  FILE* f = std::fopen(path.c_str(), "wbx");
  if (!f) return fail("create " + path + ": " + systemCause(errno));
  ::fchmod(::fileno(f), 0600);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Closing flushes buffered data, so a failed close is a failed write. It comes first in the
  // condition so that the file is closed even after a short write.
  if (std::fclose(f) != 0 || !ok) return fail("write " + path + ": " + systemCause(errno));
  return {};
}

}  // namespace

// Turns a set of project files into what the compiler takes: sources and an entry. Without a
// manifest this happens in memory, from the .tvn files, with main.tvn as the entry. With one, the
// files are written to a temporary directory and read by the package loader. The result owns its
// sources, so the directory can go when the function returns.
Result<Candidate> candidateCompilerWorkspace(const Config& config, const FileMap& files) {
  const bool manifest = files.contains("tavrine.json"), lock = files.contains("tavrine.lock");
  if (manifest != lock) return fail("tavrine.json and tavrine.lock must either both exist or both be absent");
  if (!manifest) {
    Candidate c;
    for (const auto& [path, text] : files)
      if (path.ends_with(".tvn")) c.sources.emplace(path, text);
    c.entry = "main.tvn";
    if (!c.sources.contains(c.entry)) return fail("entry source main.tvn does not exist");
    return c;
  }
  CandidateDirectory directory;
  auto dir = directory.make();
  if (!dir) return std::unexpected(dir.error());
  // All files are written, not just sources, because the loader reads the project from disk.
  for (const auto& [path, text] : files)
    if (auto written = writeCandidateFile(*dir, path, text); !written) return std::unexpected(written.error());
  const std::string store = config.root + "/.tavrine/packages";
  struct stat st;
  // lstat looks at the link itself, so a package store that is a symbolic link fails the directory
  // test below. A store that does not exist is fine, and then nothing is linked.
  if (::lstat(store.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail("lstat " + store + ": " + systemCause(errno));
  } else {
    if (!S_ISDIR(st.st_mode)) return fail("package store is not a real directory");
    const std::string dotTavrine = *dir + "/.tavrine";
    if (::mkdir(dotTavrine.c_str(), 0700) != 0) return fail("mkdir " + dotTavrine + ": " + systemCause(errno));
    if (::symlink(store.c_str(), (dotTavrine + "/packages").c_str()) != 0)
      return fail("link package store: " + systemCause(errno));
  }
  auto loaded = packages::LoadWorkspace(*dir);
  if (!loaded) return std::unexpected(loaded.error());
  return Candidate{FileMap(loaded->Sources.begin(), loaded->Sources.end()), loaded->Entry};
}

// Builds the whole outcome in memory first: edits, creations and deletions change only the
// candidate map, and any refusal up to the commit leaves the project's files as they were. Only
// then are the files committed, the project read again for its new revision, and the undo record
// replaced.
ToolOutcome applyEditsContext(Server& server, const Cancellation& context, const Json* arguments) {
  ApplyArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  // Held alone from reading the project to storing lastUndo, so no other tool in this process that
  // takes the lock sees or changes a state in between.
  std::unique_lock lock(server.workspaceMu);
  const Config& config = server.config;
  auto ws = loadWorkspace(config);
  if (!ws) return toolError(ws.error());
  // Byte ranges mean something only in the text the client saw, so any change since then refuses
  // the whole transaction.
  if (args.revision != ws->revision) return toolError("project revision is stale");
  if (args.edits.empty() && args.creates.empty() && args.deletes.empty()) return toolError("edit transaction is empty");

  // Cleaned path to "edit", "create" or "delete". It also exposes a path used by two kinds of
  // change, and its sorted keys give the order of the paths committed and reported.
  std::map<std::string, std::string> kinds;
  // What each touched path held before, with none for a path that did not exist. Rollback, undo
  // and the change records all draw on it.
  EarlierContents earlier;
  std::map<std::string, std::vector<SourceEdit>> groups;
  FileMap candidate = ws->files;
  for (const SourceEdit& edit : args.edits) {
    auto path = cleanWorkspacePath(config, edit.path, true);
    if (!path) return toolError(path.error());
    if (!mcpAllowedProjectPath(*path)) return toolError("path is not an editable Tavrine project file: " + *path);
    kinds[*path] = "edit";
    // Several edits to one file are allowed. They are collected under the cleaned path and applied
    // together to the file's current text, not one after another by separate calls.
    groups[*path].push_back(edit);
  }
  for (auto& [path, edits] : groups) {
    auto current = ws->files.find(path);
    if (current == ws->files.end()) return toolError("edit path does not exist: " + path);
    earlier[path] = current->second;
    auto edited = applyMCPTextEdits(path, current->second, edits, static_cast<size_t>(config.maxFileBytes));
    if (!edited) return toolError(edited.error());
    candidate[path] = std::move(*edited);
  }
  for (const CreateArgument& create : args.creates) {
    auto path = cleanWorkspacePath(config, create.path, false);
    if (!path) return toolError(path.error());
    if (!mcpAllowedProjectPath(*path))
      return toolError("created path must be Tavrine source, Markdown, tavrine.json, or tavrine.lock: " + *path);
    // A file there would be no project file: it could be neither seen nor
    // undone, and a journal naming it is refused at start.
    if (insideIgnoredDirectory(*path)) return toolError("created path lies in an ignored directory: " + *path);
    if (kinds.contains(*path)) return toolError("path " + *path + " appears more than once");
    struct stat st;
    // The project map holds only project files, so lstat also looks on disk for anything else at
    // that path, including a directory or a dangling link.
    if (ws->files.contains(*path) || ::lstat((config.root + "/" + *path).c_str(), &st) == 0)
      return toolError("created path already exists: " + *path);
    if (create.content.size() > static_cast<size_t>(config.maxFileBytes) || !utf8::isValid(create.content))
      return toolError("created source " + *path + " is oversized or invalid UTF-8");
    kinds[*path] = "create";
    earlier[*path] = std::nullopt;
    candidate[*path] = create.content;
  }
  for (const DeleteArgument& remove : args.deletes) {
    auto path = cleanWorkspacePath(config, remove.path, true);
    if (!path) return toolError(path.error());
    if (kinds.contains(*path)) return toolError("path " + *path + " appears more than once");
    if (!mcpAllowedProjectPath(*path)) return toolError("path is not an editable Tavrine project file: " + *path);
    auto current = ws->files.find(*path);
    if (current == ws->files.end()) return toolError("deleted path does not exist: " + *path);
    // Asked for on top of the revision, and for each file, so a deletion has to name the very
    // content it removes.
    if (remove.expectedDigest != ws->digests.at(*path)) return toolError("delete digest is stale for " + *path);
    if (*path == ws->entry) return toolError("entry source cannot be deleted");
    kinds[*path] = "delete";
    earlier[*path] = current->second;
    candidate.erase(*path);
  }

  // Built even when no compile check is asked for, so a lone manifest or lock, or a missing entry,
  // is refused before anything is written.
  auto built = candidateCompilerWorkspace(config, candidate);
  if (!built)
    return std::unexpected(
        ToolFailure("candidate project is invalid", jsonObject({{"message", jsonText(built.error().message)}})));
  if (!args.checkEntry.empty()) {
    auto entry = cleanWorkspacePath(config, args.checkEntry, false);
    if (!entry) return toolError(entry.error());
    // The entry must be among the sources of the built candidate, so a file created by this same
    // transaction qualifies and one it deletes does not.
    if (!built->sources.contains(*entry)) return toolError("check entry does not exist in candidate: " + *entry);
    auto diagnostics = language::ProjectDiagnosticsContext(context, built->sources, *entry, true, {});
    if (!diagnostics) return toolError(diagnostics.error());
    // Any diagnostic at all refuses the transaction; its spans are measured in the candidate's
    // text, not in the files on disk.
    if (!diagnostics->empty())
      return std::unexpected(
          ToolFailure("candidate source does not compile", mcpDiagnostics(built->sources, *diagnostics)));
  }
  // The last look at cancellation. From here on the call runs to its end, so a late cancel does
  // not stop it between commit and undo record.
  if (context.stopped()) return toolError(std::string(kCancelled));

  std::vector<std::string> paths;
  for (const auto& [path, kind] : kinds) paths.push_back(path);
  // Holds created and edited files only. A path that is in paths but not here is a deletion, and
  // the loop below tells them apart the same way.
  FileMap newContents;
  for (const std::string& path : paths)
    if (auto it = candidate.find(path); it != candidate.end()) newContents.emplace(path, it->second);
  // Another agent server may have committed since the project was read:
  // under the commit lock, the revision is tested once more.
  auto commitLock = CommitLock::Take(config);
  if (!commitLock) return toolError(commitLock.error());
  // A project that no longer loads is reported with its own error, a changed one as stale.
  if (auto now = loadWorkspace(config); !now || now->revision != ws->revision)
    return toolError(now ? std::string("project revision is stale") : now.error().message);
  // Read before the commit, while the earlier files still have their permission bits; both the
  // rollback and undo need them.
  const FileModes modes = currentModes(config, paths);
  if (auto committed = commitCandidate(config, paths, newContents, earlier); !committed)
    return toolError(committed.error());
  auto after = loadWorkspace(config);
  // The commit has already happened, so a rollback from the earlier contents and modes is
  // attempted and the call fails with the load error. The previous undo record stays in place.
  if (!after) {
    (void)restoreFiles(config, earlier, modes);
    return toolError("verify committed workspace: " + after.error().message);
  }
  std::vector<Json> changes;
  // The digests start empty and are filled in below. earlier is copied, not moved, because the
  // loop still reads it.
  UndoTransaction undo{ws->revision, after->revision, earlier, {}, modes};
  for (const std::string& path : paths) {
    const std::string before = earlier[path].value_or("");
    auto now = newContents.find(path);
    const std::string afterText = now == newContents.end() ? std::string() : now->second;
    // Deleted files get no digest, as there is no content afterwards.
    if (now != newContents.end()) undo.afterDigests[path] = mcpDigest(afterText);
    // None marks a deletion and an empty text a file that is now empty; afterText alone could not
    // tell the two apart.
    changes.push_back(changeRecord(path, kinds[path], before, now == newContents.end() ? std::nullopt
                                                                                       : std::optional(afterText)));
  }
  // Replaces the previous record, so only the latest transaction can be undone.
  server.lastUndo = std::move(undo);
  // The diagnostics are always empty here, since any found have refused the call above. Without a
  // checkEntry the list says nothing about whether the project compiles.
  return jsonObject({{"beforeRevision", jsonText(args.revision)},
                     {"changes", jsonList(std::move(changes))},
                     {"diagnostics", jsonList()},
                     {"ok", jsonBool(true)},
                     {"revision", jsonText(after->revision)}});
}

}  // namespace tavrine::mcp
