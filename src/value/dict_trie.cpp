#include "value/dict_trie.h"

#include <bit>
#include <functional>

namespace tavrine::value {

namespace {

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

// The node `ref` points at, first copied if anyone else can reach it: the
// copy shares the children, which are copied in turn only on the way down.
TrieNode* owned(Ref<TrieNode>& ref) {
  if (!ref->uniquelyOwned()) {
    auto copy = make<TrieNode>();
    copy->bitmap = ref->bitmap;
    copy->slots = ref->slots;
    ref = std::move(copy);
  }
  return ref.get();
}

// Places an entry in `node` (a fresh node of its own) at `shift`.
void placeEntry(TrieNode& node, unsigned shift, TrieSlot entry) {
  if (shift >= TrieNode::kCollisionShift) {
    node.slots.push_back(std::move(entry));
    return;
  }
  uint32_t bit = slotBit(entry.hash, shift);
  node.bitmap |= bit;
  node.slots.insert(node.slots.begin() + static_cast<ptrdiff_t>(slotIndex(node.bitmap, bit)), std::move(entry));
}

}  // namespace

void TrieNode::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  for (const TrieSlot& s : slots) {
    if (s.child) visit(s.child.get(), context);
    else if (Object* o = s.value.object()) visit(o, context);
  }
}

const Value* trieFind(const TrieNode* node, uint64_t hash, std::string_view key) {
  for (unsigned shift = 0; node; shift += TrieNode::kBits) {
    if (shift >= TrieNode::kCollisionShift) {
      for (const TrieSlot& s : node->slots)
        if (s.name == key) return &s.value;
      return nullptr;
    }
    uint32_t bit = slotBit(hash, shift);
    if (!(node->bitmap & bit)) return nullptr;
    const TrieSlot& s = node->slots[slotIndex(node->bitmap, bit)];
    if (!s.child) return s.hash == hash && s.name == key ? &s.value : nullptr;
    node = s.child.get();
  }
  return nullptr;
}

const TrieSlot* trieFindSlot(const TrieNode* node, uint64_t hash, std::string_view key, bool& exclusive) {
  exclusive = true;
  for (unsigned shift = 0; node; shift += TrieNode::kBits) {
    exclusive = exclusive && node->uniquelyOwned();
    if (shift >= TrieNode::kCollisionShift) {
      for (const TrieSlot& s : node->slots)
        if (s.name == key) return &s;
      return nullptr;
    }
    uint32_t bit = slotBit(hash, shift);
    if (!(node->bitmap & bit)) return nullptr;
    const TrieSlot& s = node->slots[slotIndex(node->bitmap, bit)];
    if (!s.child) return s.hash == hash && s.name == key ? &s : nullptr;
    node = s.child.get();
  }
  return nullptr;
}

bool trieInsert(Ref<TrieNode>& root, uint64_t hash, std::string_view key, Value value) {
  if (!root) root = make<TrieNode>();
  Ref<TrieNode>* at = &root;
  for (unsigned shift = 0;; shift += TrieNode::kBits) {
    TrieNode* node = owned(*at);
    if (shift >= TrieNode::kCollisionShift) {
      for (TrieSlot& s : node->slots) {
        if (s.name == key) {
          s.value = std::move(value);
          return true;
        }
      }
      node->slots.push_back(TrieSlot{hash, std::string(key), std::move(value), nullptr});
      return false;
    }
    uint32_t bit = slotBit(hash, shift);
    size_t index = slotIndex(node->bitmap, bit);
    if (!(node->bitmap & bit)) {
      node->bitmap |= bit;
      node->slots.insert(node->slots.begin() + static_cast<ptrdiff_t>(index),
                         TrieSlot{hash, std::string(key), std::move(value), nullptr});
      return false;
    }
    TrieSlot& s = node->slots[index];
    if (!s.child) {
      if (s.hash == hash && s.name == key) {
        s.value = std::move(value);
        return true;
      }
      // Two keys share this slot: the one there moves into a node below.
      auto below = make<TrieNode>();
      placeEntry(*below, shift + TrieNode::kBits, TrieSlot{s.hash, std::move(s.name), std::move(s.value), nullptr});
      s.name.clear();
      s.value = Value();
      s.child = std::move(below);
    }
    at = &s.child;
  }
}

}  // namespace tavrine::value
