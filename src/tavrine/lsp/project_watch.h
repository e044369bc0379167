// Whether the project's files on disk may have changed since the last walk:
// the walk watches every directory it lists, so while no event has arrived
// the files it read are still those on disk and need not be walked again.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace tavrine::lsp
