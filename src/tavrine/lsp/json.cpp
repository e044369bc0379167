/*
 * Builds JSON values as a tree and writes them out as compact text. Each factory sets a kind and
 * the one field that goes with it, and the encoder reads just that field, so push has an effect on
 * the output of arrays only and set on that of objects only. Object members are written sorted by
 * name, whatever order they were added in.
 */
#include "tavrine/lsp/json.h"

#include <algorithm>

#include "support/json_writer.h"

namespace tavrine::lsp {

Json Json::boolean(bool b) {
  Json j;
  j.kind_ = Kind::Bool;
  j.integer_ = b ? 1 : 0;
  return j;
}

Json Json::integer(int64_t n) {
  Json j;
  j.kind_ = Kind::Int;
  j.integer_ = n;
  return j;
}

Json Json::string(std::string text) {
  Json j;
  j.kind_ = Kind::String;
  j.text_ = std::move(text);
  return j;
}

Json Json::array(std::vector<Json> items) {
  Json j;
  j.kind_ = Kind::Array;
  j.items_ = std::move(items);
  return j;
}

Json Json::object(std::vector<Member> members) {
  Json j;
  j.kind_ = Kind::Object;
  j.members_ = std::move(members);
  return j;
}

// The text goes into the output as it is, unquoted and unescaped, so it must already be one
// complete JSON value, such as "[0,4,3]".
Json Json::raw(std::string text) {
  Json j;
  j.kind_ = Kind::Raw;
  j.text_ = std::move(text);
  return j;
}

// Appends without looking for the name: setting a name twice writes both members.
Json& Json::set(std::string name, Json value) {
  members_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Json& Json::push(Json value) {
  items_.push_back(std::move(value));
  return *this;
}

namespace {

// Recursion follows the server's own shapes only (see the header).
void encodeInto(std::string& out, const Json& v) {
  switch (v.kind()) {
    case Json::Kind::Null:
      out += "null";
      return;
    case Json::Kind::Bool:
      out += v.flag() ? "true" : "false";
      return;
    case Json::Kind::Int:
      out += std::to_string(v.number());
      return;
    case Json::Kind::String:
      json::appendString(out, v.text());
      return;
    case Json::Kind::Raw:
      out += v.text();
      return;
    case Json::Kind::Array: {
      out += '[';
      for (size_t i = 0; i < v.items().size(); ++i) {
        if (i) out += ',';
        encodeInto(out, v.items()[i]);
      }
      out += ']';
      return;
    }
    case Json::Kind::Object: {
      // Sorts pointers, which leaves the const value untouched and copies no subtree. Members
      // added as "uri", "range" come out as "range", "uri"; the stable sort keeps equal names in
      // the order they were added.
      std::vector<const Json::Member*> sorted;
      sorted.reserve(v.members().size());
      for (const Json::Member& m : v.members()) sorted.push_back(&m);
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const Json::Member* a, const Json::Member* b) { return a->first < b->first; });
      out += '{';
      for (size_t i = 0; i < sorted.size(); ++i) {
        if (i) out += ',';
        json::appendString(out, sorted[i]->first);
        out += ':';
        encodeInto(out, sorted[i]->second);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string encodeJson(const Json& value) {
  std::string out;
  encodeInto(out, value);
  return out;
}

Json positionJson(const lspPosition& p) {
  return Json::object({{"line", Json::integer(p.line)}, {"character", Json::integer(p.character)}});
}

Json rangeJson(const lspRange& r) {
  return Json::object({{"start", positionJson(r.start)}, {"end", positionJson(r.end)}});
}

}  // namespace tavrine::lsp
