// The hashed storage of large dictionaries: a persistent hash trie.
//
// Each node holds up to 32 slots picked by five bits of the key's hash, a
// slot being an entry or a child node; keys whose 64 hash bits all agree
// share a collision node at the bottom. Nodes are reference-counted and
// changed in place only while one holder alone can reach them, so an
// update of a dictionary that nothing else holds changes its nodes, and an
// update of a shared one copies only the path to the key (at most 14
// nodes), never the whole dictionary. Entries come in hash order, which is
// why every displayed or written order sorts the keys.
//
// A large trie lives mostly outside the caches, so a walk down is laid out
// to wait for one cache line per level: a node keeps its slots in its own
// block, each slot is one aligned line, and a child's slot carries the
// child's bitmap, so the slot to read next is known before the child's
// header arrives.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "value/value.h"

namespace tavrine::value {

class TrieNode;

// An entry's key: up to 22 bytes in place, which is most keys, longer ones
// in a block of their own. A key in place copies and moves as three words,
// which is most of what a path copy of a node does.
class TrieKey {
 public:
  TrieKey() : inline_{} {}
  explicit TrieKey(std::string_view text) : inline_{} {
    if (text.size() < kTag) {
      std::memcpy(inline_, text.data(), text.size());
      inline_[kTag] = static_cast<char>(text.size());
    } else {
      char* data = new char[text.size()];
      std::memcpy(data, text.data(), text.size());
      setLong(data, text.size());
    }
  }
  TrieKey(const TrieKey& o) {
    if (o.isLong()) {
      std::string_view text = o;
      char* data = new char[text.size()];
      std::memcpy(data, text.data(), text.size());
      setLong(data, text.size());
    } else {
      std::memcpy(inline_, o.inline_, sizeof inline_);
    }
  }
  TrieKey(TrieKey&& o) noexcept {
    std::memcpy(inline_, o.inline_, sizeof inline_);
    o.inline_[kTag] = 0;
  }
  TrieKey& operator=(TrieKey o) noexcept {
    char saved[sizeof inline_];
    std::memcpy(saved, inline_, sizeof inline_);
    std::memcpy(inline_, o.inline_, sizeof inline_);
    std::memcpy(o.inline_, saved, sizeof inline_);
    return *this;
  }
  ~TrieKey() {
    if (isLong()) delete[] longData();
  }

  operator std::string_view() const {
    if (isLong()) return {longData(), longSize()};
    return {inline_, static_cast<size_t>(static_cast<unsigned char>(inline_[kTag]))};
  }
  friend bool operator==(const TrieKey& k, std::string_view text) { return std::string_view(k) == text; }
  void clear() { *this = TrieKey(); }

 private:
  static constexpr size_t kTag = 23;  // the last byte: the length in place, or kLong
  static constexpr char kLong = static_cast<char>(0xff);

  bool isLong() const { return inline_[kTag] == kLong; }
  char* longData() const {
    char* data;
    std::memcpy(&data, inline_, sizeof data);
    return data;
  }
  size_t longSize() const {
    size_t size;
    std::memcpy(&size, inline_ + sizeof(char*), sizeof size);
    return size;
  }
  void setLong(char* data, size_t size) {
    std::memcpy(inline_, &data, sizeof data);
    std::memcpy(inline_ + sizeof(char*), &size, sizeof size);
    inline_[kTag] = kLong;
  }

  char inline_[24];
};
static_assert(sizeof(TrieKey) == 24);

struct alignas(64) TrieSlot {
  uint64_t hash = 0;    // the entry's key hash; in a child's slot, the child's bitmap
  TrieKey name;         // the entry's key, when `child` is null
  Value value;          // persistent register value
  Ref<TrieNode> child;  // a node below, or null
};
static_assert(sizeof(TrieSlot) == 64);

class alignas(64) TrieNode final : public Object {
 public:
  static constexpr unsigned kBits = 5;
  // A node at this shift or deeper is a collision node (no hash bits left).
  static constexpr unsigned kCollisionShift = 64;

  // An empty node with room for `capacity` slots.
  static Ref<TrieNode> make(uint32_t capacity);

  uint32_t bitmap = 0;  // which of the 32 slots are used (0 in a collision node)

