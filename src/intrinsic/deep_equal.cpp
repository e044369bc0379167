#include "intrinsic/deep_equal.h"

#include <optional>
#include <utility>
#include <vector>

#include "intrinsic/native.h"
#include "sourcelex/source_values.h"
#include "value/foreign.h"
#include "value/records.h"
#include "value/registers.h"

namespace tavrine::intrinsic {

namespace {

using value::ObjectKind;

// Token values, ray frames, lazy JSON and machine forms stand for the plain
// values they read as.
Value plainForm(const Value& v) {
  if (v.is(ObjectKind::SourceToken) || v.is(ObjectKind::SourceTokenList))
    return sourcelex::materializeSourceValue(v);
  if (v.is(ObjectKind::RayFrame)) return v.as<value::RayFrameValue>()->flatList();
  if (v.is(ObjectKind::LazyJson)) return v.as<value::LazyJson>()->materialize();
  // Inside records, variants and lists a value may still be in a machine
  // form (a typed vector, a machine dictionary): compare its plain form.
  return value::materialize(v);
}

// Scalars and Strings are decided at once; nullopt when either side holds
// other values.
std::optional<bool> leafEqual(const Value& a, const Value& b) {
  if (a.isNil() || b.isNil()) return a.isNil() == b.isNil();
  if (a.isInt() || b.isInt()) return a.isInt() && b.isInt() && a.asInt() == b.asInt();
  if (a.isFloat() || b.isFloat()) return a.isFloat() && b.isFloat() && a.asFloat() == b.asFloat();
  if (a.isBool() || b.isBool()) return a.isBool() && b.isBool() && a.asBool() == b.asBool();
  auto sa = stringArg(a), sb = stringArg(b);
  if (sa || sb) return sa && sb && *sa == *sb;
  return std::nullopt;
}

}  // namespace

bool deepEqual(const Value& left, const Value& right) {
  if (auto decided = leafEqual(left, right)) return *decided;
  // An explicit stack: nesting from outside must not reach the C++ stack.
  std::vector<std::pair<Value, Value>> pending;
  pending.emplace_back(left, right);
  while (!pending.empty()) {
    auto [a, b] = std::move(pending.back());
    pending.pop_back();
    a = plainForm(a);
    b = plainForm(b);
    if (auto decided = leafEqual(a, b)) {
      if (!*decided) return false;
      continue;
    }
    if (const value::List* la = value::asList(a)) {
      const value::List* lb = value::asList(b);
      if (!lb || la->items.size() != lb->items.size()) return false;
      for (size_t i = 0; i < la->items.size(); ++i) pending.emplace_back(la->items[i], lb->items[i]);
      continue;
    }
    if (const value::Map* ma = value::asMap(a)) {
      const value::Map* mb = value::asMap(b);
      if (!mb || ma->entries.size() != mb->entries.size()) return false;
      for (auto ia = ma->entries.begin(), ib = mb->entries.begin(); ia != ma->entries.end(); ++ia, ++ib) {
        if (ia->first != ib->first) return false;
        pending.emplace_back(ia->second, ib->second);
      }
      continue;
    }
    if (const value::Record* ra = value::asRecord(a)) {
      const value::Record* rb = value::asRecord(b);
      if (!rb || ra->typeName() != rb->typeName() || ra->fieldCount() != rb->fieldCount()) return false;
      bool same = true;
      ra->each([&](std::string_view name, const Value& v) {
        const Value* other = rb->get(name);
        if (!other) same = false;
        else pending.emplace_back(v, *other);
      });
      if (!same) return false;
      continue;
    }
    if (const value::Variant* va = value::asVariant(a)) {
      const value::Variant* vb = value::asVariant(b);
      if (!vb || va->typeName != vb->typeName || va->caseName != vb->caseName ||
          va->hasPayload != vb->hasPayload)
        return false;
      pending.emplace_back(va->payload, vb->payload);
      continue;
    }
    // Functions, tasks, views and the like: the same value only.
    if (!a.identical(b)) return false;
  }
  return true;
}

}  // namespace tavrine::intrinsic
