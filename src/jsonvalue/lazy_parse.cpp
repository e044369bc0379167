// Filling a lazy document: the shared grammar walk with a sink that appends
// nodes in pre-order and links each one into its container as it appears.

#include <bit>
#include <limits>

#include "jsonvalue/grammar.h"
#include "jsonvalue/lazy_document.h"

namespace tavrine::jsonvalue {

namespace {

using detail::Decoder;
using detail::LazyDocument;
using detail::LazyMember;
using detail::LazyNode;

// Every node, member, string and packed Int takes at least one byte of
// text, so a text below this length keeps every table index in 32 bits.
constexpr size_t kTextLimit = std::numeric_limits<uint32_t>::max();

// Table sizes guessed from a look at the first 64 KiB, so that typical
// documents never regrow.
void reserveTables(LazyDocument& doc) {
  // The guess follows what the first 64 KiB contains, and a wrong one only costs a regrowth or
  // spare capacity, since the tables still grow on demand. A 960,000 byte text with a brace and a
  // quote reserves 60,000 nodes, 30,000 strings and 40,000 members.
  const std::string_view text = doc.source;
  const size_t total = text.size();
  const std::string_view head = text.substr(0, 65536);
  const bool brace = head.find('{') != std::string_view::npos;
  const bool quote = head.find('"') != std::string_view::npos;
  if (brace) {
    doc.nodes.reserve(total / 16);
    if (quote) doc.strings.reserve(total / 32);
    doc.members.reserve(total / 24);
  } else if (quote) {
    doc.nodes.reserve(total / 16);
    doc.strings.reserve(total / 32);
  } else if (head.find_first_of(".eE") == std::string_view::npos) {
    // Without quotes, braces, dots or exponents the text is probably packed runs of Ints, which
    // need few nodes. The letter e in true or false also leads to the other branch.
    doc.nodes.reserve(16);
    doc.integers.reserve(total / 8);
  } else {
    doc.nodes.reserve(total / 8);
  }
}

// Nodes refer to each other by index because the tables may reallocate while they grow. The root
// is appended first and is therefore node 0.
class LazySink {
 public:
  explicit LazySink(LazyDocument& doc) : doc_(doc) {}

  Result<void> stringValue(Decoder& d) {
    const size_t start = d.index;
    bool plain = false;
    auto r = d.checkString(plain);
    if (!r) return r;
    // A plain string loses its quotes, while an escaped one keeps them because the decoder starts
    // at the opening quote when it is read. For "ab" at offset 10 the decoder stops at 14, so the
    // plain view starts at 11 and has length 2.
    const std::string_view text =
        plain ? d.source.substr(start + 1, d.index - start - 2)
              : d.source.substr(start, d.index - start);
    LazyNode node;
    node.kind = plain ? LazyKind::PlainString : LazyKind::EscapedString;
    node.text = static_cast<uint32_t>(doc_.strings.size());
    doc_.strings.push_back(text);
    append(node);
    return {};
  }

  Result<void> number(Decoder& d) {
    auto scanned = d.number();
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    const std::string_view text = d.source.substr(scanned->start, scanned->end - scanned->start);
    LazyNode node;
    if (scanned->isFloat) {
      const auto x = detail::convertFloat(text);
      if (!x) return d.failAt(scanned->start, "JSON Float is out of range");
      node.kind = LazyKind::Float;
      node.bits = std::bit_cast<uint64_t>(*x);
    } else {
      const auto i = detail::convertInt(text);
      if (!i) return d.failAt(scanned->start, "JSON Int is out of range");
      node.kind = LazyKind::Int;
      node.bits = static_cast<uint64_t>(*i);
    }
    append(node);
    return {};
  }

  void literal(int kind) {
    LazyNode node;
    node.kind = kind == 0 ? LazyKind::Null : kind == 1 ? LazyKind::False : LazyKind::True;
    append(node);
  }

