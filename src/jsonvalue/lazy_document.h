// The tables of a lazily parsed document and the Ref that points into
// them. Internal to jsonvalue: lazy_parse.cpp fills a document, and
// lazy_read.cpp reads it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "jsonvalue/lazy.h"
#include "value/foreign.h"
#include "value/plain.h"

namespace tavrine::json {
class Writer;
}

namespace tavrine::jsonvalue::detail {

struct LazyNode {
  uint64_t bits = 0;  // an Int's two's-complement bits or a Float's IEEE bits
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t next = 0;      // siblings of an array element
  uint32_t previous = 0;
  uint32_t count = 0;
  uint32_t text = 0;      // index into `strings`
  LazyKind kind = LazyKind::Null;
  // Arrays: 1 + offset of their run in `elements` when indexed. Objects:
  // non-zero when their members are in the member hash.
  uint32_t lookup = 0;
};

struct LazyMember {
  std::string_view key;  // decoded; views the text or `ownedKeys`
  uint32_t value = 0;
  uint32_t next = 0;
  uint32_t previous = 0;
  uint32_t owner = 0;    // the object's node
};

// Containers longer than this get an index, so that reads and duplicate
// checks of large documents from outside stay linear.
inline constexpr uint32_t kIndexedLength = 16;

class LazyDocument final : public value::Object {
 public:
  LazyDocument() : Object(value::ObjectKind::Other) {}

  value::Ref<value::String> sourceHolder;
  std::string_view source;
  std::vector<LazyNode> nodes;
  std::vector<int64_t> integers;
  std::vector<std::string_view> strings;
  std::vector<LazyMember> members;
  std::deque<std::string> ownedKeys;
  std::vector<uint32_t> elements;      // node indexes of indexed arrays
  std::vector<uint32_t> memberSlots;   // open addressing: member index + 1
  size_t memberSlotsUsed = 0;

  // Reads.
  value::Value value(uint32_t node) const;
  value::Value materialize(uint32_t node) const;
  value::Value element(const LazyNode& array, uint32_t n) const;
  // The subtree at `node` as JSON text; false once it would pass `limit`.
  bool writeJson(uint32_t node, json::Writer& w, size_t limit) const;
  // The member of object `node` named `key`, or nullptr.
  const LazyMember* findMember(uint32_t node, std::string_view key) const;

  // Member hash (filled while parsing only).
  void hashMember(uint32_t member);
  static uint64_t slotHash(uint32_t owner, std::string_view key);
  void insertSlot(uint32_t member);

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    if (sourceHolder) visit(sourceHolder.get(), context);
  }
};

class LazyRef final : public value::LazyJson {
 public:
  LazyRef(value::Ref<LazyDocument> document, uint32_t index)
      : document_(std::move(document)), index_(index) {}

  const LazyDocument& document() const { return *document_; }
  const LazyNode& node() const { return document_->nodes[index_]; }
  uint32_t nodeIndex() const { return index_; }

  bool isArray() const override;
  bool isObject() const override;
  size_t length() const override;
  value::Value index(size_t i) const override;
  std::optional<value::Value> field(std::string_view key) const override;
  value::Value materialize() const override;
  bool packedIntegers(std::span<const int64_t>& out) const override;
  bool writeJson(json::Writer& w, size_t limit) const override;

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    visit(document_.get(), context);
  }

 private:
  value::Ref<LazyDocument> document_;
  uint32_t index_;
};

// The LazyRef inside v, or nullptr.
const LazyRef* asLazyRef(const value::Value& v);

}  // namespace tavrine::jsonvalue::detail
