/*
 * Moves data between parsed JSON nodes and the fields of a record. Decoding looks up each member's
 * key among the entries, puts the field's name on the context's path and calls the entry's decode
 * function, which ends in a codec such as the scalar ones below; a codec that refuses a node
 * builds its message from that path, so pushes and pops have to pair. Encoding walks the same
 * entries in declaration order.
 */
#include "jsonvalue/record.h"

#include "support/quote.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "value/plain.h"

namespace tavrine::jsonvalue {

namespace {

std::string_view kindWords(JsonKind k) {
  switch (k) {
    case JsonKind::Null: return "null";
    case JsonKind::Bool: return "a boolean";
    case JsonKind::Int: return "an integer";
    case JsonKind::Float: return "a number";
    case JsonKind::String: return "a string";
    case JsonKind::Array: return "an array";
    case JsonKind::Object: return "an object";
  }
  return "a value";
}

// Equal under simple Unicode case folding, code point by code point.
bool foldEquals(std::string_view a, std::string_view b) {
  // Separate positions, since equal code points may differ in length: the Kelvin sign takes three
  // bytes and folds to the one-byte k.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const utf8::Decoded x = utf8::decode(a, i);
    const utf8::Decoded y = utf8::decode(b, j);
    if (x.rune != y.rune && unicode::simpleFold(x.rune) != unicode::simpleFold(y.rune)) return false;
    i += x.length;
    j += y.length;
  }
  // Both texts must be used up, or "id" would equal "ids".
  return i == a.size() && j == b.size();
}

// Any node as a plain value, without recursion; nothing when a Float
// beyond the range stands anywhere in it.
std::optional<value::Value> plainValue(JsonNode root) {
  using value::Value;
  auto scalar = [](JsonNode n) {
    switch (n.kind()) {
      case JsonKind::Bool: return Value::boolean(n.boolean());
      case JsonKind::Int: return Value::integer(n.integer());
      case JsonKind::Float: return Value::floating(n.number());
      case JsonKind::String: return value::makeString(std::string(n.text()));
      // Null alone gets here, as containers are sorted out before the call.
      default: return Value::nil();
    }
  };
  auto isContainer = [](JsonNode n) {
    return n.kind() == JsonKind::Array || n.kind() == JsonKind::Object;
  };
  if (!isContainer(root)) {
    if (root.outOfRange()) return std::nullopt;
    return scalar(root);
  }
  struct Frame {
    JsonNode node;
    size_t next;
    Value out;
  };
  auto open = [](JsonNode n) {
    Value out = n.kind() == JsonKind::Array ? Value::object(value::make<value::List>())
                                            : Value::object(value::make<value::Map>());
    return Frame{n, 0, std::move(out)};
  };
  auto add = [](Frame& f, Value v) {
    if (f.node.kind() == JsonKind::Array) {
      f.out.as<value::List>()->items.push_back(std::move(v));
    } else {
      // The parent's next has already moved past this member, even when the child was a container
      // opened some rounds ago, so the key is at next - 1. A repeated key keeps its last value.
      f.out.as<value::Map>()->entries.insert_or_assign(std::string(f.node.key(f.next - 1)), std::move(v));
    }
  };
  std::vector<Frame> stack;
  stack.push_back(open(root));
  for (;;) {
    Frame& f = stack.back();
    if (f.next == f.node.size()) {
      Value done = std::move(f.out);
      stack.pop_back();
      if (stack.empty()) return done;
      add(stack.back(), std::move(done));
      continue;
    }
    const JsonNode child = f.node.element(f.next++);
    if (isContainer(child)) {
      // The push may reallocate the stack and leave f dangling, so f is not used after it in this
      // round.
      stack.push_back(open(child));
    } else if (child.outOfRange()) {
      return std::nullopt;
    } else {
      add(f, scalar(child));
    }
  }
}

}  // namespace

// Saves the path's length before appending, which is what pop cuts back to: in "items[2].name" the
// marks are 0, 5 and 8, and one pop leaves "items[2]".
void DecodeContext::pushField(std::string_view name) {
  marks_.push_back(path_.size());
  if (!path_.empty()) path_ += '.';
  path_ += name;
}

void DecodeContext::pushIndex(size_t i) {
  marks_.push_back(path_.size());
  path_ += '[';
  path_ += std::to_string(i);
  path_ += ']';
}

