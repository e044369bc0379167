// The language server: one thread reads the messages as they arrive,
// another answers them in order, each to its end (every notification it
// causes included), except the long requests, which are handed with a
// snapshot of the documents to a third (see long_requests.h). Every
// feature is one call of the language service over the project's files:
// one snapshot of the disk and the open documents, made again when either
// changes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language/earlier_answers.h"
#include "language/service.h"
#include "support/error.h"
#include "tavrine/lsp/json.h"
#include "tavrine/lsp/diagnostics_worker.h"
#include "tavrine/lsp/long_requests.h"
#include "tavrine/lsp/params.h"
#include "tavrine/lsp/project_watch.h"
#include "tavrine/lsp/releaser.h"
#include "tavrine/lsp/transport.h"

namespace tavrine::lsp {

// The project as the requests see it: module path to text and to the URI
// the client knows the file by (a module without one cannot be shown), and
// the directory the module paths are relative to. Made once per state of
// the documents and the disk and never changed after, so that every
// request, the long-request worker and the diagnostics share one without
// copying a text.
struct ProjectFiles {
  ProjectFiles() = default;
  ProjectFiles(const ProjectFiles&) = delete;
  ProjectFiles& operator=(const ProjectFiles&) = delete;

  language::Files files;
  std::map<std::string, std::string> uris;
  std::string root;
  bool loaded = false;  // a locked project was loaded from `root`

  // The index of a module's text (the empty text's when it is missing),
  // built when first asked for; an open document brings the one made when
  // its text arrived. Safe from any thread.
  const LineIndex& lineIndex(const std::string& module) const;
  // A span of a module converted through its index.
  lspRange range(const std::string& module, const phase0::Span& span) const;

  // Set while the snapshot is made, before it is shared.
  std::map<std::string, std::shared_ptr<const LineIndex>> lineIndexes;

 private:
  mutable std::mutex indexLock_;
  mutable std::map<std::string, std::shared_ptr<const LineIndex>> builtIndexes_;
};
using ProjectSnapshot = std::shared_ptr<const ProjectFiles>;

// What the disk holds of the project: the files a walk read, or those of a
// locked project loaded from its root.
struct DiskFiles {
  language::Files files;
  std::map<std::string, std::string> uris;
  std::string root;
  bool loaded = false;
};

// Texts above this size are not read from disk.
inline constexpr size_t kMaxSourceFile = 64 * 1024 * 1024;

// What the walk read at a path, with the file's identity and times then:
// while they are unchanged the text is taken again without reading it.
struct CachedFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;
  std::string text;
  std::string uri;
};
using FileCache = std::map<std::string, CachedFile>;

class lspServer {
 public:
  lspServer(ByteSource& in, ByteSink& out) : input(in), output(out) {}

  BufferedReader input;
  ByteSink& output;
  std::string rootPath;
  // URI as sent to full text. The next snapshot takes a text over from
  // here rather than copying it (megabytes, on every keystroke), and the
  // snapshots after it copy it from the one before while it stays the same:
  // `documentText` reads it wherever it is.
  mutable std::map<std::string, std::string> documents;
  // The text of an open document, or null when it is not open.
  const std::string* documentText(const std::string& uri) const;
  // Whether that text is the last snapshot's (else the document's module
  // is another open document's there).
  bool heldBySnapshot(const std::string& uri) const { return handedOver_.contains(uri); }
  // The line index of each open document's text, made once per version.
  std::map<std::string, std::shared_ptr<const LineIndex>> documentIndexes;
  std::unique_ptr<language::Workspace> analysis;
  bool exitFlag = false;
  bool shutdownFlag = false;
  // Raised whenever `documents` changes (open, change, close).
  uint64_t documentsVersion = 0;
  // The files the last walk read, by path; only files that stayed
  // unchanged for a while are kept (see walkProject).
  mutable FileCache walked;
  // What the last walk found, taken again while the watch on the project's
  // directories holds.
  mutable ProjectWatch watch;
  mutable std::shared_ptr<const DiskFiles> walkedDisk;
  // Where the search for a manifest from `searchedFrom` ended, taken again
  // while its watch holds.
  mutable SearchWatch search;
  mutable std::string searchedFrom;
  mutable std::optional<std::string> searchedRoot;
  // The same of a locked project: what the last load read (nothing when it
  // failed) from `loadedFrom`, taken again while its watch holds.
  mutable ProjectWatch loadWatch;
  mutable std::string loadedFrom;
  mutable std::optional<std::shared_ptr<const DiskFiles>> loadedDisk;
  // The last snapshot and what it was made from.
  mutable ProjectSnapshot snapshot;
  mutable std::shared_ptr<const DiskFiles> snapshotDisk;
  mutable uint64_t snapshotDocuments = 0;
  // Where long requests are worked on; none: they are answered in turn
  // like the others.
  LongRequests* longRequests = nullptr;
  // Where diagnostics are published from; none: before the next message
  // is read.
  DiagnosticsWorker* diagnosticsWorker = nullptr;
  // What hover and completion read of the snapshot published last, built
  // once its diagnostics are out (unless a change stopped that first), and
  // the snapshot: answers about a later one are read from it where the
  // edit since cannot have changed them (language/earlier_answers.h).
  // Set by the publishing thread, used by the thread answering requests.
  struct ReadyView {
    std::shared_ptr<language::EditorView> view;
    ProjectSnapshot snapshot;
  };
  ReadyView readyView() const;
  void setReadyView(ReadyView ready) const;

