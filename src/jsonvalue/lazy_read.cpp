// Reading a lazy document: node values, element and member lookup, and
// materialisation into plain values. Nothing here writes to the document.

#include <bit>

#include "jsonvalue/decoder.h"
#include "jsonvalue/lazy_document.h"

namespace tavrine::jsonvalue {

namespace detail {

using value::Value;

// Builds a new value on each call: scalars are converted or copied out, and a container gets a new
// LazyRef whose own reference to the document keeps the tables alive.
Value LazyDocument::value(uint32_t index) const {
  const LazyNode& node = nodes[index];
  switch (node.kind) {
    case LazyKind::Null: return Value::nil();
    case LazyKind::False: return Value::boolean(false);
    case LazyKind::True: return Value::boolean(true);
    case LazyKind::Int: return Value::integer(static_cast<int64_t>(node.bits));
    case LazyKind::Float: return Value::floating(std::bit_cast<double>(node.bits));
    case LazyKind::PlainString: return value::makeString(std::string(strings[node.text]));
    case LazyKind::EscapedString: {
      // The parser checked this text under the same rules, so decoding it
      // cannot fail.
      Decoder d{strings[node.text], 0};
      std::string buffer;
      auto text = d.stringValue(buffer);
      if (!text) return Value::nil();
      return value::makeString(std::string(*text));
    }
    case LazyKind::Array:
    case LazyKind::IntArray:
    case LazyKind::Object:
      return Value::object(value::make<LazyRef>(
          value::Ref<LazyDocument>(const_cast<LazyDocument*>(this)), index));
  }
  return Value::nil();
}

// Requires n < array.count, which LazyRef::index checks first.
Value LazyDocument::element(const LazyNode& array, uint32_t n) const {
  if (array.kind == LazyKind::IntArray) return Value::integer(integers[array.first + n]);
  // The stored lookup is one more than the offset of the run, so that 0 can mean no index.
  if (array.lookup != 0) return value(elements[array.lookup - 1 + n]);
  uint32_t at;
  // Walks from the nearer end. With 10 elements, n = 8 starts at the last and takes one step back,
  // while n = 5 takes five steps from the first. Unindexed arrays have at most 16 elements, so at
  // most 8 steps are needed.
  if (n > array.count / 2) {
    at = array.last;
    for (uint32_t k = array.count - 1; k > n; --k) at = nodes[at].previous;
  } else {
    at = array.first;
    for (uint32_t k = 0; k < n; ++k) at = nodes[at].next;
  }
  return value(at);
}

// Also serves the parser, which calls it for each new member to detect duplicates, so it must work
// on an object that is still being filled.
const LazyMember* LazyDocument::findMember(uint32_t object, std::string_view key) const {
  const LazyNode& node = nodes[object];
  if (node.lookup != 0) {
    const size_t mask = memberSlots.size() - 1;
    // Probing ends at an empty slot, which exists because the table is at most half full. The
    // owner is compared as well, since equal keys of other objects share the table.
    for (size_t at = slotHash(object, key) & mask; memberSlots[at] != 0; at = (at + 1) & mask) {
      const LazyMember& m = members[memberSlots[at] - 1];
      if (m.owner == object && m.key == key) return &m;
    }
    return nullptr;
  }
  uint32_t at = node.last;
  // Bounded by the count, because a `previous` of 0 is also a valid member index. An empty object
  // skips the loop.
  for (uint32_t k = 0; k < node.count; ++k) {
    const LazyMember& m = members[at];
    if (m.key == key) return &m;
    at = m.previous;
  }
  return nullptr;
}

Value LazyDocument::materialize(uint32_t root) const {
  auto isContainer = [](LazyKind k) { return k == LazyKind::Array || k == LazyKind::Object; };
  // Must not be given an Array or Object node, for which value() would return a Ref and leave the
  // tree partly lazy.
  auto leaf = [this](uint32_t index) {
    const LazyNode& node = nodes[index];
    if (node.kind != LazyKind::IntArray) return value(index);
    std::vector<Value> items;
    items.reserve(node.count);
    for (uint32_t k = 0; k < node.count; ++k) items.push_back(Value::integer(integers[node.first + k]));
    return value::makeList(std::move(items));
  };
  if (!isContainer(nodes[root].kind)) return leaf(root);

  // An explicit stack: documents nest up to the parser's depth limit.
  struct Frame {
    uint32_t node;
    uint32_t cursor;     // next element node or member index
    uint32_t remaining;
    Value out;
    std::string_view key;  // of the member being materialised
  };
  std::vector<Frame> stack;
  auto push = [&](uint32_t index) {
    const LazyNode& node = nodes[index];
    Value out;
    if (node.kind == LazyKind::Array) {
      auto list = value::make<value::List>();
      list->items.reserve(node.count);
      out = Value::object(std::move(list));
    } else {
      out = Value::object(value::make<value::Map>());
    }
    stack.push_back(Frame{index, node.first, node.count, std::move(out), {}});
  };
  auto add = [](Frame& f, Value v) {
    if (f.out.is(value::ObjectKind::List)) {
      f.out.as<value::List>()->items.push_back(std::move(v));
    } else {
      // Keys are unique here, as the parser merged duplicates, so emplace does not drop a value.
      f.out.as<value::Map>()->entries.emplace(std::string(f.key), std::move(v));
    }
  };

  push(root);
  for (;;) {
    Frame& f = stack.back();
    if (f.remaining == 0) {
      // The finished container is moved out before its frame is popped, then added to the parent.
      // The parent's frame still holds the key set when this child was pushed.
      Value done = std::move(f.out);
      stack.pop_back();
      if (stack.empty()) return done;
      add(stack.back(), std::move(done));
      continue;
    }
    --f.remaining;
    uint32_t child;
    if (nodes[f.node].kind == LazyKind::Array) {
      child = f.cursor;
      // The cursor advances before the child is handled, since a push may move the frames. After
      // the last element it is 0, but `remaining` is then 0 too and it is not followed.
      f.cursor = nodes[child].next;
    } else {
      const LazyMember& m = members[f.cursor];
      child = m.value;
      f.key = m.key;
      f.cursor = m.next;
    }
    if (isContainer(nodes[child].kind)) {
      push(child);  // invalidates f
    } else {
      add(f, leaf(child));
    }
  }
}

bool LazyRef::isArray() const {
  return node().kind == LazyKind::Array || node().kind == LazyKind::IntArray;
}
bool LazyRef::isObject() const { return node().kind == LazyKind::Object; }
// For an object this counts distinct keys, as a repeated key does not raise the count.
size_t LazyRef::length() const { return node().count; }

Value LazyRef::index(size_t i) const {
  if (!isArray() || i >= node().count) return Value::nil();
  return document_->element(node(), static_cast<uint32_t>(i));
}

// Gives nullopt both for a missing key and for a non-object; Field below tells the two apart by
// checking isObject first.
std::optional<Value> LazyRef::field(std::string_view key) const {
  if (!isObject()) return std::nullopt;
  const LazyMember* m = document_->findMember(index_, key);
  if (!m) return std::nullopt;
  return document_->value(m->value);
}

Value LazyRef::materialize() const { return document_->materialize(index_); }

// The span views the document's own table, so it is valid only while the document lives. `out` is
// left untouched on false, which is also the answer for an empty array.
bool LazyRef::packedIntegers(std::span<const int64_t>& out) const {
  if (node().kind != LazyKind::IntArray) return false;
  out = std::span<const int64_t>(document_->integers).subspan(node().first, node().count);
  return true;
}

// The pointer is borrowed from v and must not outlive the object it holds. The cast yields nullptr
// for a LazyJson of another class.
const LazyRef* asLazyRef(const Value& v) {
  if (!v.is(value::ObjectKind::LazyJson)) return nullptr;
  return dynamic_cast<const LazyRef*>(v.as<value::LazyJson>());
}

}  // namespace detail

using detail::asLazyRef;
using value::Value;

std::optional<size_t> Length(const Value& v) {
  const auto* ref = asLazyRef(v);
  if (!ref) return std::nullopt;
  return ref->length();
}

std::optional<Value> Index(const Value& v, int64_t n) {
  const auto* ref = asLazyRef(v);
  // A negative n is out of range and does not count from the end.
  if (!ref || !ref->isArray() || n < 0 || static_cast<uint64_t>(n) >= ref->length())
    return std::nullopt;
  return ref->index(static_cast<size_t>(n));
}

std::optional<Value> Field(const Value& v, std::string_view key) {
  const auto* ref = asLazyRef(v);
  if (!ref || !ref->isObject()) return std::nullopt;
  auto found = ref->field(key);
  // A missing key and a member whose value is null both give nil, so callers cannot tell them
  // apart here.
  return found ? std::move(*found) : Value::nil();
}

bool IsArray(const Value& v) {
  const auto* ref = asLazyRef(v);
  return ref && ref->isArray();
}

bool IsObject(const Value& v) {
  const auto* ref = asLazyRef(v);
  return ref && ref->isObject();
}

Value Materialize(const Value& v) {
  const auto* ref = asLazyRef(v);
  return ref ? ref->materialize() : v;
}

// Scalars leave the document as plain values, so for them this gives nullopt and not their storage
// kind.
std::optional<LazyKind> KindOf(const Value& v) {
  const auto* ref = asLazyRef(v);
  if (!ref) return std::nullopt;
  return ref->node().kind;
}

}  // namespace tavrine::jsonvalue