Error DecodeContext::typeError(std::string_view want, JsonKind found) const {
  std::string m = "json: ";
  if (path_.empty()) {
    m += "the document";
  } else {
    m += "field ";
    m += quote(path_);
  }
  m += " must be ";
  m += want;
  m += ", not ";
  m += kindWords(found);
  return Error(std::move(m));
}

Error DecodeContext::rangeError() const {
  return Error("json: " + (path_.empty() ? std::string("the document") : "field " + quote(path_)) +
               " holds a number out of range");
}

Result<void> expectKind(JsonNode n, JsonKind want, DecodeContext& ctx) {
  if (n.kind() == want) return {};
  return std::unexpected(ctx.typeError(kindWords(want), n.kind()));
}

// The exact pass runs over all entries first, so with fields "ID" and "id" the key "id" reaches
// the second. Among names equal only by folding, the first declared wins.
const Fields::Entry* Fields::match(std::string_view key) const {
  for (const Entry& e : entries_)
    if (e.name == key) return &e;
  for (const Entry& e : entries_)
    if (foldEquals(e.name, key)) return &e;
  return nullptr;
}

void Fields::encode(json::Writer& w) const {
  w.beginObject();
  for (const Entry& e : entries_) {
    // Tested before the encoder, so an empty field left out this way cannot fail for want of one.
    if (e.empty && e.empty(e.target)) continue;
    w.key(e.name);
    if (!e.encode) {
      w.fail("json: field " + std::string(e.name) + " cannot be encoded");
      return;
    }
    e.encode(e.target, w);
  }
  w.endObject();
}

// Writes straight into the record, so members decoded before a failure stay changed.
Result<void> Fields::decode(JsonNode object, DecodeContext& ctx) const {
  for (size_t i = 0; i < object.size(); ++i) {
    const std::string_view key = object.key(i);
    const Entry* entry = match(key);
    if (!entry) {
      if (ctx.options().allowUnknownFields) continue;
      return fail("json: unknown field " + quote(key));
    }
    const JsonNode v = object.element(i);
    if (v.kind() == JsonKind::Null) {
      entry->null(entry->target);
      continue;
    }
    // The path takes the declared name, not the key's own spelling in the text.
    ctx.pushField(entry->name);
    auto r = entry->decode(v, entry->target, ctx);
    // Popped before the result is looked at, so the path is balanced on failure too; the error
    // already holds its text.
    ctx.pop();
    if (!r) return r;
  }
  return {};
}

Result<void> JsonCodec<std::string>::decode(JsonNode n, std::string& out, DecodeContext& ctx) {
  if (auto r = expectKind(n, JsonKind::String, ctx); !r) return r;
  // A node index means something only within its own tree, hence the comparison. Taking moves a
  // long string out, after which the node reads as empty; shorter ones are copied.
  if (ctx.taking() && ctx.taking() == n.tree()) out = ctx.taking()->takeText(n.index());
  else out.assign(n.text());
  return {};
}

Result<void> JsonCodec<int64_t>::decode(JsonNode n, int64_t& out, DecodeContext& ctx) {
  // Goes by the node's kind, not its value: 3.0 is a Float and is refused, as is an integer that a
  // wide reading turned into a Float.
  if (auto r = expectKind(n, JsonKind::Int, ctx); !r) return r;
  out = n.integer();
  return {};
}

Result<void> JsonCodec<double>::decode(JsonNode n, double& out, DecodeContext& ctx) {
  if (n.kind() != JsonKind::Int && n.kind() != JsonKind::Float)
    return std::unexpected(ctx.typeError("a number", n.kind()));
  // Must come before number(), which would give an infinity here. An Int arrives already rounded
  // to a double: 9007199254740993 becomes 9007199254740992.
  if (n.outOfRange()) return std::unexpected(ctx.rangeError());
  out = n.number();
  return {};
}

Result<void> JsonCodec<bool>::decode(JsonNode n, bool& out, DecodeContext& ctx) {
  if (auto r = expectKind(n, JsonKind::Bool, ctx); !r) return r;
  out = n.boolean();
  return {};
}

Result<void> JsonCodec<value::Value>::decode(JsonNode n, value::Value& out, DecodeContext& ctx) {
  auto plain = plainValue(n);
  // The path is not extended inside the value, so the message names the field that holds it, not
  // the nested member at fault; out keeps its old value.
  if (!plain) return std::unexpected(ctx.rangeError());
  out = std::move(*plain);
  return {};
}

}  // namespace tavrine::jsonvalue
