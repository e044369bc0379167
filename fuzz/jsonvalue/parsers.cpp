// Both JSON parsers and the record tree on one input: they must agree on
// the verdict, on the message (the lazy range faults aside) and on the
// value. Any disagreement aborts.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "jsonvalue/lazy.h"
#include "jsonvalue/parse.h"
#include "jsonvalue/record_tree.h"
#include "value/plain.h"

namespace {

using tavrine::value::Value;
namespace value = tavrine::value;

void require(bool ok) {
  if (!ok) std::abort();
}

// Structural equality of plain values, Int and Float apart, without
// recursion.
bool samePlain(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->isInt() || x->isFloat() || x->isBool() || x->isNil()) {
      if (!x->identical(*y)) return false;
      continue;
    }
    if (const auto* s = value::asString(*x)) {
      const auto* t = value::asString(*y);
      if (!t || s->text() != t->text()) return false;
      continue;
    }
    if (const auto* l = value::asList(*x)) {
      const auto* m = value::asList(*y);
      if (!m || l->items.size() != m->items.size()) return false;
      for (size_t i = 0; i < l->items.size(); ++i) todo.push_back({&l->items[i], &m->items[i]});
      continue;
    }
    const auto* p = value::asMap(*x);
    const auto* q = value::asMap(*y);
    if (!p || !q || p->entries.size() != q->entries.size()) return false;
    for (auto i = p->entries.begin(), j = q->entries.begin(); i != p->entries.end(); ++i, ++j) {
      if (i->first != j->first) return false;
      todo.push_back({&i->second, &j->second});
    }
  }
  return true;
}

bool sameFault(std::string_view strict, std::string_view lazy) {
  if (strict == lazy) return true;
  for (std::string_view reason : {"JSON Int is out of range", "JSON Float is out of range"}) {
    if (strict.starts_with(reason) && strict.substr(reason.size()).starts_with(": ") &&
        lazy.starts_with("invalid JSON at byte ") && lazy.ends_with(reason))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto strict = tavrine::jsonvalue::Parse(text);
  auto lazy = tavrine::jsonvalue::ParseLazy(text);
  require(strict.has_value() == lazy.has_value());
  if (strict) {
    require(samePlain(tavrine::jsonvalue::Materialize(*lazy), *strict));
  } else {
    require(sameFault(strict.error().text(), lazy.error().text()));
  }
  // The record tree reads the same first value; only what follows it is
  // judged apart.
  auto tree = tavrine::jsonvalue::ParseTree(text);
  if (strict) require(tree && !tree->trailing);
  if (tree && !tree->trailing) require(strict.has_value());
  return 0;
}
