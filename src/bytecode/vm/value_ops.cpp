#include "bytecode/vm/value_ops.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/float_text.h"
#include "support/json_writer.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "value/foreign.h"
#include "value/views.h"

namespace tavrine::bytecode::vm {

namespace {

// Nesting deeper than this is displayed, compared or encoded no further:
// values come from programs and must not overflow the C++ stack.
constexpr int kMaxDepth = 2000;

void appendHex(std::string& out, uint32_t v, int digits) {
  static const char* hex = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += hex[(v >> (4 * i)) & 0xF];
}

void appendDisplayQuoted(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    utf8::Decoded d = utf8::decode(s, i);
    if (!d.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    char32_t r = d.rune;
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x07: out += "\\a"; break;
      case 0x08: out += "\\b"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0D: out += "\\r"; break;
      case 0x09: out += "\\t"; break;
      case 0x0B: out += "\\v"; break;
      default:
        if (r == ' ' || (r >= 0x21 && r < 0x7F) || (r >= 0x80 && unicode::isPrint(r))) {
          out.append(s.substr(i, d.length));
        } else if (r < 0x80) {
          out += "\\x";
          appendHex(out, r, 2);
        } else if (r <= 0xFFFF) {
          out += "\\u";
          appendHex(out, r, 4);
        } else {
          out += "\\U";
          appendHex(out, r, 8);
        }
    }
    i += d.length;
  }
  out += '"';
}

bool keyLess(const std::string& a, const std::string& b) { return a < b; }

void appendDisplay(std::string& out, const Value& v, int depth);

template <class Entries>
void appendFields(std::string& out, std::string_view prefix, Entries entries, int depth) {
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return keyLess(*a.first, *b.first); });
  out += prefix;
  out += '{';
  bool first = true;
  for (const auto& [k, v] : entries) {
    if (!first) out += ' ';
    first = false;
    out += ':';
    out += *k;
    out += ' ';
    appendDisplay(out, *v, depth + 1);
  }
  out += '}';
}

void appendDisplay(std::string& out, const Value& v, int depth) {
  if (depth > kMaxDepth) {
    out += "...";
    return;
  }
  if (v.isNil()) { out += "nil"; return; }
  if (v.isInt()) { out += std::to_string(v.asInt()); return; }
  if (v.isBool()) { out += v.asBool() ? "true" : "false"; return; }
  if (v.isFloat()) { floattext::appendDisplay(out, v.asFloat()); return; }
  if (v.isFunctionMarker() || v.isDirectFunction()) { out += "<function>"; return; }
  switch (v.object()->kind()) {
    case ObjectKind::String:
      appendDisplayQuoted(out, v.as<value::String>()->text());
      return;
    case ObjectKind::List: {
      out += '[';
      bool first = true;
      for (const Value& e : v.as<value::List>()->items) {
        if (!first) out += ' ';
        first = false;
        appendDisplay(out, e, depth + 1);
      }
      out += ']';
      return;
    }
    case ObjectKind::Map: {
      const auto* m = v.as<value::Map>();
      if (const Value* tag = m->find("tag"); tag && stringOf(*tag)) {
        out += "<View ";
        out += stringOf(*tag)->text();
        out += '>';
        return;
      }
      if (const Value* t = m->find("$tavrine"); t && stringOf(*t) && stringOf(*t)->text() == "terminal") {
        out += "<Terminal ";
        const Value* w = m->find("width");
        const Value* h = m->find("height");
        out += w ? stringifyValue(*w) : "nil";
        out += 'x';
        out += h ? stringifyValue(*h) : "nil";
        out += '>';
        return;
      }
      std::vector<std::pair<const std::string*, const Value*>> entries;
      entries.reserve(m->entries.size());
      for (const auto& [k, e] : m->entries) entries.push_back({&k, &e});
      appendFields(out, "", std::move(entries), depth);
      return;
    }
    case ObjectKind::Record: {
      const auto* r = v.as<value::Record>();
      std::vector<std::string> names;
      std::vector<const Value*> values;
      r->each([&](std::string_view k, const Value& e) {
        names.emplace_back(k);
        values.push_back(&e);
      });
      std::vector<std::pair<const std::string*, const Value*>> entries;
      for (size_t i = 0; i < names.size(); ++i) entries.push_back({&names[i], values[i]});
      appendFields(out, cutName(r->typeName()), std::move(entries), depth);
      return;
    }
    case ObjectKind::Variant: {
      const auto* var = v.as<value::Variant>();
      out += cutName(var->caseName);
      if (var->hasPayload) {
        out += '(';
        appendDisplay(out, var->payload, depth + 1);
        out += ')';
      }
      return;
    }
    case ObjectKind::Function:
    case ObjectKind::CapturedFunction: out += "<function>"; return;
    case ObjectKind::Task: out += "<task>"; return;
    case ObjectKind::View:
      out += "<View ";
      out += v.as<value::ViewValue>()->tag();
      out += '>';
      return;
    case ObjectKind::SourceTokenString:
    case ObjectKind::SourceToken:
    case ObjectKind::SourceTokenList:
      appendDisplay(out, static_cast<const value::SourceTokenValue*>(v.object())->materialize(), depth + 1);
      return;
    default: out += "<unsupported value>"; return;
  }
}

