// The documents the editor has open, the project's file set built from
// disk and those documents, the published diagnostics and the expansion
// request.
#include <dirent.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "compiler/compile.h"
#include "language/cache.h"
#include "packages/root.h"
#include "phase0/modules/module_path.h"
#include "packages/workspace.h"
#include "support/files.h"
#include "tavrine/lsp/server.h"
#include "tavrine/roads/expansion_rendering.h"

namespace tavrine::lsp {

namespace {

// The path below `root`, slash-separated, or nothing when it lies outside
// (or is the root itself).
std::optional<std::string> pathBelow(std::string_view root, std::string_view path) {
  auto absoluteRoot = files::absolutePath(root);
  auto absolute = files::absolutePath(path);
  if (!absoluteRoot || !absolute) return std::nullopt;
  const std::string& r = *absoluteRoot;
  const std::string& p = *absolute;
  if (r == "/") {
    if (p.size() > 1) return p.substr(1);
    return std::nullopt;
  }
  if (p.size() > r.size() + 1 && p.starts_with(r) && p[r.size()] == '/') return p.substr(r.size() + 1);
  return std::nullopt;
}

bool skippedDirectory(std::string_view name) {
  return name.starts_with('.') || name == "node_modules" || name == "vendor";
}

int64_t nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A file whose times are this close to the present may still be written
// within the same clock tick without its times changing: it is read every
// time until it has been quiet for longer. A file system that keeps whole
// seconds (or two, as some do) needs the long wait; one whose times carry
// a fraction of a second ticks in milliseconds, so a tenth of a second is
// ample there.
constexpr int64_t kQuietNanoseconds = 2'000'000'000;
constexpr int64_t kFineQuietNanoseconds = 100'000'000;

// How long a file with these times must have been quiet.
int64_t quietFor(const struct stat& st) {
  return st.st_mtim.tv_nsec != 0 && st.st_ctim.tv_nsec != 0 ? kFineQuietNanoseconds : kQuietNanoseconds;
}

struct SourceFile {
  std::string text;
  std::string uri;
};

// The text of a source file and its URI: the earlier read while the file's
// identity, size and times are as they were then, else read afresh
// (regular files only, at most kMaxSourceFile bytes). `st` describes the
// path itself.
std::optional<SourceFile> readSource(const std::string& path, const struct stat& st, FileCache& previous,
                                     FileCache& next) {
  struct stat target = st;
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) != 0) return std::nullopt;
  // Too large a file is passed over before a byte of it is read.
  if (!S_ISREG(target.st_mode) || target.st_size > static_cast<off_t>(kMaxSourceFile)) return std::nullopt;
  CachedFile identity{static_cast<uint64_t>(target.st_dev), static_cast<uint64_t>(target.st_ino),
                      static_cast<int64_t>(target.st_size), nanoseconds(target.st_mtim), nanoseconds(target.st_ctim), "", ""};
  if (auto known = previous.find(path); known != previous.end()) {
    const CachedFile& k = known->second;
    if (k.device == identity.device && k.inode == identity.inode && k.size == identity.size &&
        k.modified == identity.modified && k.changed == identity.changed) {
      SourceFile file{k.text, k.uri};
      next.insert(previous.extract(known));
      return file;
    }
  }
  auto text = files::readRegularFile(path, kMaxSourceFile);
  if (!text) return std::nullopt;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t quietSince = nanoseconds(now) - quietFor(target);
  SourceFile file{std::move(*text), pathURI(path)};
  if (identity.modified < quietSince && identity.changed < quietSince &&
      static_cast<int64_t>(file.text.size()) == identity.size) {
    identity.text = file.text;
    identity.uri = file.uri;
    next.emplace(path, std::move(identity));
  }
  return file;
}