  // An array of plain Ints as one node over a run of `integers`; any other
  // array gives way without a trace and is walked element by element.
  bool packedArray(Decoder& d) {
    const size_t open = d.index;
    const size_t before = doc_.integers.size();
    // Restoring the index puts the walk back at '[', and the resize drops the Ints already pushed.
    // For [1, 2.5] both 1 and 2 are pushed before the dot makes the array give way.
    auto giveWay = [&] {
      d.index = open;
      doc_.integers.resize(before);
      return false;
    };
    ++d.index;
    d.skipSpace();
    // An empty array becomes an ordinary Array node with count 0, and a text that ends here is
    // left for the walk to report.
    if (d.atEnd() || d.peekIs(']')) return giveWay();
    const std::string_view s = d.source;
    for (;;) {
      const bool negative = d.peekIs('-');
      if (negative) ++d.index;
      const char lead = d.peek();
      if (lead < '0' || lead > '9') return giveWay();
      uint64_t magnitude = 0;
      // A leading zero stands alone: in [01] the 1 is then neither ',' nor ']', so the array gives
      // way and the walk reports the error.
      if (lead == '0') {
        ++d.index;
      } else {
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        while (d.index < s.size() && s[d.index] >= '0' && s[d.index] <= '9') {
          const uint64_t digit = static_cast<uint64_t>(s[d.index] - '0');
          // Tests magnitude * 10 + digit > limit without overflowing. With the positive limit
          // 9223372036854775807 and magnitude 922337203685477580, digit 7 passes, but 8 lowers the
          // right side to 922337203685477579 and gives way, so that number() reports the range
          // fault.
          if (magnitude > (limit - digit) / 10) return giveWay();
          magnitude = magnitude * 10 + digit;
          ++d.index;
        }
      }
      // Negating in unsigned arithmetic also covers a magnitude of 2^63, which has no positive
      // int64_t and becomes the smallest one.
      doc_.integers.push_back(static_cast<int64_t>(negative ? 0 - magnitude : magnitude));
      d.skipSpace();
      const char c = d.peek();
      if (c == ']') {
        ++d.index;
        break;
      }
      if (c != ',') return giveWay();
      ++d.index;
      d.skipSpace();
    }
    LazyNode node;
    node.kind = LazyKind::IntArray;
    node.first = static_cast<uint32_t>(before);
    node.count = static_cast<uint32_t>(doc_.integers.size() - before);
    append(node);
    return true;
  }

  void beginArray() { open(LazyKind::Array); }
  void beginObject() { open(LazyKind::Object); }

  // Elements of nested containers lie between the siblings in `nodes`, so a long array needs its
  // own run of indexes for direct access. It is built on closing, when the count is final; 16
  // elements get none, 17 do.
  void endArray() {
    const uint32_t index = open_.back();
    open_.pop_back();
    LazyNode& array = doc_.nodes[index];
    if (array.count <= detail::kIndexedLength) return;
    array.lookup = static_cast<uint32_t>(doc_.elements.size()) + 1;
    uint32_t at = array.first;
    for (uint32_t k = 0; k < array.count; ++k) {
      doc_.elements.push_back(at);
      at = doc_.nodes[at].next;
    }
  }
  void endObject() { open_.pop_back(); }

  // The view may point into the walk's key buffer, which the next key overwrites. That is soon
  // enough, because append uses it when the member's value begins, before any nested key is read.
  void key(std::string_view k) { pendingKey_ = k; }

 private:
  void open(LazyKind kind) {
    LazyNode node;
    node.kind = kind;
    // The container is linked into its parent before it goes on the stack; pushed first, it would
    // become its own child.
    const uint32_t index = static_cast<uint32_t>(doc_.nodes.size());
    append(node);
    open_.push_back(index);
  }

  // Appends a node and makes it the next element or member value of the
  // innermost open container.
  void append(const LazyNode& node) {
    const auto index = static_cast<uint32_t>(doc_.nodes.size());
    doc_.nodes.push_back(node);
    if (open_.empty()) return;
    // Taken only after the push_back above, which may move all nodes. The last element's `next`
    // stays 0, itself a valid index, so readers must stop by count and not by link.
    LazyNode& parent = doc_.nodes[open_.back()];
    if (parent.kind == LazyKind::Array) {
      if (parent.count == 0) {
        parent.first = index;
      } else {
        doc_.nodes[parent.last].next = index;
        doc_.nodes[index].previous = parent.last;
      }
      parent.last = index;
      ++parent.count;
      return;
    }
    addMember(open_.back(), index);
  }