bool structurallyEqual(const Value& a, const Value& b, int depth);

bool scalarKindsMatch(const Value& a, const Value& b) {
  return (a.isInt() && b.isInt()) || (a.isFloat() && b.isFloat());
}

bool structurallyEqual(const Value& a, const Value& b, int depth) {
  if (depth > kMaxDepth) return false;
  if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
  if (a.isInt() || a.isFloat() || b.isInt() || b.isFloat()) {
    if (!scalarKindsMatch(a, b)) return false;
    return a.isInt() ? a.asInt() == b.asInt() : a.asFloat() == b.asFloat();
  }
  if (a.isBool() || b.isBool()) return a.isBool() && b.isBool() && a.asBool() == b.asBool();
  if (!a.isObject() || !b.isObject()) {
    return a.isObject() == b.isObject() && a.functionIndex() == b.functionIndex();
  }
  if (a.object() == b.object()) return true;
  if (a.object()->kind() != b.object()->kind()) return false;
  switch (a.object()->kind()) {
    case ObjectKind::String: return a.as<value::String>()->text() == b.as<value::String>()->text();
    case ObjectKind::List: {
      const auto& x = a.as<value::List>()->items;
      const auto& y = b.as<value::List>()->items;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!structurallyEqual(x[i], y[i], depth + 1)) return false;
      return true;
    }
    case ObjectKind::Map: {
      const auto& x = a.as<value::Map>()->entries;
      const auto& y = b.as<value::Map>()->entries;
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || !structurallyEqual(i->second, j->second, depth + 1)) return false;
      return true;
    }
    case ObjectKind::Record: {
      const auto* x = a.as<value::Record>();
      const auto* y = b.as<value::Record>();
      if (x->typeName() != y->typeName() || x->fieldCount() != y->fieldCount()) return false;
      bool equal = true;
      x->each([&](std::string_view k, const Value& v) {
        const Value* other = y->get(k);
        if (equal && (!other || !structurallyEqual(v, *other, depth + 1))) equal = false;
      });
      return equal;
    }
    case ObjectKind::Variant: {
      const auto* x = a.as<value::Variant>();
      const auto* y = b.as<value::Variant>();
      return x->typeName == y->typeName && x->caseName == y->caseName && x->hasPayload == y->hasPayload &&
             (!x->hasPayload || structurallyEqual(x->payload, y->payload, depth + 1));
    }
    case ObjectKind::Function: {
      const auto* x = a.as<value::FunctionValue>();
      const auto* y = b.as<value::FunctionValue>();
      if (x->index != y->index || x->captures.size() != y->captures.size() || x->compact.get() != y->compact.get()) return false;
      for (size_t i = 0; i < x->captures.size(); ++i)
        if (!structurallyEqual(x->captures[i], y->captures[i], depth + 1)) return false;
      return true;
    }
    case ObjectKind::Task: {
      const auto* x = a.as<value::Task>();
      const auto* y = b.as<value::Task>();
      if (x->hasFunction != y->hasFunction || x->name != y->name || x->args.size() != y->args.size() ||
          !structurallyEqual(x->function, y->function, depth + 1))
        return false;
      for (size_t i = 0; i < x->args.size(); ++i)
        if (!structurallyEqual(x->args[i], y->args[i], depth + 1)) return false;
      return true;
    }
    default: return false;
  }
}

// Lazy JSON and source-token values compare by their plain forms.
Value plainForComparison(const Value& v) {
  if (v.is(ObjectKind::LazyJson)) return static_cast<const value::LazyJson*>(v.object())->materialize();
  if (v.is(ObjectKind::SourceTokenString) || v.is(ObjectKind::SourceToken) || v.is(ObjectKind::SourceTokenList))
    return static_cast<const value::SourceTokenValue*>(v.object())->materialize();
  return v;
}