// Every ".tvn" file below the root. Directory links are never entered (a
// loop of links would never end), only regular files are read (a FIFO
// would block the server's one thread, a device would never end), and
// whatever cannot be listed or read is passed over.
// Each directory is watched before it is listed; the walk is vouched for
// only when all of them were and every file read has its one name there.
void walkProject(const std::string& root, DiskFiles& project, FileCache& cache, ProjectWatch& watch) {
  FileCache next;
  watch.begin(root);
  bool trusted = true;
  struct Frame {
    std::string path;
    std::string relative;
  };
  std::vector<Frame> pending{{root, ""}};
  while (!pending.empty()) {
    Frame dir = std::move(pending.back());
    pending.pop_back();
    if (!watch.watch(dir.path)) trusted = false;
    DIR* d = ::opendir(dir.path.c_str());
    if (!d) continue;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = dir.path + "/" + name;
      const std::string relative = dir.relative.empty() ? name : dir.relative + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (!skippedDirectory(name)) pending.push_back({path, relative});
        continue;
      }
      if (!name.ends_with(".tvn")) continue;
      // A link, or a file with another name elsewhere, can be written
      // through a directory the walk does not watch.
      if (S_ISLNK(st.st_mode) || st.st_nlink > 1) trusted = false;
      auto file = readSource(path, st, cache, next);
      if (!file) continue;
      project.files[relative] = std::move(file->text);
      project.uris[relative] = std::move(file->uri);
    }
  }
  cache = std::move(next);
  watch.settle(trusted);
}

Json diagnosticJson(const phase0::Diagnostic& d, const std::string& module, const ProjectFiles& project) {
  Json out = Json::object({{"range", rangeJson(project.range(module, d.primary))},
                           {"severity", Json::integer(1)},
                           {"code", Json::string(d.code)},
                           {"source", Json::string("tavrine")},
                           {"message", Json::string(d.message)}});
  Json related = macroStackRelatedInformation(d.macroStack, project.files, project.uris);
  if (related.size() > 0) out.set("relatedInformation", std::move(related));
  return out;
}

Json spanJson(const phase0::Span& s) {
  auto position = [](const phase0::Position& p) {
    return Json::object({{"offset", Json::integer(p.offset)},
                         {"line", Json::integer(p.line)},
                         {"column", Json::integer(p.column)}});
  };
  return Json::object({{"start", position(s.start)}, {"end", position(s.end)}});
}

Json sourceJson(const phase0::SyntaxSource& s) {
  return Json::object({{"module", Json::string(s.module)}, {"span", spanJson(s.span)}});
}

Json expansionJson(const cmd::renderedExpansion& e) {
  Json modules = Json::array();
  for (const cmd::renderedExpansionModule& m : e.Modules) {
    modules.push(Json::object({{"path", Json::string(m.Path)}, {"source", Json::string(m.Source)}}));
  }
  Json out = Json::object({{"entry", Json::string(e.Entry)}, {"modules", std::move(modules)}});
  if (!e.Trace.empty()) {
    Json trace = Json::array();
    for (const cmd::renderedExpansionStep& step : e.Trace) {
      trace.push(Json::object({{"macro", Json::string(step.Macro)},
                               {"definition", sourceJson(step.Definition)},
                               {"invocation", sourceJson(step.Invocation)},
                               {"depth", Json::integer(step.Depth)},
                               {"result", Json::string(step.Result)}}));
    }
    out.set("trace", std::move(trace));
  }
  return out;
}

}  // namespace

const LineIndex& ProjectFiles::lineIndex(const std::string& module) const {
  const auto text = files.find(module);
  const std::string_view body = text == files.end() ? std::string_view() : std::string_view(text->second);
  // Those made with the snapshot are read without the lock: they never
  // change once it is shared.
  if (auto known = lineIndexes.find(module); known != lineIndexes.end() && known->second &&
                                             known->second->textSize() == body.size())
    return *known->second;
  std::lock_guard guard(indexLock_);
  auto& index = builtIndexes_[module];
  if (!index) index = std::make_shared<const LineIndex>(body);
  return *index;
}

lspRange ProjectFiles::range(const std::string& module, const phase0::Span& span) const {
  const auto text = files.find(module);
  const std::string_view body = text == files.end() ? std::string_view() : std::string_view(text->second);
  return lineIndex(module).range(body, span);
}

