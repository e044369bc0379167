// Every change the server makes to project files is one transaction: the
// earlier contents of all touched files are written to a journal and
// flushed, the new contents are staged beside their targets and flushed,
// the targets are replaced one at a time in path order, and the journal is
// removed. A failure puts the earlier contents back; a journal found at
// start marks a commit that a stopped process left half done, and its
// earlier contents are written back before anything is served.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"
#include "tavrine/mcp/config.h"
#include "tavrine/mcp/project_files.h"

namespace tavrine::mcp {

inline constexpr std::string_view kJournalProtocol = "tavrine.mcp-transaction/1";

// Path to its text before the transaction; nothing for a file it creates.
using EarlierContents = std::map<std::string, std::optional<std::string>>;

// The journal's place: ".tavrine/mcp-transactions/current.json" at the root.
std::string journalPath(const Config& config);

// The journal's text: compact, "protocol" first, then "before" with its
// paths in ascending byte order, texts escaped as on the wire.
Result<std::string> encodeCommitJournal(const EarlierContents& before);

Result<void> writeCommitJournal(const Config& config, const EarlierContents& before);
Result<void> removeCommitJournal(const Config& config);

// Commits `paths` (ascending): each with a new content is replaced by it,
// each without is removed. On failure the earlier contents are back.
Result<void> commitCandidate(const Config& config, const std::vector<std::string>& paths, const FileMap& newContents,
                             const EarlierContents& earlier);

// Puts paths back: earlier texts written in place (the path checked again
// and opened without following a link, then flushed), created files
// removed; the directories are flushed too. Every path is tried; the first
// failure is returned.
Result<void> restoreFiles(const Config& config, const EarlierContents& earlier);
Result<void> restoreFilesSubset(const Config& config, const EarlierContents& earlier,
                                const std::vector<std::string>& paths);

// At start: restores what a journal records and removes it.
Result<void> recoverInterruptedEdit(const Config& config);

// Tests stop a commit between two replacements through this: called after
// each target is replaced with the count replaced so far. Empty in the
// command.
extern std::function<void(size_t replaced)> commitReplaceHook;

}  // namespace tavrine::mcp
