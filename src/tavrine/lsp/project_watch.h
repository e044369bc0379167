// Whether the project's files on disk may have changed since the last walk:
// the walk watches every directory it lists, so while no event has arrived
// the files it read are still those on disk and need not be walked again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrine::lsp {

class ProjectWatch {
 public:
  ProjectWatch() = default;
  ProjectWatch(const ProjectWatch&) = delete;
  ProjectWatch& operator=(const ProjectWatch&) = delete;
  ~ProjectWatch();

  // True while the walk of `root` that `settle` vouched for still holds:
  // the root is the same directory and no directory watched changed.
  bool holds(const std::string& root);
  // Forgets every watch, before a walk of `root` starts.
  void begin(const std::string& root);
  // Watches a directory before the walk lists it, so that a change made
  // while it is read is seen by the next request; false when it cannot be.
  bool watch(const std::string& directory);
  // The walk is over; it is trusted only if every directory was watched
  // and every file it read lies in one of them (not a link to elsewhere).
  void settle(bool trusted);

 private:
  void close();
  // Reads every waiting event; true when there was any (or the queue
  // overflowed, or reading failed).
  bool drained();

  int fd = -1;
  bool valid = false;
  std::string root;
  uint64_t rootDevice = 0;
  uint64_t rootInode = 0;
};

// Whether the search for a manifest from a directory up through its parents
// may answer otherwise than it did: each directory of the chain is watched
// for an entry of the manifest's name, or of the next directory down the
// chain, appearing, going or changing, and for itself going. Other entries
// of those directories (a temporary directory's, say) are passed over.
class SearchWatch {
 public:
  SearchWatch() = default;
  SearchWatch(const SearchWatch&) = delete;
  SearchWatch& operator=(const SearchWatch&) = delete;
  ~SearchWatch();

  // Watches the chain: a directory, then each parent in turn. False when
  // one of them could not be watched (nothing holds then).
  bool arm(const std::vector<std::string>& chain, const std::string& file);
  // True while no change that matters arrived since `arm`.
  bool holds();
  void clear();

 private:
  int fd = -1;
  bool valid = false;
  std::string file_;
  std::map<int, std::string> below_;  // watch to the name of the chain's next directory down ("" for the first)
};

}  // namespace tavrine::lsp
