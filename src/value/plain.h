// The three plain containers every layer builds: String, generic List and
// String-keyed Map. They are filled by their creator and immutable once the
// value is shared; `uniquelyOwned` tells when in-place change is still safe.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "value/string_blocks.h"
#include "value/value.h"

namespace tavrine::value {

// Texts of up to kInlineBytes bytes live inside the String object itself:
// one block and no buffer of their own. Longer texts live in a std::string the String owns; a substring may
// instead share the bytes of another String. Owned bytes, inline or not,
// are always followed by a NUL.
class String final : public Object {
 public:
  static constexpr size_t kInlineBytes = 31;

  explicit String(std::string text) : Object(ObjectKind::String) {
    if (text.size() <= kInlineBytes) {
      setInline(text);
    } else {
      new (&own_) std::string(std::move(text));
      data_ = own_.data();
      size_ = own_.size();
    }
  }
  // The pieces one after another (`total` bytes), written straight into
  // the String's own bytes, with no temporary text to move in.
  String(std::span<const std::string_view> pieces, size_t total) : Object(ObjectKind::String) {
    char* out = reserveOwned(total);
    for (std::string_view piece : pieces) {
      copyBytes(out, piece);
      out += piece.size();
    }
  }
  // `size` bytes that the maker writes through ownedBytes() before the
  // String is seen by anyone else.
  struct Uninitialized {};
  String(Uninitialized, size_t size) : Object(ObjectKind::String) { reserveOwned(size); }
  // A substring that shares the bytes of `source`.
  String(Ref<String> source, std::string_view slice)
      : Object(ObjectKind::String), data_(slice.data()), size_(slice.size()), source_(std::move(source)) {}
  ~String() override {
    if (heldInStdString()) own_.~basic_string();
  }

  // Strings are made and dropped by the thousand in loops that build text:
  // their blocks come from slabs that each thread carves in turn and keeps a
  // list of freed blocks from (string_blocks.h), with no heap call per
  // String. A slab goes back to the heap once none of its blocks is in use.
  static void* operator new(size_t size) {
    (void)size;  // always sizeof(String): the class is final
    return string_blocks::take();
  }
  static void operator delete(void* block) { string_blocks::give(block); }

  std::string_view text() const { return {data_, size_}; }
  size_t size() const { return size_; }
  // Whether every byte is below 128, so that a code point's index is its
  // byte's: found by one scan and kept until the bytes change, so a loop
  // reading one character at a time is not a scan of the text each time.
  bool ascii() const {
    uint8_t known = ascii_.load(std::memory_order_relaxed);
    if (known == kUnknown) {
      known = kNotAscii;
      if (std::all_of(data_, data_ + size_, [](char c) { return static_cast<unsigned char>(c) < 128; }))
        known = kAscii;
      ascii_.store(known, std::memory_order_relaxed);
    }
    return known == kAscii;
  }

  // In-place change keeping the buffer, for a holder that knows no one else
  // can see this string (uniquely owned, or every other holder is dead).
  bool ownsBytes() const { return !source_; }
  // True for the one String of its text that internedString hands out:
  // two distinct interned Strings have different texts.
  bool interned() const { return interned_; }
  // Said once by the intern table, before anyone else sees the String.
  void markInterned() { interned_ = true; }
  char* ownedBytes() {
    ascii_.store(kUnknown, std::memory_order_relaxed);
    return const_cast<char*>(data_);
  }
  void appendOwned(std::string_view tail) {
    ascii_.store(kUnknown, std::memory_order_relaxed);
    if (!heldInStdString()) {
      if (size_ + tail.size() <= kInlineBytes) {
        copyBytes(inline_ + size_, tail);
        size_ += tail.size();
        inline_[size_] = '\0';
        return;
      }
      std::string grown;
      grown.reserve(std::max(size_ + tail.size(), 2 * kInlineBytes));
      grown.append(inline_, size_);
      new (&own_) std::string(std::move(grown));
    }
    own_.append(tail);
    data_ = own_.data();
    size_ = own_.size();
  }
  void assignOwned(std::string_view text) {
    ascii_.store(kUnknown, std::memory_order_relaxed);
    if (heldInStdString()) {
      own_.assign(text);
      data_ = own_.data();
      size_ = own_.size();
    } else if (text.size() <= kInlineBytes) {
      setInline(text);
    } else {
      new (&own_) std::string(text);
      data_ = own_.data();
      size_ = own_.size();
    }
  }

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    if (source_) visit(source_.get(), context);
  }

