// What a change lets go of that is slow to free (the parse of a text
// edited away: tens of milliseconds of small blocks on a large document)
// is freed on a thread of its own, oldest first, so that neither the
// thread answering requests nor a publication, which the next change
// waits for, spends that time.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrine::lsp {

class Releaser {
 public:
  Releaser() = default;
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  // Everything handed has been freed once it is destroyed.
  ~Releaser();

  // Lets `held` go on the releasing thread (started with the first).
  void hand(std::shared_ptr<const void> held);

 private:
  void run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<const void>> pending_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tavrine::lsp
