// Strict record decoding: the reader of manifests, lock files, protocol
// parameters, LLM requests and completions and configuration.
//
// A record type describes its fields once, by an ADL-found function
//   void describeJson(jsonvalue::Fields& f, MyRecord& r) {
//     f.add("name", r.name).add("items", r.items);
//   }
// and `DecodeStrict(text, record)` fills it. The rules:
// - members are decoded in text order; a key matches a field by its exact
//   name or else by simple Unicode case folding ("Request-ID" fills
//   "request-id"); a repeated key is decoded again over the earlier one;
// - null leaves a scalar or a record as it was and empties a list, map,
//   optional or plain value;
// - a key that names no field fails with "json: unknown field %q", unless
//   the options accept unknown fields;
// - a value of the wrong JSON type fails, naming the field's path;
// - after the value only blanks may follow ("JSON contains trailing values").
// Syntax faults carry the parser's own messages and come first.
//
// Field types: std::string, int64_t (JSON integers only), double, bool,
// value::Value (any JSON as a plain value), std::vector<T>,
// std::optional<T>, std::map<std::string, T> and described records.
//
// The same description writes a record: `Encode(writer, record)` writes an
// object with every field in declaration order (an empty optional as null),
// so a record's keys are written down once for both directions. A field
// added with `addUnlessEmpty` (a string or a list) is left out of the text
// while it is empty, and reads as any other. Records
// whose fields are strings, integers, numbers, booleans, lists, optionals
// and described records can be written; a plain value or map field cannot.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "jsonvalue/record_tree.h"
#include "support/error.h"
#include "support/json_writer.h"
#include "value/value.h"

namespace tavrine::jsonvalue {

struct DecodeOptions {
  bool allowUnknownFields = false;
};

// State of one decoding: the options and the path of the value being
// decoded, for messages.
class DecodeContext {
 public:
  explicit DecodeContext(DecodeOptions options) : options_(options) {}
  // A decoding that takes the strings of their own of `tree` over into the
  // record instead of copying them (see JsonTree::kOwnedText): for a
  // caller that holds the tree and reads each of them once.
  DecodeContext(DecodeOptions options, JsonTree& tree) : options_(options), taking_(&tree) {}
  const DecodeOptions& options() const { return options_; }
  JsonTree* taking() const { return taking_; }

  void pushField(std::string_view name);
  void pushIndex(size_t i);
  void pop() {
    path_.resize(marks_.back());
    marks_.pop_back();
  }

  // "json: field PATH must be WANT, not FOUND" (or about the document).
  Error typeError(std::string_view want, JsonKind found) const;
  // "json: field PATH holds a number out of range" (a wide reading's
  // Float beyond the range).
  Error rangeError() const;

 private:
  DecodeOptions options_;
  JsonTree* taking_ = nullptr;
  std::string path_;
  std::vector<size_t> marks_;
};

template <class T>
struct JsonCodec;

// A field type whose values `Encode` can write.
template <class T>
concept Encodable = requires(const T& v, json::Writer& w) { JsonCodec<T>::encode(v, w); };

// The fields of one record, in declaration order.
class Fields {
 public:
  template <class T>
  Fields& add(std::string_view name, T& target) {
    entries_.push_back(Entry{name, &target, &decodeErased<T>, &nullErased<T>, encoderOf<T>(), nullptr});
    return *this;
  }
  template <class T>
    requires requires(const T& v) { v.empty(); }
  Fields& addUnlessEmpty(std::string_view name, T& target) {
    entries_.push_back(Entry{name, &target, &decodeErased<T>, &nullErased<T>, encoderOf<T>(), &emptyErased<T>});
    return *this;
  }

  // Decodes an object node member by member into the fields.
  Result<void> decode(JsonNode object, DecodeContext& ctx) const;

  // Writes the fields as one object, in declaration order.
  void encode(json::Writer& w) const;

 private:
  struct Entry {
    std::string_view name;
    void* target;
    Result<void> (*decode)(JsonNode, void*, DecodeContext&);
    void (*null)(void*);
    void (*encode)(const void*, json::Writer&);  // null: the type cannot be written
    bool (*empty)(const void*);                   // non-null: left out while empty
  };
  template <class T>
  static Result<void> decodeErased(JsonNode n, void* target, DecodeContext& ctx) {
    return JsonCodec<T>::decode(n, *static_cast<T*>(target), ctx);
  }
  template <class T>
  static void nullErased(void* target) {
    JsonCodec<T>::null(*static_cast<T*>(target));
  }

  template <class T>
  static bool emptyErased(const void* source) {
    return static_cast<const T*>(source)->empty();
  }
  template <class T>
  static void encodeErased(const void* source, json::Writer& w) {
    JsonCodec<T>::encode(*static_cast<const T*>(source), w);
  }
  template <class T>
  static constexpr void (*encoderOf())(const void*, json::Writer&) {
    if constexpr (Encodable<T>) return &encodeErased<T>;
    else return nullptr;
  }

