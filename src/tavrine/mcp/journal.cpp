/*
 * Replaces several project files as one transaction that outlives a crash. The earlier texts and
 * permission bits go into a journal, the new texts are staged beside their targets and renamed
 * into place one by one, and the journal is removed last. When a step fails, the files already
 * replaced are put back; when the process dies, the journal stays behind and
 * recoverInterruptedEdit restores from it. commitCandidate does not take the commit lock itself,
 * so recovery waits for a running commit only if the caller of that commit holds the lock.
 */
#include "tavrine/mcp/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <chrono>
#include <set>
#include <thread>
#include <utility>

#include "jsonvalue/record.h"
#include "support/json_writer.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

// Called after each path has been replaced or removed, with the number done so far; an empty
// function is skipped.
std::function<void(size_t replaced)> commitReplaceHook;

namespace {

struct JournalRecord {
  std::string protocol;
  // A path without a text did not exist before the edit, so restoring it means removing the file.
  std::map<std::string, std::optional<std::string>> before;
  std::map<std::string, int64_t> modes;  // absent in journals of earlier builds
};

void describeJson(jsonvalue::Fields& f, JournalRecord& r) {
  f.add("protocol", r.protocol).add("before", r.before).add("modes", r.modes);
}

// Permission bits with setuid, setgid and sticky; the file type bits of st_mode are masked off.
constexpr uint32_t kModeBits = 07777;

// A name without a slash gives the empty text, which absoluteOf turns into the project root.
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string absoluteOf(const Config& config, const std::string& relative) {
  return relative.empty() ? config.root : config.root + "/" + relative;
}

// A write may take only part of the text, so what was taken is cut off and the rest tried again.
// An interrupted call is repeated.
Result<void> writeAllFd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemCause(errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Flushes a directory's entries to stable storage; best effort.
void syncDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Makes the missing directories above `relative` (a file path) with `mode`.
Result<void> makeParents(const Config& config, const std::string& relative, mode_t mode) {
  // Stops at each slash, so "a/b/c.txt" makes "a" and then "a/b", but nothing for the file name. A
  // directory that exists already is no error.
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
    const std::string dir = absoluteOf(config, relative.substr(0, slash));
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return fail("mkdir " + dir + ": " + systemCause(errno));
  }
  return {};
}

// ".tavrine" and its "mcp-transactions": made when missing, and refused
// when either is a link or no directory.
Result<std::string> journalDirectory(const Config& config) {
  std::string dir = config.root;
  for (const char* name : {".tavrine", "mcp-transactions"}) {
    dir += "/";
    dir += name;
    struct stat st;
    // lstat looks at the entry itself, so a link to a directory does not pass the S_ISDIR test
    // below.
    if (::lstat(dir.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail("lstat " + dir + ": " + systemCause(errno));
      // Another process may make the directory between the lstat and this call. That is accepted,
      // and the second lstat checks what is really there.
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("mkdir " + dir + ": " + systemCause(errno));
      if (::lstat(dir.c_str(), &st) != 0) return fail("lstat " + dir + ": " + systemCause(errno));
    }
    if (!S_ISDIR(st.st_mode)) return fail("MCP transaction path is not a real directory");
  }
  return dir;
}

struct Staged {
  std::string temporary;  // absolute; empty when the path has no new content
  std::string target;     // absolute
};

// An entry whose file was renamed into place has had its temporary name cleared, so it is passed
// over here.
void removeStaged(const std::vector<Staged>& staged) {
  for (const Staged& s : staged)
    if (!s.temporary.empty()) (void)::unlink(s.temporary.c_str());
}

// Six letters or digits, fresh for each try.
std::string stagedSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string suffix(6, 'a');
  // The array's size counts the closing NUL, so one is taken off to leave the 62 letters and
  // digits.
  for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

// Has to accept every name that stage() builds. If the prefix or the suffix length changes in one
// place only, recovery no longer finds the leftovers.
bool isStagedName(std::string_view name) {
  if (name.size() != kStagedPrefix.size() + 6 || !name.starts_with(kStagedPrefix)) return false;
  for (char c : name.substr(kStagedPrefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Writes `text` into a fresh ".tavrine-mcp-" file beside `target`, flushed,
// with the bits `mode` (a file the commit creates: 0644, less the umask by
// the kernel's own rule).
Result<std::string> stage(const std::string& target, std::string_view text, std::optional<uint32_t> mode) {
  // The same directory means the same file system in the usual case, which rename needs to swap
  // the file in as one step.
  const std::string directory = target.substr(0, target.rfind('/') + 1);
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    path = directory + std::string(kStagedPrefix) + stagedSuffix();
    // O_EXCL makes the call fail on a name that exists, even a link, so no existing file is
    // written to. Only that failure leads to another name; any other ends the loop.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail("create temporary file in " + parentOf(target) + ": " + systemCause(errno));
  Result<void> written;
  // fchmod is not subject to the umask, so the copied bits are set exactly, whereas the 0644 given
  // to open is reduced by it.
  if (mode && ::fchmod(fd, *mode) != 0) written = fail(systemCause(errno));
  if (written) written = writeAllFd(fd, text);
  // The content is flushed before the caller renames the file; otherwise a crash could leave the
  // target's name on incomplete data.
  if (written && ::fsync(fd) != 0) written = fail(systemCause(errno));
  // The descriptor is closed in either case, but a close error is kept only when no earlier step
  // failed, so the first cause is reported.
  if (::close(fd) != 0 && written) written = fail(systemCause(errno));
  if (!written) {
    (void)::unlink(path.c_str());
    return fail("write " + path + ": " + written.error().message);
  }
  return path;
}

// Writes the target in place instead of staging it. Commit and recovery both keep the journal
// until restoring has ended, so a stop halfway through can be followed by another recovery.
Result<void> restoreOne(const Config& config, const std::string& path, const std::optional<std::string>& text,
                        std::optional<uint32_t> mode, std::set<std::string>& touchedDirectories) {
  auto clean = cleanWorkspacePath(config, path, false);
  if (!clean) return std::unexpected(clean.error());
  const std::string target = absoluteOf(config, path);
  // Noted before anything is changed; the caller flushes each directory once after all its paths.
  touchedDirectories.insert(absoluteOf(config, parentOf(path)));
  if (!text) {
    // A file that is already gone counts as restored, so repeating a restore does no harm.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return fail("remove " + target + ": " + systemCause(errno));
    return {};
  }
  if (auto made = makeParents(config, path, 0755); !made) return made;
  // O_NOFOLLOW refuses a target that is a link. The 0644 matters only when the file is created; an
  // existing one keeps its bits unless `mode` is given.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail("open " + target + ": " + systemCause(errno));
  Result<void> written;
  if (mode && ::fchmod(fd, *mode) != 0) written = fail(systemCause(errno));
  if (written) written = writeAllFd(fd, *text);
  if (written && ::fsync(fd) != 0) written = fail(systemCause(errno));
  if (::close(fd) != 0 && written) written = fail(systemCause(errno));
  if (!written) return fail("write " + target + ": " + written.error().message);
  return {};
}

// Nothing for an unknown path, which tells the writers to leave the bits as open made or found
// them.
std::optional<uint32_t> modeOf(const FileModes& modes, const std::string& path) {
  auto it = modes.find(path);
  if (it == modes.end()) return std::nullopt;
  return it->second & kModeBits;
}

// Removes the files a stopped commit staged in the directories of `paths`
// (regular files of the staged form only; a link or anything else is left).
void removeStagedLeftovers(const Config& config, const std::vector<std::string>& paths) {
  // A set, so a directory shared by several paths is scanned once.
  std::set<std::string> directories;
  for (const std::string& path : paths) directories.insert(absoluteOf(config, parentOf(path)));
  for (const std::string& dir : directories) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> staged;
    // A directory holds a bounded number of entries in practice; the
    // bound keeps a hostile one from holding the start forever.
    for (size_t seen = 0; seen < 1'000'000; ++seen) {
      dirent* e = ::readdir(d);
      if (!e) break;
      // Names are only collected here and removed after closedir, so the directory does not change
      // while it is being read.
      if (isStagedName(e->d_name)) staged.push_back(dir + "/" + e->d_name);
    }
    ::closedir(d);
    bool removed = false;
    for (const std::string& file : staged) {
      struct stat st;
      if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.c_str()) == 0) removed = true;
    }
    if (removed) syncDirectory(dir);
  }
}

}  // namespace

std::string journalPath(const Config& config) { return config.root + "/.tavrine/mcp-transactions/current.json"; }

// Paths that are missing, or are links or other special files, get no entry. modeOf then reports
// nothing for them.
FileModes currentModes(const Config& config, const std::vector<std::string>& paths) {
  FileModes modes;
  for (const std::string& path : paths) {
    struct stat st;
    if (::lstat(absoluteOf(config, path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      modes[path] = static_cast<uint32_t>(st.st_mode) & kModeBits;
  }
  return modes;
}

Result<std::string> encodeCommitJournal(const EarlierContents& before, const FileModes& modes) {
  json::Writer w(json::WriterOptions{.indent = false, .escapeHtml = true});
  w.beginObject();
  w.key("protocol");
  w.string(kJournalProtocol);
  w.key("before");
  w.beginObject();
  // A file that did not exist is written as null, which is distinct from an empty file, written as
  // "".
  for (const auto& [path, text] : before) {
    w.key(path);
    if (text) w.string(*text);
    else w.null();
  }
  w.endObject();
  if (!modes.empty()) {
    w.key("modes");
    w.beginObject();
    for (const auto& [path, mode] : modes) {
      w.key(path);
      w.integer(mode & kModeBits);
    }
    w.endObject();
  }
  w.endObject();
  return w.finish();
}

// The text goes to a temporary file in the journal directory, is flushed and then renamed, so a
// reader finds either no journal or a whole one, not a half-written one.
Result<void> writeCommitJournal(const Config& config, const EarlierContents& before, const FileModes& modes) {
  auto dir = journalDirectory(config);
  if (!dir) return std::unexpected(dir.error());
  auto text = encodeCommitJournal(before, modes);
  if (!text) return std::unexpected(text.error());
  std::string temporary = *dir + "/.journal-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return fail("create " + temporary + ": " + systemCause(errno));
  Result<void> written;
  if (::fchmod(fd, 0600) != 0) written = fail(systemCause(errno));
  if (written) written = writeAllFd(fd, *text);
  if (written && ::fsync(fd) != 0) written = fail(systemCause(errno));
  if (::close(fd) != 0 && written) written = fail(systemCause(errno));
  if (written && ::rename(temporary.c_str(), journalPath(config).c_str()) != 0) written = fail(systemCause(errno));
  if (!written) {
    (void)::unlink(temporary.c_str());
    return fail("write MCP transaction journal: " + written.error().message);
  }
  // Flushes the journal's new name before the caller starts changing project files; without it a
  // crash could keep the changes and lose the journal.
  syncDirectory(*dir);
  return {};
}

Result<void> removeCommitJournal(const Config& config) {
  const std::string path = journalPath(config);
  if (::unlink(path.c_str()) != 0) {
    // No journal is the wanted end state, so its absence is a success.
    if (errno == ENOENT) return {};
    return fail("remove " + path + ": " + systemCause(errno));
  }
  syncDirectory(parentOf(path));
  return {};
}

// Goes on after a failure so that as many files as possible are put back, and returns the first
// error. A path without an entry in `earlier` is skipped.
Result<void> restoreFilesSubset(const Config& config, const EarlierContents& earlier,
                                const std::vector<std::string>& paths, const FileModes& modes) {
  Result<void> first;
  std::set<std::string> directories;
  for (const std::string& path : paths) {
    auto it = earlier.find(path);
    if (it == earlier.end()) continue;
    auto restored = restoreOne(config, path, it->second, modeOf(modes, path), directories);
    // `first` tests true while it holds no error, so later failures do not overwrite it.
    if (!restored && first) first = std::move(restored);
  }
  for (const std::string& dir : directories) syncDirectory(dir);
  return first;
}

Result<void> restoreFiles(const Config& config, const EarlierContents& earlier, const FileModes& modes) {
  std::vector<std::string> paths;
  for (const auto& [path, text] : earlier) paths.push_back(path);
  return restoreFilesSubset(config, earlier, paths, modes);
}

// A path with an entry in `newContents` receives that text; one without is deleted. All texts are
// staged before the first rename, so a full disk or a refused path shows up while every target is
// still untouched.
Result<void> commitCandidate(const Config& config, const std::vector<std::string>& paths, const FileMap& newContents,
                             const EarlierContents& earlier, const FileModes& modes) {
  // The bits of the files as they are now: what a staged file copies, and
  // what a failure or a recovery puts back.
  const FileModes earlierModes = currentModes(config, paths);
  if (auto journal = writeCommitJournal(config, earlier, earlierModes); !journal) return journal;
  // True only for a path whose earlier text exists; an entry without a text means the file is new.
  auto hasEarlier = [&](const std::string& path) {
    auto it = earlier.find(path);
    return it != earlier.end() && it->second.has_value();
  };

  std::vector<Staged> staged;
  for (const std::string& path : paths) {
    // Up to this point only the journal has been written, so a failure needs no restoring:
    // dropping the staged files and the journal is enough.
    if (auto clean = cleanWorkspacePath(config, path, hasEarlier(path)); !clean) {
      removeStaged(staged);
      (void)removeCommitJournal(config);
      return fail("revalidate " + path + " before staging: " + clean.error().message);
    }
    Staged s{{}, absoluteOf(config, path)};
    auto content = newContents.find(path);
    if (content != newContents.end()) {
      auto made = makeParents(config, path, 0755);
      // The bits of the file on disk win. `modes` serves a path with no regular file there now,
      // and when neither knows the path, the 0644 less the umask stays.
      std::optional<uint32_t> mode = modeOf(earlierModes, path);
      if (!mode) mode = modeOf(modes, path);
      auto temporary =
          made ? stage(s.target, content->second, mode) : Result<std::string>(std::unexpected(made.error()));
      if (!temporary) {
        removeStaged(staged);
        (void)removeCommitJournal(config);
        return std::unexpected(temporary.error());
      }
      s.temporary = std::move(*temporary);
    }
    // Deletions are pushed as well, with an empty temporary name, because the next loop relies on
    // staged[i] belonging to paths[i].
    staged.push_back(std::move(s));
  }

  std::vector<std::string> replaced;
  std::set<std::string> directories;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    Result<void> step;
    // Checked a second time because the tree may have changed while the other files were being
    // staged.
    if (auto clean = cleanWorkspacePath(config, path, hasEarlier(path)); !clean) {
      step = fail("revalidate " + path + " before commit: " + clean.error().message);
    } else if (!staged[i].temporary.empty()) {
      // The rename swaps the new text in as one step. Clearing the name afterwards marks the file
      // as no longer staged, so a later cleanup does not try to remove it.
      if (::rename(staged[i].temporary.c_str(), staged[i].target.c_str()) != 0)
        step = fail("commit " + path + ": " + systemCause(errno));
      else
        staged[i].temporary.clear();
    } else if (::unlink(staged[i].target.c_str()) != 0 && errno != ENOENT) {
      step = fail("commit " + path + ": " + systemCause(errno));
    }
    // The failing path is not in `replaced`, since its rename or unlink did not take effect; only
    // the paths before it are put back. The journal is still there during that work.
    if (!step) {
      (void)restoreFilesSubset(config, earlier, replaced, earlierModes);
      (void)removeCommitJournal(config);
      removeStaged(staged);
      return step;
    }
    replaced.push_back(path);
    directories.insert(absoluteOf(config, parentOf(path)));
    if (commitReplaceHook) commitReplaceHook(replaced.size());
  }
  // The renames reach the disk before the journal that could undo them goes.
  for (const std::string& dir : directories) syncDirectory(dir);
  // Removing the journal is what ends the transaction: as long as it exists, a recovery would
  // bring the earlier texts back.
  if (auto removed = removeCommitJournal(config); !removed)
    return fail("finish MCP transaction: " + removed.error().message);
  return {};
}

// Takes an flock on a file in the journal directory. The kernel drops the lock when the process
// ends, so a crashed holder does not block others, and the file itself stays in place.
Result<CommitLock> CommitLock::Take(const Config& config) {
  auto dir = journalDirectory(config);
  if (!dir) return std::unexpected(dir.error());
  const std::string path = *dir + "/" + std::string(kCommitLockName);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("open " + path + ": " + systemCause(errno));
  // Built before the lock is won, so that each failing return below closes the descriptor through
  // the destructor.
  CommitLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCommitLockWaitSeconds);
  auto pause = std::chrono::milliseconds(1);
  // The non-blocking form is polled because a blocking flock has no time limit.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail("lock " + path + ": " + systemCause(errno));
    if (std::chrono::steady_clock::now() >= deadline)
      return fail("another process has held the project's commit lock for " +
                  std::to_string(kCommitLockWaitSeconds) + " seconds");
    std::this_thread::sleep_for(pause);
    // The pauses grow from 1 ms through 2, 4, 8, 16 and 32, then stay at 50, so a short commit is
    // noticed quickly and a long one costs little.
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return lock;
}

// The source is left with -1, so its destructor does not close the descriptor and with it give up
// the lock.
CommitLock::CommitLock(CommitLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

CommitLock::~CommitLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

Result<void> recoverInterruptedEdit(const Config& config) {
  const std::string path = journalPath(config);
  // A journal may be another server's commit in progress: it is read only
  // once that commit has ended, by when it is gone unless its process died.
  struct stat seen;
  // Without a journal there is nothing to do and no lock is taken. Any other lstat error goes on,
  // to be reported by the open below if it persists.
  if (::lstat(path.c_str(), &seen) != 0 && errno == ENOENT) return {};
  auto lock = CommitLock::Take(config);
  if (!lock) return std::unexpected(lock.error());
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // The journal was seen before the lock was taken; the commit that owned it has finished since.
    if (errno == ENOENT) return {};
    return fail("open " + path + ": " + systemCause(errno));
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return fail("read " + path + ": " + systemCause(e));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  JournalRecord record;
  if (auto decoded = decodeStrictText(text, record); !decoded)
    return fail("invalid transaction journal: " + decoded.error().message);
  if (record.protocol != kJournalProtocol || record.before.empty()) return fail("invalid transaction journal contract");
  // Nothing is written until every path has passed: a journal that came
  // with a cloned repository must not reach outside the project's files.
  for (const auto& [p, earlier] : record.before) {
    auto clean = cleanWorkspacePath(config, p, false);
    if (!clean) return fail("invalid transaction path " + p + ": " + clean.error().message);
    if (!mcpAllowedProjectPath(p))
      return fail("invalid transaction path " + p + ": path is not an editable Tavrine project file");
    // Looks at each directory name in the path: for "a/b/c" it tests "a" and "b". The file name
    // was covered by the check above.
    for (size_t start = 0, slash; (slash = p.find('/', start)) != std::string::npos; start = slash + 1)
      if (mcpIgnoredProjectDirectory(std::string_view(p).substr(start, slash - start)))
        return fail("invalid transaction path " + p + ": path lies in an ignored directory");
  }
  EarlierContents before(record.before.begin(), record.before.end());
  FileModes modes;
  std::vector<std::string> paths;
  // Bits for a path that has no earlier entry, and negative values, are dropped.
  for (const auto& [p, mode] : record.modes)
    if (before.contains(p) && mode >= 0) modes[p] = static_cast<uint32_t>(mode) & kModeBits;
  for (const auto& [p, earlier] : before) paths.push_back(p);
  // On failure the journal is left in place, so the next recovery can try again.
  if (auto restored = restoreFiles(config, before, modes); !restored) return restored;
  // The commit stages every new text beside its target after the journal
  // is written: whatever it left there goes before the journal does.
  removeStagedLeftovers(config, paths);
  return removeCommitJournal(config);
}

}  // namespace tavrine::mcp