  void addMember(uint32_t object, uint32_t value) {
    // In {"a":1,"b":2,"a":3} the second "a" redirects the first member to node 3 and the count
    // stays 2. Key and owner are unchanged, so a hash slot stays valid too.
    if (LazyMember* existing = const_cast<LazyMember*>(doc_.findMember(object, pendingKey_))) {
      existing->value = value;  // keeps its place; the old value stays unreferenced
      return;
    }
    LazyMember member;
    member.key = ownKey(pendingKey_);
    member.value = value;
    member.owner = object;
    const auto index = static_cast<uint32_t>(doc_.members.size());
    LazyNode& parent = doc_.nodes[object];
    if (parent.count == 0) {
      parent.first = index;
    } else {
      doc_.members[parent.last].next = index;
      member.previous = parent.last;
    }
    parent.last = index;
    ++parent.count;
    // Must come before any hashing, since insertSlot reads the member from the table.
    doc_.members.push_back(member);
    if (parent.lookup != 0) {
      doc_.hashMember(index);
    } else if (parent.count > detail::kIndexedLength) {
      // The 17th member switches the object to the hash and enters all 17 at once; later ones are
      // added singly. A non-zero lookup therefore promises that every member is in the hash, which
      // findMember relies on.
      parent.lookup = 1;
      for (uint32_t m = parent.first, k = 0; k < parent.count; ++k, m = doc_.members[m].next)
        doc_.hashMember(m);
    }
  }

  // A key that views the text stays a view; a decoded one is kept.
  std::string_view ownKey(std::string_view key) {
    const char* begin = doc_.source.data();
    if (key.data() >= begin && key.data() + key.size() <= begin + doc_.source.size()) return key;
    // A deque leaves existing strings in place when it grows at the end, so the views held by
    // earlier members stay valid.
    return doc_.ownedKeys.emplace_back(key);
  }

  LazyDocument& doc_;
  std::vector<uint32_t> open_;
  std::string_view pendingKey_;
};

}  // namespace

namespace detail {

// One table serves all objects, so the owner is mixed in to spread a key that recurs in many
// records. The final shift brings high bits down into the low ones that the mask keeps.
uint64_t LazyDocument::slotHash(uint32_t owner, std::string_view key) {
  uint64_t h = std::hash<std::string_view>{}(key);
  h ^= (static_cast<uint64_t>(owner) + 1) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

void LazyDocument::hashMember(uint32_t member) {
  // Kept at most half full; the table doubles and is refilled as it grows.
  if ((memberSlotsUsed + 1) * 2 > memberSlots.size()) {
    // The size starts at 64 and doubles, staying a power of two as the mask requires. The 33rd
    // member makes it 128. The count restarts at 0 because insertSlot counts each refilled member
    // again.
    std::vector<uint32_t> old = std::move(memberSlots);
    memberSlots.assign(old.empty() ? 64 : old.size() * 2, 0);
    memberSlotsUsed = 0;
    for (uint32_t slot : old)
      if (slot != 0) insertSlot(slot - 1);
  }
  insertSlot(member);
}

// Does not look for an equal key; addMember has already ruled that out. Slots hold the index plus
// 1 so that 0 can mean empty.
void LazyDocument::insertSlot(uint32_t member) {
  const size_t mask = memberSlots.size() - 1;
  const LazyMember& m = members[member];
  size_t at = slotHash(m.owner, m.key) & mask;
  while (memberSlots[at] != 0) at = (at + 1) & mask;
  memberSlots[at] = member + 1;
  ++memberSlotsUsed;
}

}  // namespace detail

namespace {

Result<value::Value> parseInto(value::Ref<LazyDocument> doc) {
  reserveTables(*doc);
  LazySink sink(*doc);
  auto r = detail::walkDocument(doc->source, sink);
  if (!r) return std::unexpected(std::move(r.error()));
  // A successful walk has appended at least the root. A scalar root comes back as a plain value, a
  // container as a Ref that keeps the document alive.
  return doc->value(0);
}

}  // namespace

Result<value::Value> ParseLazy(std::string_view text) {
  return ParseLazy(value::make<value::String>(std::string(text)));
}

Result<value::Value> ParseLazy(value::Ref<value::String> text) {
  auto doc = value::make<LazyDocument>();
  // The view is taken before the Ref is moved from; the move hands over the reference and leaves
  // the String's text where it is.
  doc->source = text->text();
  doc->sourceHolder = std::move(text);
  if (doc->source.size() >= kTextLimit) return fail("JSON document is too large");
  return parseInto(std::move(doc));
}

}  // namespace tavrine::jsonvalue