void writeJson(json::Writer& w, const Value& v, int depth) {
  if (depth > kMaxDepth) {
    w.fail("json: value nests too deeply");
    return;
  }
  if (v.isNil()) { w.null(); return; }
  if (v.isInt()) { w.integer(v.asInt()); return; }
  if (v.isBool()) { w.boolean(v.asBool()); return; }
  if (v.isFloat()) {
    double x = v.asFloat();
    if (std::isnan(x)) { w.fail("json: unsupported value: NaN"); return; }
    if (std::isinf(x)) { w.fail(x > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf"); return; }
    w.number(x);
    return;
  }
  if (!v.isObject()) {
    w.beginObject();
    w.endObject();
    return;
  }
  switch (v.object()->kind()) {
    case ObjectKind::String: w.string(v.as<value::String>()->text()); return;
    case ObjectKind::List:
      w.beginArray();
      for (const Value& e : v.as<value::List>()->items) writeJson(w, e, depth + 1);
      w.endArray();
      return;
    case ObjectKind::Map:
      w.beginObject();
      for (const auto& [k, e] : v.as<value::Map>()->entries) {
        w.key(k);
        writeJson(w, e, depth + 1);
      }
      w.endObject();
      return;
    case ObjectKind::Record: {
      std::vector<std::pair<std::string_view, const Value*>> fields;
      v.as<value::Record>()->each([&](std::string_view k, const Value& e) { fields.push_back({k, &e}); });
      std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      w.beginObject();
      for (const auto& [k, e] : fields) {
        w.key(k);
        writeJson(w, *e, depth + 1);
      }
      w.endObject();
      return;
    }
    case ObjectKind::View: {
      const auto* view = v.as<value::ViewValue>();
      w.beginObject();
      w.key("children");
      w.beginArray();
      for (size_t i = 0; i < view->children.size(); ++i) writeJson(w, view->children.at(i), depth + 1);
      w.endArray();
      w.key("props");
      w.beginObject();
      if (view->descriptor) {
        std::vector<std::pair<std::string_view, size_t>> props;
        for (size_t i = 0; i < view->descriptor->propertyNames.size() && i < view->properties.size(); ++i)
          props.push_back({view->descriptor->propertyNames[i], i});
        std::sort(props.begin(), props.end());
        for (const auto& [k, i] : props) {
          w.key(k);
          writeJson(w, view->properties.at(i), depth + 1);
        }
      }
      w.endObject();
      w.key("tag");
      w.string(view->tag());
      w.endObject();
      return;
    }
    case ObjectKind::Variant: {
      const auto* var = v.as<value::Variant>();
      w.beginObject();
      w.key("case");
      w.string(var->caseName);
      if (var->hasPayload) {
        w.key("value");
        writeJson(w, var->payload, depth + 1);
      }
      w.endObject();
      return;
    }
    case ObjectKind::LazyJson:
    case ObjectKind::SourceTokenString:
    case ObjectKind::SourceToken:
    case ObjectKind::SourceTokenList:
      writeJson(w, plainForComparison(v), depth + 1);
      return;
    default:
      w.beginObject();
      w.endObject();
      return;
  }
}

}  // namespace

Value resultOK(Value v) { return Value::object(value::make<value::Variant>("Result", "Ok", std::move(v))); }

Value resultError(std::string message) {
  return Value::object(value::make<value::Variant>("Result", "Error", value::makeString(std::move(message))));
}

Value materialize(const Value& v) {
  if (v.is(ObjectKind::CapturedFunction)) {
    const auto* c = v.as<value::CapturedFunction>();
    return Value::object(value::make<value::FunctionValue>(c->index, v.ref<value::CapturedFunction>()));
  }
  return v;
}

std::string_view cutName(std::string_view name) {
  size_t at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

std::string displayValue(const Value& v) {
  std::string out;
  appendDisplay(out, v, 0);
  return out;
}

std::string stringifyValue(const Value& v) {
  if (const value::String* s = stringOf(v)) return std::string(s->text());
  if (v.is(ObjectKind::SourceTokenString)) return stringifyValue(plainForComparison(v));
  if (v.isObject()) {
    switch (v.object()->kind()) {
      case ObjectKind::List:
      case ObjectKind::Map:
      case ObjectKind::Record:
      case ObjectKind::Variant:
      case ObjectKind::Function:
      case ObjectKind::CapturedFunction:
      case ObjectKind::Task:
      case ObjectKind::View:
        return displayValue(v);
      case ObjectKind::SourceToken:
      case ObjectKind::SourceTokenList:
        return displayValue(plainForComparison(v));
      default:
        return "<unsupported value>";
    }
  }
  return displayValue(v);
}

int compareIntFloat(int64_t i, double x, bool& unordered) {
  unordered = false;
  if (std::isnan(x)) {
    unordered = true;
    return 0;
  }
  if (x >= 9.223372036854775808e18) return -1;
  if (x < -9.223372036854775808e18) return 1;
  double truncated = std::trunc(x);
  int64_t t = static_cast<int64_t>(truncated);
  if (i < t) return -1;
  if (i > t) return 1;
  if (x > truncated) return -1;
  if (x < truncated) return 1;
  return 0;
}

int compareNumbers(const Value& a, const Value& b, bool& unordered) {
  unordered = false;
  if (a.isInt() && b.isInt()) return a.asInt() < b.asInt() ? -1 : (a.asInt() > b.asInt() ? 1 : 0);
  if (a.isInt()) return compareIntFloat(a.asInt(), b.asFloat(), unordered);
  if (b.isInt()) return -compareIntFloat(b.asInt(), a.asFloat(), unordered);
  double x = a.asFloat(), y = b.asFloat();
  if (std::isnan(x) || std::isnan(y)) {
    unordered = true;
    return 0;
  }
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool valuesEqual(const Value& a, const Value& b) {
  bool an = a.isInt() || a.isFloat(), bn = b.isInt() || b.isFloat();
  if (an && bn) {
    bool unordered;
    return compareNumbers(a, b, unordered) == 0 && !unordered;
  }
  if (a.isBool()) return b.isBool() && a.asBool() == b.asBool();
  if (b.isBool()) return false;
  const value::String* as = stringOf(a);
  const value::String* bs = stringOf(b);
  if (as || bs) {
    if (as && bs) return as->text() == bs->text();
    Value pa = plainForComparison(a), pb = plainForComparison(b);
    const value::String* x = stringOf(pa);
    const value::String* y = stringOf(pb);
    return x && y && x->text() == y->text();
  }
  if (a.isNil()) return b.isNil();
  if (b.isNil()) return false;
  return structurallyEqual(plainForComparison(a), plainForComparison(b), 0);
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

std::optional<int64_t> stringToInt(std::string_view text) {
  std::string_view t = trimSpace(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return std::nullopt;
  for (size_t j = i; j < t.size(); ++j)
    if (t[j] < '0' || t[j] > '9') return std::nullopt;
  return floattext::parseInt(t);
}

std::optional<double> parseFloatString(std::string_view text) {
  std::optional<double> x = floattext::parseDecimal(trimSpace(text));
  if (!x || !std::isfinite(*x)) return std::nullopt;
  return x;
}

std::optional<int64_t> convertToInt(const Value& v, std::string& message) {
  if (v.isInt()) return v.asInt();
  if (v.isFloat()) {
    double x = v.asFloat();
    if (!std::isfinite(x) || x < -9.223372036854775808e18 || x >= 9.223372036854775808e18) {
      message = "cannot convert Float to Int";
      return std::nullopt;
    }
    return static_cast<int64_t>(x);
  }
  Value plain = plainForComparison(v);
  if (const value::String* s = stringOf(plain)) {
    if (auto i = stringToInt(s->text())) return i;
    message = "cannot convert String to Int";
    return std::nullopt;
  }
  message = "int expects one Int, Float, or String value";
  return std::nullopt;
}

std::optional<double> convertToFloat(const Value& v, std::string& message) {
  if (v.isFloat()) {
    if (!std::isfinite(v.asFloat())) {
      message = "cannot convert non-finite Float";
      return std::nullopt;
    }
    return v.asFloat();
  }
  if (v.isInt()) return static_cast<double>(v.asInt());
  Value plain = plainForComparison(v);
  if (const value::String* s = stringOf(plain)) {
    if (auto x = parseFloatString(s->text())) return x;
    message = "cannot convert String to Float";
    return std::nullopt;
  }
  message = "float expects one Int, Float, or String value";
  return std::nullopt;
}

std::string portableTypeName(const Value& v) {
  if (v.isNil()) return "Nil";
  if (v.isBool()) return "Bool";
  if (v.isInt()) return "Int";
  if (v.isFloat()) return "Float";
  if (!v.isObject()) return "<function>";
  switch (v.object()->kind()) {
    case ObjectKind::String:
    case ObjectKind::SourceTokenString: return "String";
    case ObjectKind::List:
    case ObjectKind::SourceTokenList:
    case ObjectKind::RayFrame: return "Vector";
    case ObjectKind::Map:
    case ObjectKind::SourceToken: return "Dict";
    case ObjectKind::LazyJson:
      return static_cast<const value::LazyJson*>(v.object())->isArray() ? "Vector" : "Dict";
    case ObjectKind::View: return "View";
    case ObjectKind::Record: return v.as<value::Record>()->typeName();
    case ObjectKind::Variant: return v.as<value::Variant>()->typeName;
    case ObjectKind::Function:
    case ObjectKind::CapturedFunction: return "<function>";
    case ObjectKind::Task: return "<task>";
    default: return "<value>";
  }
}

Result<std::string> jsonText(const Value& v) {
  json::Writer w(json::WriterOptions{.indent = false, .escapeHtml = true});
  writeJson(w, v, 0);
  return w.finish();
}

void writePublicJson(json::Writer& w, const Value& v) { writeJson(w, v, 0); }

}  // namespace tavrine::bytecode::vm