std::string lspServer::relativeName(std::string_view uri, const ProjectFiles& project) const {
  const std::string path = uriPath(uri);
  const std::string& root = project.root;
  if (!root.empty() && !path.empty()) {
    if (auto below = pathBelow(root, path)) return *below;
  }
  // A document that is no file (an unsaved buffer, "untitled:Untitled-1")
  // is named by its whole URI, so it never stands in for a project file
  // such as main.tvn, nor two buffers for each other: a project file's name
  // is a path relative to the root, which holds no scheme. Slashes are
  // escaped so the name has no directory of its own and its imports are
  // read from the root, as those of a file there.
  if (path.empty()) return documentModuleName(uri);
  const std::string base = files::baseName(path);
  if (base.empty() || base == "." || base == "/") return "main.tvn";
  return base;
}

std::string documentModuleName(std::string_view uri) {
  std::string name;
  for (char c : uri) {
    if (c == '/') name += "%2F";
    else if (c == '\\') name += "%5C";
    else if (c == '%') name += "%25";
    else name += c;
  }
  if (!name.ends_with(".tvn")) name += ".tvn";
  return name;
}

namespace {

// Whether a file read through `path` could be written without an event on
// the watched directory holding it: a link, or a file with another name.
bool writableElsewhere(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_nlink > 1;
}

// Watches `top` and every directory below it (links are never entered),
// each before it is listed; false when one could not be watched or there
// are more than kMaxWatchedDirectories. The directories watched are added
// to `watched`.
constexpr size_t kMaxWatchedDirectories = 4096;
bool watchTree(const std::string& top, ProjectWatch& watch, std::set<std::string>& watched) {
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    std::string dir = std::move(pending.back());
    pending.pop_back();
    if (watched.size() >= kMaxWatchedDirectories || !watch.watch(dir)) return false;
    watched.insert(dir);
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> below;
    while (dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "/" + std::string(name);
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) below.push_back(path);
    }
    ::closedir(d);
    for (std::string& path : below) pending.push_back(std::move(path));
  }
  return true;
}

// The locked project at `root` as its loader reads it (nothing when it does
// not load), watched: every directory below the root, the package
// snapshots among them, is watched before the load reads it, so the load is
// vouched for while no event arrives, unless a file it read could change
// through a name outside those directories.
std::optional<DiskFiles> loadWatched(const std::string& root, ProjectWatch& watch) {
  watch.begin(root);
  std::set<std::string> watched;
  bool trusted = watchTree(root, watch, watched);
  auto loaded = packages::LoadWorkspace(root);
  std::optional<DiskFiles> out;
  if (loaded) {
    out.emplace();
    out->loaded = true;
    out->root = loaded->Root;
    for (auto& [module, text] : loaded->Sources) {
      const auto file = loaded->Paths.find(module);
      out->uris[module] = file == loaded->Paths.end() ? "" : pathURI(file->second);
      out->files[module] = std::move(text);
    }
    for (const auto& [module, path] : loaded->Paths)
      if (!watched.contains(files::dirName(path)) || writableElsewhere(path)) trusted = false;
  } else {
    // Why it failed is not known, nor so whether the watch would see it
    // mended: it is tried again each time.
    trusted = false;
  }
  if (writableElsewhere(files::joinPath(root, packages::kManifestFile)) ||
      writableElsewhere(files::joinPath(root, packages::kLockFile)))
    trusted = false;
  watch.settle(trusted);
  return out;
}

}  // namespace