  // What a change lets go of that is slow to free (the parse of the text
  // it replaced: tens of milliseconds of small blocks on a large
  // document), handed to `releaser`, or without one kept until the
  // publication has ended (releaseKept), off the thread answering the
  // requests either way.
  void releaseLater(std::shared_ptr<const void> held);
  // Frees what was kept so; any thread.
  void releaseKept();
  // Where that is freed; none: at the end of each publication.
  Releaser* releaser = nullptr;

  // Answers one message; an error ends the server.
  Result<void> handle(std::string_view method, const RawValue& id, const RawValue& params);
  Result<void> reply(const RawValue& id, const Json& result);
  Result<void> replyError(const RawValue& id, int code, std::string_view message);
  // The same under an id given as its JSON text.
  Result<void> replyTo(const std::string& id, const Json& result);
  Result<void> replyErrorTo(const std::string& id, int code, std::string_view message);
  Result<void> notify(std::string_view method, const Json& params);

  // Documents and diagnostics.
  std::string relativeName(std::string_view uri, const ProjectFiles& project) const;
  // The snapshot of the project as it is now: the last one while neither
  // the documents nor the disk changed.
  ProjectSnapshot projectFiles() const;
  // The disk's part of it.
  std::shared_ptr<const DiskFiles> diskFiles() const;
  // The root of the locked project holding `rootPath` (packages::FindRoot).
  std::optional<std::string> manifestRoot() const;
  Result<void> publishDiagnostics();
  Result<Json> macroExpansion(const std::string& uri, bool all, bool trace) const;
  Result<void> didOpen(const DocumentParams& params);
  // Both take the change's text over rather than copying it (megabytes, on
  // every keystroke).
  Result<void> didChange(DidChangeParams&& params);
  // The change's text taken in, without publishing: for a change that a
  // later one of the same document already waiting supersedes.
  void applyChange(DidChangeParams&& params);
  Result<void> didClose(const DocumentParams& params);

  // Feature adapters: each returns the reply's result. The long ones are
  // made of their work, prepared from the documents as they are now.
  Json documentSymbols(const DocumentParams& params) const;
  Json semanticTokens(const DocumentParams& params) const;
  Json foldingRanges(const DocumentParams& params) const;
  LongWork documentSymbolsWork(const DocumentParams& params) const;
  LongWork semanticTokensWork(const DocumentParams& params) const;
  LongWork foldingRangesWork(const DocumentParams& params) const;
  LongWork referencesWork(const ReferenceParams& params) const;
  Json selectionRanges(const SelectionParams& params) const;
  Json documentLinks(const DocumentParams& params) const;
  Json workspaceSymbols(const WorkspaceSymbolParams& params) const;
  Json definition(const PositionParams& params) const;
  Json implementations(const PositionParams& params) const;
  Json references(const ReferenceParams& params) const;
  Json documentHighlights(const PositionParams& params) const;
  Json hover(const PositionParams& params) const;
  Json completion(const PositionParams& params) const;
  Json signatureHelp(const PositionParams& params) const;
  Json codeActions(const RangeParams& params) const;
  Json prepareRename(const PositionParams& params) const;
  Result<Json> rename(const RenameParams& params) const;
  Json prepareCallHierarchy(const PositionParams& params) const;
  Json incomingCalls(const HierarchyParams& params) const;
  Json outgoingCalls(const HierarchyParams& params) const;
  Json prepareTypeHierarchy(const PositionParams& params) const;
  Json typeSupertypes(const HierarchyParams& params) const;
  Json typeSubtypes(const HierarchyParams& params) const;

  // A document's text by URI: the open document, else the regular file at
  // the URI's path; nothing when neither is there.
  std::optional<std::string> source(const std::string& uri) const;

 private:
  // The open documents whose text the last snapshot holds, left empty in
  // `documents`: URI to module path.
  mutable std::map<std::string, std::string> handedOver_;
  mutable std::mutex viewLock_;
  mutable ReadyView readyView_;
  std::mutex releaseLock_;
  std::vector<std::shared_ptr<const void>> toRelease_;
  Result<void> write(std::string_view body);
  std::mutex writing_;  // one message at a time, whichever thread answers
};

// The module name of a document whose URI names no file: its whole URI,
// slashes and backslashes escaped, with ".tvn" added when it lacks it.
std::string documentModuleName(std::string_view uri);

// The most messages read ahead of the one being answered.
inline constexpr size_t kReadAhead = 64;

// Runs the server until "exit" or the end of input (no error), or until
// the first error that ends it. Messages are read as they arrive (up to
// kReadAhead ahead of the one being answered); before answering one, the
// server waits for the messages that have already arrived: a didChange
// followed by another of the same document only takes its text in (the
// later one publishes), and a request whose "$/cancelRequest" is already
// waiting is answered -32800 without being worked on. A cancellation, or
// a change of its document, arriving while a long request is worked on
// stops it, and it is answered -32800. At the end of input every request
// read is answered; "exit" cancels the long ones still running.
Result<void> runLSP(ByteSource& in, ByteSink& out);
// The `lsp` subcommand: the server on standard input and output.
Result<void> runLSPOnStandardStreams();

// The entry of the application among parsed modules: "main.tvn" when it
// declares an app, else the first such module by path; empty for none.
std::string applicationEntry(const std::map<std::string, const phase0::Module*>& modules);

// The related information of a diagnostic made inside macro expansions:
// for each frame, innermost first, where it was invoked and where defined.
Json macroStackRelatedInformation(const std::vector<phase0::MacroDiagnosticFrame>& stack,
                                  const language::Files& files, const std::map<std::string, std::string>& uris);

// The initialize result: the server's capabilities and name.
Json initializeResult();

}  // namespace tavrine::lsp
