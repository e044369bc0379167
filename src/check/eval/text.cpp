// Value text, display text and the type names of messages. Nested values
// are walked on explicit stacks: a tail loop can nest Vectors ten thousand
// deep well within its budget, and none of these texts may overflow the
// native stack on them.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "check/appmodel/view.h"
#include "check/eval/value_text.h"
#include "check/eval/values.h"
#include "phase0/syntax/type_reference.h"
#include "support/float_text.h"
#include "support/quote.h"
#include "value/records.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using value::Value;

// The record's short type name: the module qualifier dropped from the
// type's name and from every type argument's (geo.tvn::Box<geo.tvn::Point>
// shows as Box<Point>); the internal notation of the arguments is kept.
std::string shortTypeName(std::string_view typeName) {
  TypeNameParts parts{std::string(typeName)};
  TypeNameParts rewritten =
      RewriteTypeReference(parts, [](std::string_view name) { return std::string(value::cutName(name)); });
  if (rewritten.size() == 1 && rewritten[0] != typeName) return rewritten[0];
  return std::string(value::cutName(typeName));
}

// A record's fields in byte order of their names.
std::vector<std::pair<std::string_view, const Value*>> sortedFields(const value::Record& record) {
  std::vector<std::pair<std::string_view, const Value*>> fields;
  fields.reserve(record.fieldCount());
  record.each([&](std::string_view name, const Value& v) { fields.emplace_back(name, &v); });
  std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return fields;
}

// The text of the session kinds that have no container form.
std::optional<std::string> opaqueText(const Value& v) {
  value::Object* o = v.object();
  if (!o || o->kind() != value::ObjectKind::Other) return std::nullopt;
  if (dynamic_cast<const TaskValue*>(o)) return std::string("<task>");
  if (dynamic_cast<const FunctionValue*>(o)) return std::string("<function>");
  if (const View* view = asView(v)) return "<View " + view->Tag + ">";
  if (const TerminalScreenValue* screen = asTerminalScreen(v))
    return "<Terminal " + std::to_string(screen->screen.Width) + "x" + std::to_string(screen->screen.Height) + ">";
  if (auto* described = dynamic_cast<const SessionObject*>(o)) return described->displayText();
  // The kinds no table names: a dump of their fields, read by nobody.
  if (auto* type = dynamic_cast<const RecordTypeValue*>(o)) return "{record-type " + type->name + "}";
  if (const ViewSequence* views = asViewSequence(v)) return "{views " + std::to_string(views->Items.size()) + "}";
  if (const terminalDraw* draw = asTerminalDraw(v)) {
    std::string kind = draw->cursor ? "cursor" : draw->glyph ? "glyph" : "text";
    return "{" + kind + " " + std::to_string(draw->x) + " " + std::to_string(draw->y) + " " + draw->text + "}";
  }
  if (asCommand(v)) return std::string("{command}");
  return std::string("{value}");
}

void appendScalar(std::string& out, const Value& v) {
  if (v.isNil()) {
    out += "nil";
  } else if (v.isBool()) {
    out += v.asBool() ? "true" : "false";
  } else if (v.isInt()) {
    out += std::to_string(v.asInt());
  } else {
    floattext::appendDisplay(out, v.asFloat());
  }
}

bool isScalar(const Value& v) { return v.isNil() || v.isBool() || v.isInt() || v.isFloat(); }

// Writes display text iteratively. A frame is one open container: what it
// still has to write is a list of pending pieces (values or literal texts),
// consumed from the back.
class DisplayWriter {
 public:
  explicit DisplayWriter(size_t limit) : limit_(limit) {}

  // Writes `v`; false when the text passed the limit (the walk stopped).
  bool write(const Value& v, bool quoteStrings) {
    push(Piece::of(v));
    while (!pending_.empty()) {
      if (out_.size() > limit_) return false;
      Piece piece = std::move(pending_.back());
      pending_.pop_back();
      if (!piece.isValue) {
        out_ += piece.text;
        continue;
      }
      writeOne(piece.value, quoteStrings);
      quoteStrings = true;  // only the outermost String of `str` is unquoted
    }
    return out_.size() <= limit_;
  }

  std::string take() { return std::move(out_); }
  void writeFields(std::string_view prefix, const value::Map& fields) {
    out_ += prefix;
    openFields(fields);
  }
  bool drain() {
    while (!pending_.empty()) {
      if (out_.size() > limit_) return false;
      Piece piece = std::move(pending_.back());
      pending_.pop_back();
      if (!piece.isValue) out_ += piece.text;
      else writeOne(piece.value, true);
    }
    return out_.size() <= limit_;
  }

