#include "bytecode/vm/value_ops.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/float_text.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "value/collection.h"
#include "value/functions.h"
#include "value/host_access.h"
#include "value/public_values.h"
#include "value/strings.h"

namespace tavrine::bytecode::vm {

namespace {

// Tasks are equal when they call the same function or host task with equal
// arguments; the value layer's deep equality takes a task only as equal to
// itself.
bool tasksEqual(const value::Task& x, const value::Task& y) {
  if (&x == &y) return true;
  if (x.hasFunction != y.hasFunction || x.name != y.name || x.args.size() != y.args.size()) return false;
  if (!value::runtimeValuesEqual(x.function, y.function)) return false;
  for (size_t i = 0; i < x.args.size(); ++i)
    if (!value::runtimeValuesEqual(x.args[i], y.args[i])) return false;
  return true;
}

// One array or object being written; nesting lives on this stack, never on
// the C++ stack.
struct OpenJson {
  Value holder;
  value::CollectionValues items;
  const value::Map* map = nullptr;
  value::Map::Entries::const_iterator next;
  size_t index = 0;
};

// Writes a scalar or opens a container onto `stack`.
void writeOrOpen(json::Writer& w, const Value& v, std::vector<OpenJson>& stack) {
  if (v.isNil()) return w.null();
  if (v.isBool()) return w.boolean(v.asBool());
  if (v.isInt()) return w.integer(v.asInt());
  if (v.isFloat()) {
    double x = v.asFloat();
    if (!std::isfinite(x)) return w.fail("json: unsupported value: " + floattext::display(x));
    return w.number(x);
  }
  if (const value::String* s = value::asString(v)) return w.string(s->text());
  if (const value::Map* m = value::asMap(v)) {
    w.beginObject();
    OpenJson o;
    o.holder = v;
    o.map = m;
    o.next = m->entries.begin();
    stack.push_back(std::move(o));
    return;
  }
  if (v.isObject() && v.object()->kind() != ObjectKind::Dict) {
    if (auto items = value::collectionFromRegister(v)) {
      w.beginArray();
      OpenJson o;
      o.holder = v;
      o.items = std::move(*items);
      stack.push_back(std::move(o));
      return;
    }
  }
  // Functions, tasks and compact terminal values have no JSON shape.
  w.beginObject();
  w.endObject();
}

}  // namespace

Value resultOK(Value v) { return value::resultOK(v); }

Value resultError(std::string message) { return value::resultError(std::move(message)); }

Value materialize(const Value& v) {
  if (v.is(ObjectKind::CapturedFunction)) {
    const auto* c = v.as<value::CapturedFunction>();
    return Value::object(value::make<value::FunctionValue>(c->index, v.ref<value::CapturedFunction>()));
  }
  return v;
}

bool valuesEqual(const Value& a, const Value& b) {
  // Deep equality materialises lazy JSON as it meets it, so the registers
  // need only their shallow plain forms.
  if (a.is(ObjectKind::Task) && b.is(ObjectKind::Task)) return tasksEqual(*a.as<value::Task>(), *b.as<value::Task>());
  return value::compactRegistersEqual(a, b);
}

std::string_view trimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    utf8::Decoded d = utf8::decode(text, start);
    if (!d.valid || !unicode::isSpace(d.rune)) break;
    start += d.length;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t p = end - 1;
    while (p > start && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80 && end - p < 4) --p;
    utf8::Decoded d = utf8::decode(text, p);
    if (!d.valid || p + d.length != end || !unicode::isSpace(d.rune)) break;
    end = p;
  }
  return text.substr(start, end - start);
}

void writePublicJson(json::Writer& w, const Value& v) {
  std::vector<OpenJson> stack;
  writeOrOpen(w, value::publicRegisterValue(v), stack);
  while (!stack.empty()) {
    OpenJson& top = stack.back();
    Value child;
    if (top.map) {
      if (top.next == top.map->entries.end()) {
        w.endObject();
        stack.pop_back();
        continue;
      }
      w.key(top.next->first);
      child = top.next->second;
      ++top.next;
    } else {
      if (top.index >= top.items.len()) {
        w.endArray();
        stack.pop_back();
        continue;
      }
      child = top.items.at(top.index++);
    }
    writeOrOpen(w, child, stack);  // may push: `top` is invalid from here
  }
}

}  // namespace tavrine::bytecode::vm