std::optional<std::string> lspServer::manifestRoot() const {
  if (searchedFrom == rootPath && search.holds()) return searchedRoot;
  const auto found = packages::FindRoot(rootPath);
  // The directories the search looked in, from the root up to where it
  // stopped, watched once it is over.
  std::vector<std::string> chain;
  struct stat st {};
  const bool directory = ::stat(rootPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (auto start = files::absolutePath(rootPath); directory && start) {
    for (std::string current = *start;;) {
      chain.push_back(current);
      if (found && current == *found) break;
      std::string parent = files::dirName(current);
      if (parent == current) break;
      current = std::move(parent);
    }
  }
  const bool armed = directory && search.arm(chain, packages::kManifestFile);
  // A manifest made after the search and before the watch is found by a
  // second search; if it was, the next request searches again.
  auto again = packages::FindRoot(rootPath);
  if (!armed || again != found) search.clear();
  searchedFrom = rootPath;
  searchedRoot = again;
  return again;
}

namespace {

// At most this many modules are read from the directories the walk passes over.
constexpr size_t kMaxSkippedImports = 1024;

// The start of the first line at or after `at` that begins with "use ",
// or npos. Found through the letter u, which most lines lack, rather than
// by a search for a line break and "use " (a line break ends every line).
size_t nextUseLine(std::string_view text, size_t at) {
  while (at < text.size()) {
    const void* found = std::memchr(text.data() + at, 'u', text.size() - at);
    if (!found) return std::string_view::npos;
    const auto u = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    if ((u == 0 || text[u - 1] == '\n') && text.substr(u, 4) == "use ") return u;
    at = u + 1;
  }
  return std::string_view::npos;
}

// The module paths that a module's top-level `use` lines name, joined to
// its directory; standard and package imports are no files of the project.
// Every snapshot looks at every file, a document of megabytes too: the
// lines are found as a search for their first letters, not line by line.
std::vector<std::string> importedPaths(const std::string& importer, std::string_view text) {
  std::vector<std::string> out;
  for (size_t at = nextUseLine(text, 0); at != std::string_view::npos;) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = nextUseLine(text, end);
    size_t open = line.find('"');
    size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos) continue;
    std::string_view written = line.substr(open + 1, close - open - 1);
    if (written.starts_with("std/") || phase0::isPackageImport(written)) continue;
    if (auto path = phase0::normalizeModulePath(phase0::importCandidate(importer, written))) out.push_back(*path);
  }
  return out;
}

// The modules that the project's files import from a directory the walk
// passes over (vendor/, a dot-directory), read as `check` reads them, so
// that an import resolves in the editor exactly where it resolves there.
// Done for the disk's files once per walk or load, and again over the open
// documents, whose imports the disk's pass has mostly read already.
// Each of `from` (every file when empty) and, in turn, each module added.
void addSkippedImports(const std::string& root, language::Files& files, std::map<std::string, std::string>& uris,
                       std::vector<std::string> from = {}) {
  if (root.empty()) return;
  std::vector<std::string> pending = std::move(from);
  if (pending.empty())
    for (const auto& [path, text] : files) pending.push_back(path);
  size_t added = 0;
  while (!pending.empty() && added < kMaxSkippedImports) {
    const std::string importer = std::move(pending.back());
    pending.pop_back();
    auto found = files.find(importer);
    if (found == files.end()) continue;
    for (const std::string& module : importedPaths(importer, found->second)) {
      if (files.contains(module) || added >= kMaxSkippedImports) continue;
      const std::string disk = root + "/" + module;
      struct stat st {};
      if (::stat(disk.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxSourceFile))
        continue;
      auto text = files::readRegularFile(disk, kMaxSourceFile);
      if (!text) continue;
      files[module] = std::move(*text);
      uris[module] = pathURI(disk);
      ++added;
      pending.push_back(module);
    }
  }
}

}  // namespace

