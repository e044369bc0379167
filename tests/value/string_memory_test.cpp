// String objects reuse freed memory per thread: a block is never handed to
// two live Strings, and Strings freed on another thread than their own are
// reused there with their new texts intact.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "value/plain.h"

namespace tavrine::value {
namespace {

std::vector<Ref<String>> madeStrings(const std::string& prefix, size_t n) {
  std::vector<Ref<String>> out;
  for (size_t i = 0; i < n; ++i) out.push_back(make<String>(prefix + std::to_string(i)));
  return out;
}

void expectIntactAndDistinct(const std::vector<Ref<String>>& strings, const std::string& prefix) {
  std::set<const String*> blocks;
  for (size_t i = 0; i < strings.size(); ++i) {
    EXPECT_EQ(strings[i]->text(), prefix + std::to_string(i));
    blocks.insert(strings[i].get());
  }
  EXPECT_EQ(blocks.size(), strings.size());
}

TEST(StringMemory, FreedBlocksAreReusedOnceEachAcrossThreads) {
  // More than a thread keeps, so that some go back to the heap as well.
  constexpr size_t kCount = 200;
  std::vector<Ref<String>> fromMain = madeStrings("main ", kCount);
  std::vector<Ref<String>> fromWorker;
  std::thread worker([&] {
    fromMain.clear();  // freed here: this thread's list takes them
    fromWorker = madeStrings("worker ", kCount);
    expectIntactAndDistinct(fromWorker, "worker ");
  });
  worker.join();
  expectIntactAndDistinct(fromWorker, "worker ");
  // Freed back on this thread and made again in turns.
  for (int round = 0; round < 3; ++round) {
    std::vector<Ref<String>> again = madeStrings("round " + std::to_string(round) + " ", kCount);
    if (round == 1) fromWorker.clear();
    expectIntactAndDistinct(again, "round " + std::to_string(round) + " ");
  }
}

}  // namespace
}  // namespace tavrine::value