  const Entry* match(std::string_view key) const;

  std::vector<Entry> entries_;
};

// Decodes any node into `out`, null included.
template <class T>
Result<void> decodeNode(JsonNode n, T& out, DecodeContext& ctx) {
  if (n.kind() == JsonKind::Null) {
    JsonCodec<T>::null(out);
    return {};
  }
  return JsonCodec<T>::decode(n, out, ctx);
}

// Scalars.
template <>
struct JsonCodec<std::string> {
  static Result<void> decode(JsonNode n, std::string& out, DecodeContext& ctx);
  static void null(std::string&) {}
  static void encode(const std::string& v, json::Writer& w) { w.string(v); }
};
template <>
struct JsonCodec<int64_t> {
  static Result<void> decode(JsonNode n, int64_t& out, DecodeContext& ctx);
  static void null(int64_t&) {}
  static void encode(const int64_t& v, json::Writer& w) { w.integer(v); }
};
template <>
struct JsonCodec<double> {
  static Result<void> decode(JsonNode n, double& out, DecodeContext& ctx);
  static void null(double&) {}
  static void encode(const double& v, json::Writer& w) { w.number(v); }
};
template <>
struct JsonCodec<bool> {
  static Result<void> decode(JsonNode n, bool& out, DecodeContext& ctx);
  static void null(bool&) {}
  static void encode(const bool& v, json::Writer& w) { w.boolean(v); }
};
template <>
struct JsonCodec<value::Value> {
  static Result<void> decode(JsonNode n, value::Value& out, DecodeContext& ctx);
  static void null(value::Value& out) { out = value::Value(); }
};

// Checks that `n` is an array or object, else the type error.
Result<void> expectKind(JsonNode n, JsonKind want, DecodeContext& ctx);

template <class T>
struct JsonCodec<std::vector<T>> {
  static Result<void> decode(JsonNode n, std::vector<T>& out, DecodeContext& ctx) {
    if (auto r = expectKind(n, JsonKind::Array, ctx); !r) return r;
    out.clear();
    out.reserve(n.size());
    for (size_t i = 0; i < n.size(); ++i) {
      ctx.pushIndex(i);
      auto r = decodeNode(n.element(i), out.emplace_back(), ctx);
      ctx.pop();
      if (!r) return r;
    }
    return {};
  }
  static void null(std::vector<T>& out) { out.clear(); }
  static void encode(const std::vector<T>& in, json::Writer& w)
    requires Encodable<T>
  {
    w.beginArray();
    for (const T& v : in) JsonCodec<T>::encode(v, w);
    w.endArray();
  }
};

template <class T>
struct JsonCodec<std::optional<T>> {
  static Result<void> decode(JsonNode n, std::optional<T>& out, DecodeContext& ctx) {
    if (!out) out.emplace();
    return JsonCodec<T>::decode(n, *out, ctx);
  }
  static void null(std::optional<T>& out) { out.reset(); }
  static void encode(const std::optional<T>& in, json::Writer& w)
    requires Encodable<T>
  {
    if (in) JsonCodec<T>::encode(*in, w);
    else w.null();
  }
};

template <class T, class Compare>
struct JsonCodec<std::map<std::string, T, Compare>> {
  using Map = std::map<std::string, T, Compare>;
  static Result<void> decode(JsonNode n, Map& out, DecodeContext& ctx) {
    if (auto r = expectKind(n, JsonKind::Object, ctx); !r) return r;
    for (size_t i = 0; i < n.size(); ++i) {
      ctx.pushField(n.key(i));
      auto r = decodeNode(n.element(i), out[std::string(n.key(i))], ctx);
      ctx.pop();
      if (!r) return r;
    }
    return {};
  }
  static void null(Map& out) { out.clear(); }
};

// Described records.
template <class T>
struct JsonCodec {
  static Result<void> decode(JsonNode n, T& out, DecodeContext& ctx) {
    if (auto r = expectKind(n, JsonKind::Object, ctx); !r) return r;
    Fields fields;
    describeJson(fields, out);
    return fields.decode(n, ctx);
  }
  static void null(T&) {}
  static void encode(const T& in, json::Writer& w) {
    Fields fields;
    // The description binds the fields for filling them; writing only reads.
    describeJson(fields, const_cast<T&>(in));
    fields.encode(w);
  }
};

// Decodes one JSON text into `out`.
template <class T>
Result<void> DecodeStrict(std::string_view text, T& out, DecodeOptions options = {}) {
  auto parsed = ParseTree(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  DecodeContext ctx(options);
  if (auto r = decodeNode(parsed->tree.root(), out, ctx); !r) return r;
  if (parsed->trailing) return std::unexpected(std::move(*parsed->trailing));
  return {};
}

// Writes `record` (or any encodable value) to the writer, whose options
// (indentation, escaping) are the caller's.
template <Encodable T>
void Encode(json::Writer& w, const T& record) {
  JsonCodec<T>::encode(record, w);
}

}  // namespace tavrine::jsonvalue