std::shared_ptr<const DiskFiles> lspServer::diskFiles() const {
  static const auto nothing = std::make_shared<const DiskFiles>();
  if (rootPath.empty()) return nothing;
  if (auto found = manifestRoot()) {
    if (!loadedDisk || loadedFrom != *found || !loadWatch.holds(*found)) {
      // A project that failed to load is tried again each time: first
      // without the watch, which a failure does not use.
      const bool failedBefore = loadedDisk && !*loadedDisk && loadedFrom == *found;
      auto loaded = failedBefore && !packages::LoadWorkspace(*found) ? std::nullopt : loadWatched(*found, loadWatch);
      loadedFrom = *found;
      if (loaded) addSkippedImports(loaded->root, loaded->files, loaded->uris);
      loadedDisk = loaded ? std::make_shared<const DiskFiles>(std::move(*loaded)) : nullptr;
    }
    // A project that does not load is walked instead.
    if (*loadedDisk && !(*loadedDisk)->files.empty()) return *loadedDisk;
  } else {
    loadedDisk.reset();
  }
  if (!walkedDisk || walkedDisk->root != rootPath || !watch.holds(rootPath)) {
    DiskFiles walk;
    walk.root = rootPath;
    walkProject(rootPath, walk, walked, watch);
    addSkippedImports(walk.root, walk.files, walk.uris);
    walkedDisk = std::make_shared<const DiskFiles>(std::move(walk));
  }
  return walkedDisk;
}

ProjectSnapshot lspServer::projectFiles() const {
  auto disk = diskFiles();
  if (snapshot && snapshotDisk == disk && snapshotDocuments == documentsVersion) return snapshot;
  auto project = std::make_shared<ProjectFiles>();
  project->root = disk->root.empty() ? rootPath : disk->root;
  project->loaded = disk->loaded;
  // An open document's text is taken over, or copied from the snapshot
  // before when that holds it, and the disk's copy it stands for is not
  // copied (a large document would be copied twice on every change).
  std::map<std::string, std::pair<const std::string, std::string>*> open;
  for (auto& document : documents) open[relativeName(document.first, *project)] = &document;
  for (const auto& [module, text] : disk->files)
    if (!open.contains(module)) project->files.emplace_hint(project->files.end(), module, text);
  project->uris = disk->uris;
  std::vector<std::string> openModules;
  std::map<std::string, std::string> handedOver;
  for (const auto& [module, document] : open) {
    auto& [uri, kept] = *document;
    std::string& text = project->files[module];
    if (auto home = handedOver_.find(uri); home != handedOver_.end()) text = snapshot->files.at(home->second);
    else text = std::exchange(kept, std::string());
    handedOver.emplace(uri, module);
    project->uris[module] = uri;
    if (auto index = documentIndexes.find(uri); index != documentIndexes.end() && index->second &&
                                                 index->second->textSize() == text.size())
      project->lineIndexes[module] = index->second;
    openModules.push_back(module);
  }
  // The disk's files were followed when they were read; only what the
  // open documents import may be new.
  if (!openModules.empty()) addSkippedImports(project->root, project->files, project->uris, std::move(openModules));
  // A document whose module another one now stands for takes its text
  // back before the snapshot holding it goes.
  for (const auto& [uri, module] : handedOver_)
    if (!handedOver.contains(uri)) documents.at(uri) = snapshot->files.at(module);
  handedOver_ = std::move(handedOver);
  snapshot = std::move(project);
  snapshotDisk = std::move(disk);
  snapshotDocuments = documentsVersion;
  return snapshot;
}

std::string applicationEntry(const std::map<std::string, const phase0::Module*>& modules) {
  auto hasApp = [](const phase0::Module* m) {
    return m && std::any_of(m->forms.begin(), m->forms.end(), [](const phase0::Form& f) { return f.Head() == "app"; });
  };
  if (auto main = modules.find("main.tvn"); main != modules.end() && hasApp(main->second)) return "main.tvn";
  for (const auto& [path, module] : modules) {
    if (hasApp(module)) return path;
  }
  return "";
}

