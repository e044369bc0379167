// A structural text of a plain value for comparisons in tests: Int and
// Float apart (Floats carry an "f"), strings with every byte outside
// printable ASCII as \xHH, maps in key order. Iterative, so deep values are
// fine.
#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "value/foreign.h"
#include "value/plain.h"

namespace tavrine::jsonvalue::testing {

inline void describeScalar(std::string& out, const value::Value& v) {
  if (v.isNil()) {
    out += "nil";
  } else if (v.isBool()) {
    out += v.asBool() ? "true" : "false";
  } else if (v.isInt()) {
    out += std::to_string(v.asInt());
  } else if (v.isFloat()) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v.asFloat());
    out.append(buf, r.ptr);
    out += 'f';
  } else if (const auto* s = value::asString(v)) {
    out += '"';
    for (unsigned char c : s->text()) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        out += static_cast<char>(c);
      } else {
        static const char* hex = "0123456789abcdef";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    out += '"';
  } else if (v.is(value::ObjectKind::LazyJson)) {
    out += "<ref>";
  } else {
    out += "<other>";
  }
}

inline std::string describe(const value::Value& root) {
  std::string out;
  // Each item is a value to write, or a literal closing text.
  struct Item {
    const value::Value* v;
    std::string text;
  };
  std::vector<Item> todo{{&root, {}}};
  while (!todo.empty()) {
    Item item = std::move(todo.back());
    todo.pop_back();
    if (!item.v) {
      out += item.text;
      continue;
    }
    const value::Value& v = *item.v;
    if (const auto* list = value::asList(v)) {
      out += '[';
      todo.push_back({nullptr, "]"});
      for (size_t i = list->items.size(); i-- > 0;) {
        todo.push_back({&list->items[i], {}});
        if (i > 0) todo.push_back({nullptr, " "});
      }
    } else if (const auto* map = value::asMap(v)) {
      out += '{';
      todo.push_back({nullptr, "}"});
      std::vector<Item> members;
      bool first = true;
      for (const auto& [k, val] : map->entries) {
        std::string key = first ? "" : " ";
        first = false;
        std::string quoted;
        describeScalar(quoted, value::makeString(k));
        members.push_back({nullptr, key + quoted + ":"});
        members.push_back({&val, {}});
      }
      for (size_t i = members.size(); i-- > 0;) todo.push_back(std::move(members[i]));
    } else {
      describeScalar(out, v);
    }
  }
  return out;
}

}  // namespace tavrine::jsonvalue::testing
