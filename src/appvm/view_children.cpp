// The children appender: flattens lists and compact element lists, renders
// keyed sequences with unique keys handed down, and every other value as
// one node.
#include <memory>
#include <string>

#include "appvm/view_render.h"
#include "appvm/view_values.h"
#include "value/host_access.h"

namespace tavrine::appvm {

using value::Value;

namespace {

// The text setKey gives a key, used in error messages and to compare keys that are neither Int nor
// String.
std::string keyText(const Value& key) {
  std::string text;
  setKey(text, key);
  return text;
}

// Every node appended since `start` that has no key of its own gets `key`.
void handKeyDown(ViewList& list, size_t start, const Value& key) {
  // Nodes that already carry a key keep it, so with nested keyed items the innermost key wins.
  for (size_t i = start; i < list.items.size(); ++i)
    if (list.items[i].Key.empty()) setKey(list.items[i].Key, key);
}

// Keys of one sequence: Ints 0 to 63 in a mask, everything after the first
// other key in a set.
class SequenceKeys {
 public:
  // `count` only sizes the set, should one be needed.
  SequenceKeys(viewFrameArena* arena, size_t count) : arena_(arena), count_(count) {}

  // False when the key was seen before in the sequence.
  bool add(const Value& key) {
    // The mask is used only until a set exists; after that small Ints go to the set too, so one
    // place knows all the keys.
    if (!set_ && key.isInt() && key.asInt() >= 0 && key.asInt() <= 63) {
      uint64_t bit = uint64_t{1} << key.asInt();
      if (mask_ & bit) return false;
      mask_ |= bit;
      return true;
    }
    if (!set_) {
      if (arena_) {
        set_ = &arena_->takeKeySet(count_);
      } else {
        own_ = std::make_unique<KeySet>();
        own_->reserve(count_);
        set_ = own_.get();
      }
      // Carries over the keys seen so far: after 0 and 5, a key "a" creates the set with 0 and 5
      // in it, so a second 5 is still caught.
      for (int b = 0; b < 64; ++b)
        if (mask_ & (uint64_t{1} << b)) set_->insert(Value::integer(b));
    }
    if (key.isInt() || value::asString(key)) return set_->insert(key);
    return set_->insert(value::makeString(keyText(key)));  // a token string
  }

 private:
  viewFrameArena* arena_;
  size_t count_;
  uint64_t mask_ = 0;
  // Points into the arena or at own_; null while the mask is enough.
  KeySet* set_ = nullptr;
  std::unique_ptr<KeySet> own_;
};

Result<void> duplicateKey(const Value& key) { return fail("for keys must be unique; duplicate " + keyText(key)); }

}  // namespace

// Adds the nodes of one value to the end of `list`. A list value gets no node of its own, yet each
// level of list nesting counts towards the depth, which bounds the recursion.
Result<void> ViewRenderer::appendRenderedChildren(ViewList& list, const Value& v, uint64_t& counter, int depth) {
  if (depth > kMaxViewDepth) return fail(std::string(kViewNestingMessage));
  if (auto text = value::stringValue(v)) {
    list.items.append().Text.assign(*text);
    return {};
  }
  if (auto items = childItemsOf(v)) {
    for (size_t i = 0; i < items->size(); ++i)
      if (auto r = appendRenderedChildren(list, items->at(i), counter, depth + 1); !r) return r;
    return {};
  }
  if (value::InspectKeyedSequence(v)) return appendKeyedSequence(list, v, counter, depth);
  // A compact sequence that InspectKeyedSequence did not accept has to stop here, or it would fall
  // through and be rendered as an ordinary node.
  if (value::asCompact<value::KeyedSequence>(v, value::CompactKind::KeyedSequence))
    return fail("keyed for produced an invalid view sequence");
  std::string_view tag = taggedKind(v);
  if (tag == "keyed-sequence") {
    const Value* items = dictEntry(v, "items");
    // A missing entry is passed on as an empty Value, leaving the verdict to the checks of the
    // method called.
    return appendKeyedDictSequence(list, items ? *items : Value(), counter, depth);
  }
  if (auto keyed = value::KeyedViewValue(v)) return appendKeyedItem(list, keyed->key, keyed->view, counter, depth);
  if (tag == "keyed-views") {
    const Value* key = dictEntry(v, "key");
    const Value* item = dictEntry(v, "value");
    return appendKeyedItem(list, key ? *key : Value(), item ? *item : Value(), counter, depth);
  }
  return renderInto(list.items.append(), v, counter, depth);
}

Result<void> ViewRenderer::appendKeyedItem(ViewList& list, const Value& key, const Value& item, uint64_t& counter,
                                           int depth) {
  if (!isKeyValue(key)) return fail("for :key must be String or Int");
  // One item may flatten to several nodes: if the list holds 3 and the item adds 2, only nodes 3
  // and 4 are offered the key.
  size_t start = list.items.size();
  if (auto r = appendRenderedChildren(list, item, counter, depth + 1); !r) return r;
  handKeyDown(list, start, key);
  return {};
}

Result<void> ViewRenderer::appendKeyedSequence(ViewList& list, const Value& v, uint64_t& counter, int depth) {
  // The caller must have seen InspectKeyedSequence accept `v`, as the result is dereferenced
  // untested.
  value::KeyedSequenceReader reader = *value::InspectKeyedSequence(v);
  size_t count = reader.Count();
  // A sequence nested in an item makes its own SequenceKeys, so keys need to be unique only within
  // one sequence.
  SequenceKeys keys(transientViewFrames ? &arena : nullptr, count);
  for (size_t i = 0; i < count; ++i) {
    auto item = reader.ItemAt(i);
    if (!item) return fail("keyed for produced an invalid item");
    // The type is checked before add, which would turn a key of another type into text. Both
    // checks come before rendering, so a bad key fails before its item makes nodes or registers
    // handlers.
    if (!isKeyValue(item->key)) return fail("for :key must be String or Int");
    if (!keys.add(item->key)) return duplicateKey(item->key);
    if (auto r = appendKeyedItem(list, item->key, item->view, counter, depth); !r) return r;
  }
  return {};
}

Result<void> ViewRenderer::appendKeyedDictSequence(ViewList& list, const Value& itemsValue, uint64_t& counter,
                                                   int depth) {
  auto items = childItemsOf(itemsValue);
  // Items here must be "keyed-views" dictionaries, which a compact element list is not taken to
  // provide.
  if (!items || isCompactElementList(itemsValue)) return fail("keyed for produced an invalid view sequence");
  SequenceKeys keys(transientViewFrames ? &arena : nullptr, items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    Value item = items->at(i);
    if (taggedKind(item) != "keyed-views") return fail("keyed for produced an invalid item");
    const Value* key = dictEntry(item, "key");
    if (!key || !isKeyValue(*key)) return fail("for :key must be String or Int");
    if (!keys.add(*key)) return duplicateKey(*key);
    // Goes back through appendRenderedChildren, whose "keyed-views" branch reads the key again and
    // hands it down.
    if (auto r = appendRenderedChildren(list, item, counter, depth + 1); !r) return r;
  }
  return {};
}

}  // namespace tavrine::appvm