Json macroStackRelatedInformation(const std::vector<phase0::MacroDiagnosticFrame>& stack,
                                  const language::Files& files, const std::map<std::string, std::string>& uris) {
  Json out = Json::array();
  auto entry = [&](const phase0::SyntaxSource& source, const std::string& macro, std::string_view role) {
    const auto text = files.find(source.module);
    const auto uri = uris.find(source.module);
    if (text == files.end() || uri == uris.end() || uri->second.empty()) return;
    out.push(Json::object(
        {{"location", Json::object({{"uri", Json::string(uri->second)},
                                    {"range", rangeJson(spanRange(text->second, source.span))}})},
         {"message", Json::string("macro " + macro + " " + std::string(role) + " here")}}));
  };
  for (const phase0::MacroDiagnosticFrame& frame : stack) {
    entry(frame.invocation, frame.macro, "invoked");
    entry(frame.definition, frame.macro, "defined");
  }
  return out;
}

Result<void> lspServer::publishDiagnostics() {
  if (!analysis) analysis = language::NewWorkspace();
  // What the publication reads, taken now: the snapshot, and each open
  // document with its module.
  const ProjectSnapshot snapshot = projectFiles();
  std::vector<std::pair<std::string, std::string>> open;
  for (const auto& [uri, text] : documents) open.emplace_back(uri, relativeName(uri, *snapshot));
  auto publish = [this, snapshot, open = std::move(open),
                  workspace = analysis.get()](const Cancellation& cancel) -> Result<DiagnosticsWorker::Afterwards> {
    const ProjectFiles& project = *snapshot;
    std::vector<language::ParsePtr> parses;
    std::map<std::string, const phase0::Module*> modules;
    for (const auto& [path, text] : project.files) {
      parses.push_back(language::parseLanguage(text, &cancel));
      // Stopped by a later change, which publishes in its turn.
      if (!parses.back()) return nullptr;
      modules[path] = parses.back()->module ? &*parses.back()->module : nullptr;
    }
    const std::string entry = applicationEntry(modules);
    // Module path to its diagnostics, in the analysis's order.
    std::map<std::string, std::vector<const phase0::Diagnostic*>> byModule;
    std::vector<std::shared_ptr<const language::DocumentAnalysis>> kept;
    if (!entry.empty()) {
      kept.push_back(workspace->AnalyzeDiagnostics(project.files, entry, entry, true, {}, &cancel));
      // Stopped by a later change, which publishes in its turn.
      if (!kept.back()) return nullptr;
      for (const phase0::Diagnostic& d : kept.back()->Diagnostics) {
        byModule[d.path.empty() ? entry : d.path].push_back(&d);
      }
    } else {
      std::set<std::string> analysed;
      for (const auto& [uri, module] : open) {
        if (!analysed.insert(module).second) continue;
        kept.push_back(workspace->AnalyzeDiagnostics(project.files, module, module, false, {}, &cancel));
        if (!kept.back()) return nullptr;
        for (const phase0::Diagnostic& d : kept.back()->Diagnostics) {
          if (d.path.empty() || d.path == module) byModule[module].push_back(&d);
        }
      }
    }
    for (const auto& [uri, module] : open) {
      Json list = Json::array();
      if (auto found = byModule.find(module); found != byModule.end()) {
        for (const phase0::Diagnostic* d : found->second) list.push(diagnosticJson(*d, module, project));
      }
      auto sent = notify("textDocument/publishDiagnostics",
                         Json::object({{"uri", Json::string(uri)}, {"diagnostics", std::move(list)}}));
      if (!sent) return std::unexpected(std::move(sent.error()));
    }
    // Answered: what the check left for later is torn down by the worker's
    // release, which nothing waits for.
    // Then hover and completion of this snapshot are made ready, unless a
    // change comes first.
    return [this, snapshot, open](const Cancellation& stop) {
      auto view = std::make_shared<language::EditorView>(snapshot->files, snapshot);
      for (const auto& [uri, module] : open)
        if (!view->warm(module, stop)) return;
      setReadyView({std::move(view), snapshot});
    };
  };
  if (!diagnosticsWorker) {
    auto published = publish(Cancellation());
    releaseKept();
    language::DropFinishedChecks();
    if (!published) return std::unexpected(std::move(published.error()));
    if (*published) (*published)(Cancellation());
    return {};
  }
  diagnosticsWorker->start(std::move(publish));
  return {};
}

