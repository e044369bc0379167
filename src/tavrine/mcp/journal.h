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
// Path to the permission bits (07777) of a file before the transaction.
using FileModes = std::map<std::string, uint32_t>;

// The permission bits of those `paths` that are regular files now.
FileModes currentModes(const Config& config, const std::vector<std::string>& paths);

// The journal's place: ".tavrine/mcp-transactions/current.json" at the root.
std::string journalPath(const Config& config);

// The journal's text: compact, "protocol" first, then "before" with its
// paths in ascending byte order, texts escaped as on the wire, then, when
// any is known, "modes": the earlier files' permission bits by path.
Result<std::string> encodeCommitJournal(const EarlierContents& before, const FileModes& modes = {});

Result<void> writeCommitJournal(const Config& config, const EarlierContents& before, const FileModes& modes = {});
Result<void> removeCommitJournal(const Config& config);

// Commits `paths` (ascending): each with a new content is replaced by it,
// each without is removed. A replaced file keeps the permission bits it
// has; a file that does not exist gets its bits from `modes` when listed
// there (undo putting back a deleted file), else 0644 less the umask, as
// any new file of the user's. On failure the earlier contents are back.
Result<void> commitCandidate(const Config& config, const std::vector<std::string>& paths, const FileMap& newContents,
                             const EarlierContents& earlier, const FileModes& modes = {});

// Puts paths back: earlier texts written in place (the path checked again
// and opened without following a link, then flushed) with their bits from
// `modes` when listed, created files removed; the directories are flushed
// too. Every path is tried; the first failure is returned.
Result<void> restoreFiles(const Config& config, const EarlierContents& earlier, const FileModes& modes = {});
Result<void> restoreFilesSubset(const Config& config, const EarlierContents& earlier,
                                const std::vector<std::string>& paths, const FileModes& modes = {});

// At start: restores what a journal records (texts and modes), removes the
// files a stopped commit staged beside its targets, then the journal.
Result<void> recoverInterruptedEdit(const Config& config);

// Commits to one root, from any number of agent servers, one at a time:
// an advisory lock (flock) on ".tavrine/mcp-transactions/commit.lock",
// taken before a transaction reads the project it commits against for the
// last time and released once the committed project has been read back, so
// that an edit quoting a revision another process has just replaced is
// refused as stale, never written over it. The lock goes with the
// descriptor, so a process that dies holding it frees it.
class CommitLock {
 public:
  // Waits for the lock, up to kCommitLockWaitSeconds; refused when ".tavrine"
  // or its "mcp-transactions" is a link or no directory.
  static Result<CommitLock> Take(const Config& config);
  CommitLock(CommitLock&& other) noexcept;
  CommitLock& operator=(CommitLock&&) = delete;
  ~CommitLock();

 private:
  explicit CommitLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

inline constexpr std::string_view kCommitLockName = "commit.lock";
// A commit holds the lock for milliseconds; a holder stopped for longer
// than this is reported rather than waited for without end.
inline constexpr int kCommitLockWaitSeconds = 30;

// The staged files' names: this prefix and six letters or digits.
inline constexpr std::string_view kStagedPrefix = ".tavrine-mcp-";

// Tests stop a commit between two replacements through this: called after
// each target is replaced with the count replaced so far. Empty in the
// command.
extern std::function<void(size_t replaced)> commitReplaceHook;

}  // namespace tavrine::mcp