  // Copies `piece` to `out`. Short pieces (the usual case) take two
  // overlapping moves of one width, with no library call.
  static void copyBytes(char* out, std::string_view piece) {
    const char* p = piece.data();
    const size_t n = piece.size();
    if (n >= 8) {
      if (n > 16) {
        std::memcpy(out, p, n);
      } else {
        copyEnds<uint64_t>(out, p, n);
      }
    } else if (n >= 4) {
      copyEnds<uint32_t>(out, p, n);
    } else if (n >= 2) {
      copyEnds<uint16_t>(out, p, n);
    } else if (n == 1) {
      *out = *p;
    }
  }

 private:
  // The first and the last sizeof(Word) of `n` bytes, where n is at most
  // twice that.
  template <class Word>
  static void copyEnds(char* out, const char* p, size_t n) {
    Word head, tail;
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, p + n - sizeof tail, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + n - sizeof tail, &tail, sizeof tail);
  }
  bool heldInStdString() const { return !source_ && data_ != inline_; }
  void setInline(std::string_view text) {
    copyBytes(inline_, text);
    inline_[text.size()] = '\0';
    data_ = inline_;
    size_ = text.size();
  }
  // Room for `size` owned bytes (and the NUL after them); the bytes are the
  // caller's to write.
  char* reserveOwned(size_t size) {
    size_ = size;
    if (size <= kInlineBytes) {
      inline_[size] = '\0';
      data_ = inline_;
      return inline_;
    }
    new (&own_) std::string();
    own_.resize_and_overwrite(size, [](char*, size_t n) { return n; });
    data_ = own_.data();
    return own_.data();
  }

  static constexpr uint8_t kUnknown = 0, kAscii = 1, kNotAscii = 2;

  const char* data_ = inline_;
  size_t size_ = 0;
  Ref<String> source_;
  mutable std::atomic<uint8_t> ascii_{kUnknown};
  bool interned_ = false;
  union {
    char inline_[kInlineBytes + 1];
    std::string own_;
  };
};

class List final : public Object {
 public:
  List() : Object(ObjectKind::List) {}
  explicit List(std::vector<Value> items) : Object(ObjectKind::List), items(std::move(items)) {}

  std::vector<Value> items;

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    for (const Value& v : items)
      if (Object* o = v.object()) visit(o, context);
  }
};

class Map final : public Object {
 public:
  using Entries = std::map<std::string, Value, std::less<>>;
  Map() : Object(ObjectKind::Map) {}
  explicit Map(Entries entries) : Object(ObjectKind::Map), entries(std::move(entries)) {}

  Entries entries;

  const Value* find(std::string_view key) const {
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
  }

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    for (const auto& [k, v] : entries)
      if (Object* o = v.object()) visit(o, context);
  }
};

// Payload flags of references (see the register table of the value layer).
inline constexpr uint64_t kOwnedListPayload = 1;     // on a List: this register owns it
inline constexpr uint64_t kNonnegativePayload = 1;   // on a transient Int vector by reference
inline constexpr uint64_t kBorrowedMapPayload = 2;   // on a Map: lent by a host

inline Value makeString(std::string text) { return Value::object(make<String>(std::move(text))); }
// A String of `text` copied once, straight into the new String.
inline Value makeStringOf(std::string_view text) {
  return Value::object(make<String>(std::span<const std::string_view>(&text, 1), text.size()));
}
inline Value makeList(std::vector<Value> items) { return Value::object(make<List>(std::move(items))); }
inline Value makeMap(Map::Entries entries) { return Value::object(make<Map>(std::move(entries))); }

inline const String* asString(const Value& v) { return v.is(ObjectKind::String) ? v.as<String>() : nullptr; }
inline bool isString(const Value& v) { return v.is(ObjectKind::String); }
inline const List* asList(const Value& v) { return v.is(ObjectKind::List) ? v.as<List>() : nullptr; }
inline const Map* asMap(const Value& v) { return v.is(ObjectKind::Map) ? v.as<Map>() : nullptr; }

}  // namespace tavrine::value