 private:
  struct Piece {
    Value value;
    std::string text;
    bool isValue = false;
    static Piece of(const Value& v) { return Piece{v, {}, true}; }
    static Piece literal(std::string t) { return Piece{{}, std::move(t), false}; }
  };

  void push(Piece p) { pending_.push_back(std::move(p)); }

  void writeOne(const Value& v, bool quoteStrings) {
    if (isScalar(v)) {
      appendScalar(out_, v);
    } else if (const value::String* s = value::asString(v)) {
      if (!quoteStrings) {
        out_ += s->text();
      } else {
        // The machine's quoted form, so that a String nested in a Vector,
        // Dict or record reads the same on both engines: stored outputs and
        // peers compare the compiled program's text, which escapes no braces.
        appendQuoted(out_, s->text());
      }
    } else if (const value::List* list = value::asList(v)) {
      out_ += '[';
      push(Piece::literal("]"));
      for (size_t i = list->items.size(); i-- > 0;) {
        push(Piece::of(list->items[i]));
        if (i > 0) push(Piece::literal(" "));
      }
    } else if (const value::Map* map = value::asMap(v)) {
      openFields(*map);
    } else if (const value::Record* record = value::asRecord(v)) {
      out_ += shortTypeName(record->typeName());
      out_ += '{';
      push(Piece::literal("}"));
      auto fields = sortedFields(*record);
      for (size_t i = fields.size(); i-- > 0;) {
        push(Piece::of(*fields[i].second));
        push(Piece::literal((i > 0 ? " :" : ":") + std::string(fields[i].first) + " "));
      }
    } else if (const value::Variant* variant = value::asVariant(v)) {
      out_ += value::cutName(variant->caseName);
      if (variant->hasPayload) {
        out_ += '(';
        push(Piece::literal(")"));
        push(Piece::of(variant->payload));
      }
    } else {
      out_ += opaqueText(v).value_or("{value}");
    }
  }

  void openFields(const value::Map& map) {
    out_ += '{';
    push(Piece::literal("}"));
    std::vector<const std::pair<const std::string, Value>*> entries;
    entries.reserve(map.entries.size());
    for (const auto& entry : map.entries) entries.push_back(&entry);
    for (size_t i = entries.size(); i-- > 0;) {
      push(Piece::of(entries[i]->second));
      push(Piece::literal((i > 0 ? " :" : ":") + entries[i]->first + " "));
    }
  }

  size_t limit_;
  std::string out_;
  std::vector<Piece> pending_;
};

}  // namespace

std::string stringValue(const Value& v) {
  if (const value::String* s = value::asString(v)) return std::string(s->text());
  DisplayWriter w(SIZE_MAX);
  w.write(v, false);
  return w.take();
}

std::optional<std::string> stringValueWithin(const Value& v, size_t limit) {
  if (const value::String* s = value::asString(v)) {
    if (s->size() > limit) return std::nullopt;
    return std::string(s->text());
  }
  DisplayWriter w(limit);
  if (!w.write(v, false)) return std::nullopt;
  return w.take();
}

std::string displayValue(const Value& v) {
  DisplayWriter w(SIZE_MAX);
  w.write(v, true);
  return w.take();
}

std::string displayFields(std::string_view prefix, const value::Map& fields) {
  DisplayWriter w(SIZE_MAX);
  w.writeFields(prefix, fields);
  w.drain();
  return w.take();
}

std::string sourceFormTypeName(std::string_view typeName) {
  size_t pos = 0;
  std::optional<TypeSpec> spec = parseTypeSpecAt(typeName, pos);
  if (spec && pos == typeName.size()) return sourceTypeSpecName(spec->name, spec->args);
  return std::string(value::cutName(typeName));
}

std::string sourceTypeReferenceName(const TypeRef& type) {
  if (std::optional<TypeSpec> spec = parseTypeName(type)) return sourceTypeSpecName(spec->name, spec->args);
  std::string joined;
  for (size_t i = 0; i < type.size(); ++i) {
    if (i > 0) joined += '.';
    joined += type[i];
  }
  return joined;
}

namespace {

// The message name of a value that has no children to look at.
std::string leafTypeName(const Value& v) {
  if (v.isNil()) return "Nil";
  if (v.isBool()) return "Bool";
  if (v.isInt()) return "Int";
  if (v.isFloat()) return "Float";
  if (value::asString(v)) return "String";
  if (value::asMap(v)) return "Dict";
  if (const value::Record* record = value::asRecord(v)) return sourceFormTypeName(record->typeName());
  if (const value::Variant* variant = value::asVariant(v)) return sourceFormTypeName(variant->typeName);
  value::Object* o = v.object();
  if (o && dynamic_cast<const FunctionValue*>(o)) return "Function";
  if (asTerminalScreen(v)) return "Terminal";
  if (auto* described = o ? dynamic_cast<const SessionObject*>(o) : nullptr)
    return std::string(described->messageTypeName());
  return "value";
}

bool isResult(const value::Variant& variant) { return variant.typeName == "Result"; }

}  // namespace

