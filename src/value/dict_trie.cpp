#include "value/dict_trie.h"

#include <bit>
#include <functional>
#include <utility>

#include "value/block_cache.h"

namespace tavrine::value {

namespace {

constexpr uint32_t kFanOut = 32;
constexpr std::align_val_t kNodeAlignment{alignof(TrieNode)};

// Freed node blocks by capacity (1, 2, 4, ... 32 slots): a path copy makes
// and drops one node per level, and an aligned block from the heap costs
// several times a kept one.
constexpr uint32_t kClasses = 6;
constexpr uint32_t keptNodes(size_t) { return 16; }

void freeNodeBlock(void* block) { ::operator delete(block, kNodeAlignment); }
thread_local BlockCache<kClasses, keptNodes, freeNodeBlock> blockCache;

// The class of a block of `capacity` slots, or kClasses when the capacity
// is no power of two of the fan-out or less (a large collision node).
uint32_t blockClass(uint32_t capacity) {
  // No std::has_single_bit: without a population-count instruction it is a call.
  if (capacity > kFanOut || (capacity & (capacity - 1)) != 0) return kClasses;
  return static_cast<uint32_t>(std::countr_zero(capacity));
}

void* allocateBlock(uint32_t capacity) {
  const uint32_t c = blockClass(capacity);
  if (c < kClasses)
    if (void* block = blockCache.take(c)) return block;
  return ::operator new(sizeof(TrieNode) + size_t{capacity} * sizeof(TrieSlot), kNodeAlignment);
}

void freeBlock(void* block, uint32_t capacity) {
  const uint32_t c = blockClass(capacity);
  if (c < kClasses) return blockCache.give(c, block);
  freeNodeBlock(block);
}

uint32_t slotBit(uint64_t hash, unsigned shift) { return 1u << ((hash >> shift) & 31u); }

// The bits below a slot's, counted inline at every level of a walk: the
// build targets processors without a population-count instruction, where
// std::popcount is a library call.
size_t slotIndex(uint32_t bitmap, uint32_t bit) {
  uint32_t x = bitmap & (bit - 1);
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return static_cast<size_t>((x * 0x01010101u) >> 24);
}

// Room for `needed` slots, and `slack` more while the fan-out allows:
// nodes grow by doubling (a collision node past the fan-out too), so a run
// of inserts into one node moves its slots a logarithmic number of times.
uint32_t roomFor(uint32_t needed, uint32_t slack) {
  const uint32_t room = std::bit_ceil(needed + slack);
  return needed <= kFanOut ? std::min(room, kFanOut) : room;
}

// A copy of `node` with room for `capacity` slots: it shares the children,
// which are copied in turn only on the way down.
Ref<TrieNode> copyOf(const TrieNode& node, uint32_t capacity) {
  auto copy = TrieNode::make(capacity);
  copy->bitmap = node.bitmap;
  copy->adopt(node.slots(), node.size(), [](TrieSlot* to, const TrieSlot& from) {
    // Most slots near the root are children: their key and value are empty.
    if (from.child) ::new (to) TrieSlot{from.hash, TrieKey(), Value(), from.child};
    else ::new (to) TrieSlot(from);
  });
  return copy;
}

// The node `ref` points at, with room for `extra` more slots: first copied
// if anyone else can reach it (with a slot to spare, so that the copy's
// next insert stays in place), moved to a larger block if it is full.
TrieNode* owned(Ref<TrieNode>& ref, uint32_t extra) {
  TrieNode& node = *ref;
  const uint32_t needed = node.size() + extra;
  if (!node.uniquelyOwned()) {
    ref = copyOf(node, roomFor(needed, 1));
  } else if (needed > node.capacity()) {
    auto moved = TrieNode::make(roomFor(needed, 0));
    moved->bitmap = node.bitmap;
    moved->adopt(node.slots(), node.size(), [](TrieSlot* to, TrieSlot& from) { ::new (to) TrieSlot(std::move(from)); });
    ref = std::move(moved);
  }
  return ref.get();
}

// The node of the ordered entries [from, to), which agree in the hash bits
// below `shift`. Recursion is bounded: each level takes five more bits, and
// past the 64th the entries share a collision node. Room as inserts leave
// it: a node below the root starts with two slots (the two keys that met)
// and doubles when full.
Ref<TrieNode> orderedNode(std::span<const uint64_t> hashes, size_t from, size_t to, unsigned shift, TrieTake take,
                          void* context) {
  const auto count = static_cast<uint32_t>(to - from);
  const uint32_t least = shift == 0 ? 1 : 2;
  if (shift >= TrieNode::kCollisionShift) {
    auto node = TrieNode::make(roomFor(count, 0));
    node->fill(count, [&](TrieSlot* slot, uint32_t i) { take(context, from + i, slot); });
    return node;
  }
  const auto chunk = [&](size_t i) { return static_cast<uint32_t>((hashes[i] >> shift) & 31u); };
  // The runs of entries that share this level's chunk: one slot each.
  size_t starts[kFanOut + 1];
  uint32_t runs = 0;
  uint32_t bitmap = 0;
  for (size_t i = from; i < to; ++i) {
    if (i == from || chunk(i) != chunk(i - 1)) {
      starts[runs++] = i;
      bitmap |= 1u << chunk(i);
    }
  }
  starts[runs] = to;
  auto node = TrieNode::make(roomFor(std::max(runs, least), 0));
  node->bitmap = bitmap;
  node->fill(runs, [&](TrieSlot* slot, uint32_t r) {
    if (starts[r + 1] - starts[r] == 1) return take(context, starts[r], slot);
    auto child = orderedNode(hashes, starts[r], starts[r + 1], shift + TrieNode::kBits, take, context);
    const uint32_t childBitmap = child->bitmap;
    ::new (slot) TrieSlot{childBitmap, TrieKey(), Value(), std::move(child)};
  });
  return node;
}

}  // namespace

Ref<TrieNode> trieFromOrdered(std::span<const uint64_t> hashes, TrieTake take, void* context) {
  if (hashes.empty()) return nullptr;
  return orderedNode(hashes, 0, hashes.size(), 0, take, context);
}

Ref<TrieNode> TrieNode::make(uint32_t capacity) {
  return Ref<TrieNode>::adopt(::new (allocateBlock(capacity)) TrieNode(capacity));
}

TrieNode::~TrieNode() {
  for (uint32_t i = count_; i-- > 0;) slots()[i].~TrieSlot();
}

void TrieNode::operator delete(TrieNode* node, std::destroying_delete_t) {
  const uint32_t capacity = node->capacity_;
  node->~TrieNode();
  freeBlock(node, capacity);
}

void TrieNode::insert(uint32_t index, TrieSlot slot) {
  TrieSlot* s = slots();
  if (index == count_) {
    ::new (&s[count_]) TrieSlot(std::move(slot));
  } else {
    ::new (&s[count_]) TrieSlot(std::move(s[count_ - 1]));
    for (uint32_t i = count_ - 1; i > index; --i) s[i] = std::move(s[i - 1]);
    s[index] = std::move(slot);
  }
  ++count_;
}

void TrieNode::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  for (uint32_t i = 0; i < count_; ++i) {
    const TrieSlot& s = slots()[i];
    if (s.child) visit(s.child.get(), context);
    else if (Object* o = s.value.object()) visit(o, context);
  }
}