void lspServer::releaseLater(std::shared_ptr<const void> held) {
  if (!held) return;
  if (releaser) return releaser->hand(std::move(held));
  std::lock_guard guard(releaseLock_);
  toRelease_.push_back(std::move(held));
}

void lspServer::releaseKept() {
  std::vector<std::shared_ptr<const void>> kept;
  {
    std::lock_guard guard(releaseLock_);
    kept.swap(toRelease_);
  }
}

lspServer::ReadyView lspServer::readyView() const {
  std::lock_guard guard(viewLock_);
  return readyView_;
}

void lspServer::setReadyView(ReadyView ready) const {
  // The view replaced is let go by the caller (the thread that built the
  // new one), outside the lock, unless a request still reads it.
  {
    std::lock_guard guard(viewLock_);
    std::swap(readyView_, ready);
  }
}

Result<void> lspServer::didOpen(const DocumentParams& params) {
  const std::string& text = documents[params.textDocument.uri] = params.textDocument.text;
  handedOver_.erase(params.textDocument.uri);
  ++documentsVersion;
  documentIndexes[params.textDocument.uri] = std::make_shared<const LineIndex>(text);
  return publishDiagnostics();
}

void lspServer::applyChange(DidChangeParams&& params) {
  if (params.contentChanges.empty()) return;
  const std::string& uri = params.textDocument.uri;
  std::string& document = documents[uri];
  const std::string& kept = documentText(uri) ? *documentText(uri) : document;
  // The text edited away is parsed no more: its parse goes now rather
  // than as the oldest of many (a view or request still reading it keeps
  // its own).
  std::string& text = params.contentChanges.back().text;
  if (kept != text) releaseLater(language::forgetParse(kept));
  // The index of the text before, where there is one, gives all but the
  // lines the edit touched.
  auto& index = documentIndexes[uri];
  index = index ? std::make_shared<const LineIndex>(text, *index, kept) : std::make_shared<const LineIndex>(text);
  document = std::move(text);
  handedOver_.erase(uri);
  ++documentsVersion;
}

Result<void> lspServer::didChange(DidChangeParams&& params) {
  applyChange(std::move(params));
  return publishDiagnostics();
}

Result<void> lspServer::didClose(const DocumentParams& params) {
  documents.erase(params.textDocument.uri);
  handedOver_.erase(params.textDocument.uri);
  // The view of the documents as they were goes with the closed one: no
  // later snapshot can be read from it, and a large document's indexes
  // would stay until the next publication had built another.
  setReadyView({});
  ++documentsVersion;
  documentIndexes.erase(params.textDocument.uri);
  return notify("textDocument/publishDiagnostics",
                Json::object({{"uri", Json::string(params.textDocument.uri)}, {"diagnostics", Json::array()}}));
}

Result<Json> lspServer::macroExpansion(const std::string& uri, bool all, bool trace) const {
  const ProjectSnapshot snapshot = projectFiles();
  const ProjectFiles& project = *snapshot;
  const std::string module = relativeName(uri, project);
  if (!project.files.contains(module)) return fail("document is not in the Tavrine workspace: " + module);
  auto expanded = compiler::ExpandFilesWithTrace(module, project.files, trace);
  if (!expanded) return fail(expanded.error().text());
  return expansionJson(cmd::renderExpansion(expanded->entry, expanded->modules, expanded->steps, all, trace));
}

const std::string* lspServer::documentText(const std::string& uri) const {
  const auto open = documents.find(uri);
  if (open == documents.end()) return nullptr;
  if (auto home = handedOver_.find(uri); home != handedOver_.end()) return &snapshot->files.at(home->second);
  return &open->second;
}

std::optional<std::string> lspServer::source(const std::string& uri) const {
  if (const std::string* open = documentText(uri)) return *open;
  const std::string path = uriPath(uri);
  if (path.empty()) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size > static_cast<off_t>(kMaxSourceFile)) return std::nullopt;
  auto text = files::readRegularFile(path, kMaxSourceFile);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace tavrine::lsp