std::string runtimeSourceTypeName(const Value& root) {
  // Post-order over Vectors and Result payloads. Names are interned as
  // (head, inner name) rows, so comparing two element names is comparing two
  // numbers however deep they are, and the text is made once at the end.
  struct Name {
    std::string head;  // "Vector", "Ok", "Error" around `inner`, or a whole leaf name
    int inner = -1;    // -1: no brackets
  };
  std::vector<Name> names;
  std::map<std::pair<std::string, int>, int> interned;
  auto intern = [&](std::string head, int inner) {
    auto [it, added] = interned.try_emplace({head, inner}, static_cast<int>(names.size()));
    if (added) names.push_back(Name{std::move(head), inner});
    return it->second;
  };
  struct Frame {
    Value value;
    const value::List* list = nullptr;
    size_t next = 0;
    int shared = -1;  // the name every element seen so far has
    bool differ = false;
  };
  std::vector<Frame> stack;
  int result = -1;
  auto open = [&](const Value& v) -> bool {
    if (const value::List* list = value::asList(v)) {
      stack.push_back(Frame{v, list});
      return true;
    }
    if (const value::Variant* variant = value::asVariant(v); variant && isResult(*variant)) {
      if (!variant->hasPayload) {
        result = intern(variant->caseName, -1);
        return false;
      }
      stack.push_back(Frame{v, nullptr});
      return true;
    }
    result = intern(leafTypeName(v), -1);
    return false;
  };
  if (open(root)) {
    while (!stack.empty()) {
      Frame& top = stack.back();
      const Value* child = nullptr;
      if (top.list) {
        if (top.next < top.list->items.size() && !top.differ) child = &top.list->items[top.next];
      } else if (top.next == 0) {
        child = &value::asVariant(top.value)->payload;
      }
      if (child) {
        ++top.next;
        if (open(*child)) continue;
      } else {
        // Complete: its own name becomes a child name of the frame below.
        if (top.list) {
          result = (top.differ || top.shared < 0) ? intern("Vector", -1) : intern("Vector", top.shared);
        } else {
          result = intern(value::asVariant(top.value)->caseName, top.shared);
        }
        stack.pop_back();
        if (stack.empty()) break;
      }
      Frame& parent = stack.back();
      if (parent.shared < 0) parent.shared = result;
      else if (parent.shared != result) parent.differ = true;
    }
  }
  std::string text;
  size_t closers = 0;
  for (int id = result; id >= 0; id = names[id].inner) {
    text += names[id].head;
    if (names[id].inner >= 0) {
      text += '[';
      ++closers;
    }
  }
  text.append(closers, ']');
  return text;
}

std::string runtimeReturnTypeMessage(std::string_view functionName, const TypeRef& declared, const Value& result) {
  return std::string(value::cutName(functionName)) + " must return " + sourceTypeReferenceName(declared) +
         ", but its body returns " + runtimeSourceTypeName(result);
}

std::string runtimeArgumentTypeMessage(std::string_view functionName, size_t index, const TypeRef& declared,
                                       const Value& argument) {
  return "argument " + std::to_string(index + 1) + " to " + std::string(value::cutName(functionName)) +
         " must be " + sourceTypeReferenceName(declared) + ", got " + runtimeSourceTypeName(argument);
}

std::string_view internalTypeName(const Value& v) {
  if (value::asVariant(v)) return "phase0.variantValue";
  value::Object* o = v.object();
  if (!o) return "phase0.value";
  if (dynamic_cast<const FunctionValue*>(o)) return "phase0.functionValue";
  if (dynamic_cast<const TaskValue*>(o)) return "phase0.taskValue";
  if (dynamic_cast<const RecordTypeValue*>(o)) return "phase0.recordTypeValue";
  if (asCommand(v)) return "phase0.commandValue";
  if (asView(v)) return "phase0.View";
  if (asViewSequence(v)) return "phase0.ViewSequence";
  if (asTerminalScreen(v)) return "phase0.TerminalScreen";
  if (asTerminalDraw(v)) return "phase0.terminalDraw";
  if (auto* described = dynamic_cast<const SessionObject*>(o)) return described->internalTypeName();
  return "phase0.value";
}

}  // namespace tavrine::check
