#include "phase0/syntax/node_arena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/phase0/program_generator.h"
#include "phase0/syntax/compact_list.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_clone.h"
#include "phase0/syntax/syntax_json.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {
namespace {

using Strings = CompactList<std::string>;

// Whether the page holding `p` is mapped: mincore fails on unmapped memory.
bool mapped(const void* p) {
  const uintptr_t page = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(sysconf(_SC_PAGESIZE) - 1);
  unsigned char resident = 0;
  return mincore(reinterpret_cast<void*>(page), 1, &resident) == 0;
}

std::string longText(int i) { return "a text too long for the small buffer, number " + std::to_string(i); }

TEST(NodeArena, ListsOutliveTheirArenaAndTheLastOneUnmapsTheChunk) {
  Strings a, b;
  const void* block = nullptr;
  {
    NodeArena arena(false);
    NodeArenaScope scope(arena);
    a.push_back(longText(1));
    b.push_back(longText(2));
    block = a.data();
  }
  EXPECT_TRUE(mapped(block));
  Strings moved = std::move(a);
  EXPECT_EQ(moved.data(), block);
  // Grown outside any scope: the new block is the heap's, the old one released.
  for (int i = 3; i < 40; ++i) moved.push_back(longText(i));
  EXPECT_EQ(moved.front(), longText(1));
  EXPECT_EQ(moved.back(), longText(39));
  EXPECT_TRUE(mapped(block));  // b still holds the chunk
  EXPECT_EQ(b.front(), longText(2));
  b = Strings{};
  EXPECT_FALSE(mapped(block));
}

TEST(NodeArena, ChunksAreReleasedOneByOneInAnyOrder) {
  std::vector<Strings> lists;
  {
    NodeArena arena(false);
    NodeArenaScope scope(arena);
    // About four chunks of one-string lists.
    for (size_t bytes = 0; bytes < 4 * NodeArena::kChunkBytes; bytes += 48) {
      lists.emplace_back().push_back("x");
    }
  }
  const uintptr_t mask = ~uintptr_t(NodeArena::kChunkBytes - 1);
  const uintptr_t first = reinterpret_cast<uintptr_t>(lists.front().data()) & mask;
  const uintptr_t last = reinterpret_cast<uintptr_t>(lists.back().data()) & mask;
  ASSERT_NE(first, last);
  // Release every list of the first chunk from the back: it goes only with its last block.
  size_t end = 0;
  while (end < lists.size() && (reinterpret_cast<uintptr_t>(lists[end].data()) & mask) == first) ++end;
  for (size_t i = end; i-- > 0;) {
    EXPECT_TRUE(mapped(reinterpret_cast<void*>(first)));
    lists[i] = Strings{};
  }
  EXPECT_FALSE(mapped(reinterpret_cast<void*>(first)));
  EXPECT_TRUE(mapped(reinterpret_cast<void*>(last)));
  EXPECT_EQ(lists.back().front(), "x");
  lists.clear();
  EXPECT_FALSE(mapped(reinterpret_cast<void*>(last)));
}

TEST(NodeArena, LargeBlocksHaveMappingsOfTheirOwnAndScopesNest) {
  NodeArena outer(false), inner(false);
  EXPECT_EQ(NodeArena::current(), nullptr);
  Strings small, big;
  {
    NodeArenaScope a(outer);
    {
      NodeArenaScope b(inner);
      EXPECT_EQ(NodeArena::current(), &inner);
    }
    EXPECT_EQ(NodeArena::current(), &outer);
    small.push_back(longText(0));
    // Three chunks' worth: the block spans them all and is the mapping's only one.
    for (size_t i = 0; i < 3 * NodeArena::kChunkBytes / sizeof(std::string); ++i) big.push_back(longText(1));
  }
  const char* first = reinterpret_cast<const char*>(big.data());
  const char* last = reinterpret_cast<const char*>(&big.back());
  EXPECT_TRUE(mapped(first) && mapped(last));
  big = Strings{};
  EXPECT_FALSE(mapped(first) || mapped(last));
  EXPECT_TRUE(mapped(small.data()));
  EXPECT_EQ(small.front(), longText(0));
  EXPECT_EQ(NodeArena::current(), nullptr);
}

TEST(NodeArena, AnOpenChunkStaysWhileItsArenaMayStillCutFromIt) {
  const void* block = nullptr;
  {
    NodeArena arena(false);
    NodeArenaScope scope(arena);
    {
      Strings a;
      a.push_back(longText(1));
      block = a.data();
      // Released on another thread before the arena counted it in.
      std::thread([list = std::move(a)]() mutable { list = Strings{}; }).join();
    }
    EXPECT_TRUE(mapped(block));
    Strings b;
    b.push_back(longText(2));
    EXPECT_EQ(b.front(), longText(2));
  }
  EXPECT_FALSE(mapped(block));
}

TEST(NodeArena, BatchedReleasesApplyWhenTheChunkChangesOrTheBatchCloses) {
  std::vector<Strings> first, second;
  {
    NodeArena one(false), two(false);
    {
      NodeArenaScope scope(one);
      for (int i = 0; i < 3; ++i) first.emplace_back().push_back(longText(i));
    }
    NodeArenaScope scope(two);
    second.emplace_back().push_back(longText(9));
  }
  const void* a = first.front().data();
  const void* b = second.front().data();
  {
    ReleaseBatch outer;
    {
      ReleaseBatch inner;
      first.clear();
    }
    EXPECT_TRUE(mapped(a));  // only the outermost batch applies them
    second.clear();           // another chunk: the first one's releases go in
    EXPECT_FALSE(mapped(a));
    EXPECT_TRUE(mapped(b));
  }
  EXPECT_FALSE(mapped(b));
}

TEST(NodeArena, RewoundOnlyOnceEveryBlockOfItsChunkIsReleased) {
  NodeArena arena(false);
  NodeArenaScope scope(arena);
  Strings first;
  first.push_back(longText(1));
  const void* start = first.data();
  // A live block keeps the chunk as it is: the next block comes after it.
  Strings live;
  live.push_back(longText(2));
  first = Strings{};
  arena.rewind();
  Strings after;
  after.push_back(longText(3));
  EXPECT_NE(after.data(), start);
  // Every block released, the chunk is cut from its start again; a release
  // still gathered in a batch counts as made.
  {
    ReleaseBatch batch;
    live = Strings{};
    after = Strings{};
    arena.rewind();
  }
  Strings again;
  again.push_back(longText(4));
  EXPECT_EQ(again.data(), start);
  EXPECT_EQ(again.front(), longText(4));
  // The rewound chunk is counted afresh: releasing its one block leaves it
  // open and mapped, and the arena's end unmaps it.
  again = Strings{};
  EXPECT_TRUE(mapped(start));
}

TEST(ScratchArena, StandardListsOverTheArenaOrTheHeap) {
  // Room for a few hundred strings: the growing list soon spills to the heap.
  ScratchArena arena(16 << 10, false);
  for (ScratchArena* where : {&arena, static_cast<ScratchArena*>(nullptr)}) {
    std::vector<std::string, ScratchAllocator<std::string>> list{ScratchAllocator<std::string>(where)};
    std::vector<size_t, ScratchAllocator<size_t>> small{ScratchAllocator<size_t>(where)};
    for (int i = 0; i < 20000; ++i) {
      list.push_back(longText(i));
      if (i < 100) small.push_back(static_cast<size_t>(i));
    }
    EXPECT_EQ(list[12345], longText(12345));
    EXPECT_EQ(small[99], 99u);
  }
}

TEST(NodeArena, BoxedFormsFromEitherSourceAreFreedAlike) {
  Term group;
  {
    NodeArena arena(false);
    NodeArenaScope scope(arena);
    group.expr = makeForm();
    group.expr->terms.emplace_back().text = longText(1);
  }
  Term heap;
  Form inside;
  inside.terms.emplace_back().text = longText(2);
  heap.expr = makeForm(std::move(inside));
  std::swap(group.expr, heap.expr);
  EXPECT_EQ(group.expr->terms.front().text, longText(2));
  EXPECT_EQ(heap.expr->terms.front().text, longText(1));
}

// A large tree's nodes live in huge-page chunks; clones, moves and teardown
// on another thread must see the same tree and free it all.
TEST(NodeArena, ParsedTreesCanBeClonedAndFreedElsewhere) {
  std::string text;
  for (uint32_t seed = 1; text.size() < (256u << 10); ++seed) text += testing::ProgramGenerator(seed).program(3);
  ParseResult parsed = Parse(text);
  ASSERT_TRUE(parsed.diagnostics.empty()) << parsed.diagnostics.front().Error();
  const std::string expected = ParseResultJSON(parsed).value();
  ParseResult copy = CloneParseResult(parsed);
  const void* first = parsed.module->forms.front().terms.data();
  std::thread([tree = std::move(parsed)]() mutable { tree = ParseResult{}; }).join();
#ifndef __SANITIZE_ADDRESS__  // where the reader takes its nodes from the heap
  EXPECT_FALSE(mapped(first));
#endif
  EXPECT_EQ(ParseResultJSON(copy).value(), expected);
}

}  // namespace
}  // namespace tavrine::phase0