const Value* trieFind(const TrieNode* node, uint64_t hash, std::string_view key) {
  if (!node) return nullptr;
  uint32_t bitmap = node->bitmap;
  for (unsigned shift = 0;; shift += TrieNode::kBits) {
    if (shift >= TrieNode::kCollisionShift) {
      for (uint32_t i = 0; i < node->size(); ++i)
        if (node->slots()[i].name == key) return &node->slots()[i].value;
      return nullptr;
    }
    uint32_t bit = slotBit(hash, shift);
    if (!(bitmap & bit)) return nullptr;
    const TrieSlot& s = node->slots()[slotIndex(bitmap, bit)];
    if (!s.child) return s.hash == hash && s.name == key ? &s.value : nullptr;
    bitmap = static_cast<uint32_t>(s.hash);
    node = s.child.get();
  }
}

const TrieSlot* trieFindSlot(const TrieNode* node, uint64_t hash, std::string_view key, bool& exclusive) {
  exclusive = true;
  if (!node) return nullptr;
  uint32_t bitmap = node->bitmap;
  for (unsigned shift = 0;; shift += TrieNode::kBits) {
    exclusive = exclusive && node->uniquelyOwned();
    if (shift >= TrieNode::kCollisionShift) {
      for (uint32_t i = 0; i < node->size(); ++i)
        if (node->slots()[i].name == key) return &node->slots()[i];
      return nullptr;
    }
    uint32_t bit = slotBit(hash, shift);
    if (!(bitmap & bit)) return nullptr;
    const TrieSlot& s = node->slots()[slotIndex(bitmap, bit)];
    if (!s.child) return s.hash == hash && s.name == key ? &s : nullptr;
    bitmap = static_cast<uint32_t>(s.hash);
    node = s.child.get();
  }
}

bool trieInsert(Ref<TrieNode>& root, uint64_t hash, std::string_view key, Value value) {
  if (!root) root = TrieNode::make(1);
  Ref<TrieNode>* at = &root;
  // The slot that holds *at (null at the root): it mirrors the node's bitmap.
  TrieSlot* above = nullptr;
  for (unsigned shift = 0;; shift += TrieNode::kBits) {
    if (shift >= TrieNode::kCollisionShift) {
      TrieNode* node = owned(*at, 0);
      for (uint32_t i = 0; i < node->size(); ++i) {
        if (node->slots()[i].name == key) {
          node->slots()[i].value = std::move(value);
          return true;
        }
      }
      node = owned(*at, 1);
      node->insert(node->size(), TrieSlot{hash, TrieKey(key), std::move(value), nullptr});
      return false;
    }
    uint32_t bit = slotBit(hash, shift);
    if (!((*at)->bitmap & bit)) {
      TrieNode* node = owned(*at, 1);
      node->bitmap |= bit;
      node->insert(static_cast<uint32_t>(slotIndex(node->bitmap, bit)),
                   TrieSlot{hash, TrieKey(key), std::move(value), nullptr});
      if (above) above->hash = node->bitmap;
      return false;
    }
    TrieNode* node = owned(*at, 0);
    TrieSlot& s = node->slots()[slotIndex(node->bitmap, bit)];
    if (!s.child) {
      if (s.hash == hash && s.name == key) {
        s.value = std::move(value);
        return true;
      }
      // Two keys share this slot: the one there moves into a node below.
      const unsigned below = shift + TrieNode::kBits;
      auto child = TrieNode::make(2);
      if (below < TrieNode::kCollisionShift) child->bitmap = slotBit(s.hash, below);
      child->insert(0, TrieSlot{s.hash, std::move(s.name), std::move(s.value), nullptr});
      s.name.clear();
      s.value = Value();
      s.hash = child->bitmap;
      s.child = std::move(child);
    }
    above = &s;
    at = &s.child;
  }
}

}  // namespace tavrine::value