  // In slot order; a collision node keeps entries in insertion order.
  uint32_t size() const { return count_; }
  uint32_t capacity() const { return capacity_; }
  TrieSlot* slots() { return reinterpret_cast<TrieSlot*>(this + 1); }
  const TrieSlot* slots() const { return reinterpret_cast<const TrieSlot*>(this + 1); }
  // Puts `slot` at `index`, moving the later ones up; there must be room.
  void insert(uint32_t index, TrieSlot slot);
  // Fills this empty node with `n` slots made by `place(to, i)`.
  template <class Place>
  void fill(uint32_t n, Place place) {
    for (uint32_t i = 0; i < n; ++i) place(&slots()[i], i);
    count_ = n;
  }
  // Fills this empty node with `n` slots made by `place(to, from[i])`.
  template <class Source, class Place>
  void adopt(Source* from, uint32_t n, Place place) {
    fill(n, [&](TrieSlot* to, uint32_t i) { place(to, from[i]); });
  }

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;

  // The slots share the node's block, whose size only the node knows.
  static void operator delete(TrieNode* node, std::destroying_delete_t);

 private:
  explicit TrieNode(uint32_t capacity) : Object(ObjectKind::Other), capacity_(capacity) {}
  ~TrieNode() override;

  uint32_t count_ = 0;
  uint32_t capacity_;
};
static_assert(sizeof(TrieNode) == 64);

// std::hash<std::string_view> of the key, computed inline: entries come in
// its order, which some messages show (the first of several unknown fields),
// so the values must stay the library's. The library's is a call that
// handles every length in one loop; keys are mostly short.
inline uint64_t trieHash(std::string_view key) {
  constexpr uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
  const auto mix = [](uint64_t v) { return v ^ (v >> 47); };
  const char* p = key.data();
  const size_t n = key.size();
  uint64_t h = uint64_t{0xc70f6907} ^ (n * kMul);
  for (const char* end = p + (n & ~size_t{7}); p != end; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h ^= mix(word * kMul) * kMul;
    h *= kMul;
  }
  if (size_t tail = n & 7) {
    uint64_t word = 0;
    for (size_t i = tail; i-- > 0;) word = (word << 8) + static_cast<unsigned char>(p[i]);
    h ^= word;
    h *= kMul;
  }
  return mix(mix(h) * kMul);
}

// The value under `key`, or nullptr.
const Value* trieFind(const TrieNode* root, uint64_t hash, std::string_view key);

// The entry of `key`, or nullptr; `exclusive` says whether every node on
// the way down had one holder, so that the holder of the root alone can
// reach the entry.
const TrieSlot* trieFindSlot(const TrieNode* root, uint64_t hash, std::string_view key, bool& exclusive);

// Puts `key`. `root` may be null (an empty trie) and is replaced by a copy
// when someone else holds it; so is every node on the path. True when the
// key was there already.
bool trieInsert(Ref<TrieNode>& root, uint64_t hash, std::string_view key, Value value);

// The key that sorts entries in a trie's order: the hash's five-bit chunks
// from the low end first (a node's slots go by the chunk of its level), the
// last four bits last.
inline uint64_t trieOrderKey(uint64_t hash) {
  uint64_t key = 0;
  for (unsigned shift = 0; shift < 60; shift += TrieNode::kBits) key = (key << 5) | ((hash >> shift) & 31u);
  return (key << 4) | (hash >> 60);
}

// Makes the slot of the `i`th entry of an ordered build at `to`.
using TrieTake = void (*)(void* context, size_t i, TrieSlot* to);

// The trie of the entries whose hashes are `hashes`, given in the trie's
// order (by trieOrderKey, keys of equal hashes in the order they came): the
// very trie that inserting them one by one in the order they came builds,
// node for node, made in one pass without walking it per entry. Null for
// no entries.
Ref<TrieNode> trieFromOrdered(std::span<const uint64_t> hashes, TrieTake take, void* context);

// Visits every entry (key, value) in hash order, without recursion.
template <class F>
void trieEach(const TrieNode* root, F&& visit) {
  if (!root) return;
  struct Step {
    const TrieNode* node;
    size_t next;
  };
  // 13 levels of five bits, then one collision node.
  Step stack[16];
  size_t depth = 0;
  stack[depth++] = {root, 0};
  while (depth > 0) {
    Step& top = stack[depth - 1];
    if (top.next == top.node->size()) {
      --depth;
      continue;
    }
    const TrieSlot& s = top.node->slots()[top.next++];
    if (s.child) stack[depth++] = {s.child.get(), 0};
    else visit(std::string_view(s.name), s.value);
  }
}

}  // namespace tavrine::value
