/*
 * Turns a value into text, in a display form that quotes strings and a stringify form that writes
 * a string root bare. Writer appends scalars and short fixed texts at once, while a container
 * writes its opening text and pushes a frame. A loop then takes one child at a time from the top
 * frame and writes the closer once that frame runs out. A byte limit can stop the loop early,
 * which leaves the text cut off. The entry points at the end choose the form and the limit, and
 * two of them start from a field list with a given prefix.
 */
#include "value/display.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "support/float_text.h"
#include "support/quote.h"
#include "value/collection.h"
#include "value/dicts.h"
#include "value/foreign.h"
#include "value/functions.h"
#include "value/plain.h"
#include "value/records.h"
#include "value/registers.h"
#include "value/tagged_dicts.h"
#include "value/vectors.h"
#include "value/views.h"

namespace tavrine::value {

namespace {

// Written for an object kind with no text form here, and returned by stringifyValueWithin for the
// kinds it refuses.
constexpr std::string_view kUnsupported = "<unsupported value>";

using Fields = std::vector<std::pair<std::string_view, Value>>;

// Entry lookup of a dictionary in the shape writeMap reads.
struct DictFields {
  const DictValue& dict;
  const Value* find(std::string_view key) const { return dict.get(key); }
};

// One container being written. Nesting lives on this explicit stack, never
// on the C++ stack.
struct DisplayFrame {
  // The keys in `fields` are views into the source's storage, so they would dangle if the source
  // were released before the frame is done.
  Value holder;                  // keeps what the frame reads alive
  CollectionValues view;         // sequence read through a vector view
  std::vector<Value> items;      // or these items
  Fields fields;                 // or a field list
  bool useView = false;
  bool isFields = false;
  bool stringify = false;        // children written as stringifyValue
  std::string_view separator = " ";
  std::string_view closer;
  size_t next = 0;

  size_t size() const { return isFields ? fields.size() : useView ? view.len() : items.size(); }
};

class Writer {
 public:
  explicit Writer(std::string& out, size_t limit = SIZE_MAX) : out_(out), limit_(limit) {}

  void run(const Value& root, bool stringify) {
    write(root, stringify);
    drain();
  }
  // Whether the text passed the limit; the walk then stopped, so a value
  // that shares itself down to billions of leaves costs only the limit.
  bool exceeded() const { return exceeded_ || out_.size() > limit_; }

  // For a sequence of 1 and 2 the rounds write "1", then " 2", then "]". A frame is popped only in
  // the round after its last child, so a nested value always finds a frame on the stack, which the
  // Dict case in write relies on.
  void drain() {
    while (!stack_.empty()) {
      if (exceeded()) return;
      DisplayFrame& top = stack_.back();
      if (top.next >= top.size()) {
        out_ += top.closer;
        stack_.pop_back();
        continue;
      }
      // Advanced before the child is written, so that this frame resumes at the next index once
      // any frame the child pushes is popped.
      size_t i = top.next++;
      bool asString = top.stringify;
      if (top.isFields) {
        if (i > 0) out_ += ' ';
        out_ += ':';
        out_ += top.fields[i].first;
        out_ += ' ';
        // A frame reads each child once, so the value can be moved out; the local keeps it alive
        // during the write.
        Value child = std::move(top.fields[i].second);
        // Field values take the display form even when the root is stringified: a string under key
        // a gives {:a "x"}, quotes included.
        write(child, false);
        continue;
      }
      if (i > 0) out_ += top.separator;
      Value child = top.useView ? top.view.at(i) : std::move(top.items[i]);
      write(child, asString);  // may push: `top` is invalid from here
    }
  }

  // Keys must already be distinct, since std::sort leaves the order of equal keys open. The prefix
  // and brace go out now; drain writes the closer.
  void pushFields(std::string_view prefix, Value holder, Fields fields) {
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out_ += prefix;
    out_ += '{';
    DisplayFrame f;
    f.holder = std::move(holder);
    f.fields = std::move(fields);
    f.isFields = true;
    f.closer = "}";
    stack_.push_back(std::move(f));
  }

  void pushRegisterFields(std::string_view prefix, const Value& source) {
    Fields fields;
    if (const DictValue* d = asDict(source)) {
      // Later layers replace earlier entries of the same key.
      std::vector<std::pair<std::string_view, Value>> all;
      d->eachInAnyOrder([&](std::string_view k, const Value& v) { all.emplace_back(k, v); });
      // Stability keeps equal keys in visiting order, lower layers first. With a=1 below and a=2
      // in a layer above, the sorted list holds a=1, a=2; the loop skips the first and keeps 2.
      std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < all.size(); ++i) {
        if (i + 1 < all.size() && all[i + 1].first == all[i].first) continue;
        fields.push_back(std::move(all[i]));
      }
    } else if (const Record* r = asRecord(source)) {
      r->each([&](std::string_view k, const Value& v) { fields.emplace_back(k, v); });
    } else if (const Map* m = asMap(source)) {
      for (const auto& [k, v] : m->entries) fields.emplace_back(k, v);
    }
    pushFields(prefix, source, std::move(fields));
  }

 private:
  void pushSequence(Value holder, CollectionValues view, std::string_view closer) {
    DisplayFrame f;
    f.holder = std::move(holder);
    f.view = std::move(view);
    f.useView = true;
    f.closer = closer;
    stack_.push_back(std::move(f));
  }

  // A map, or a nested dictionary read as the map it materialises to.
  template <class Entries>
  void writeMap(const Value& v, const Entries& m) {
    // A string under "tag" decides the whole text, so the other fields are not shown.
    if (const Value* tag = m.find("tag"); tag && stringValue(*tag)) {
      out_ += "<View ";
      out_ += *stringValue(*tag);
      out_ += '>';
      return;
    }
    // Width 80 and height 24 give <Terminal 80x24>. A missing side still takes its place as a
    // default Value, so the "x" is always written between two items.
    if (const Value* kind = m.find("$tavrine"); kind && stringValue(*kind) == std::string_view("terminal")) {
      out_ += "<Terminal ";
      DisplayFrame f;
      f.holder = v;
      const Value* w = m.find("width");
      const Value* h = m.find("height");
      f.items = {w ? *w : Value(), h ? *h : Value()};
      f.stringify = true;
      f.separator = "x";
      f.closer = ">";
      stack_.push_back(std::move(f));
      return;
    }
    pushRegisterFields("", v);
  }

  // Returns before a container's children are written: it only pushes their frame. That frame
  // takes its own copy of the value as holder, so `v` may be a temporary.
  void write(const Value& v, bool stringify) {
    if (v.isNil()) {
      out_ += "nil";
      return;
    }
    if (v.isInt()) {
      out_ += std::to_string(v.asInt());
      return;
    }
    if (v.isBool()) {
      out_ += v.asBool() ? "true" : "false";
      return;
    }
    if (v.isFloat()) {
      floattext::appendDisplay(out_, v.asFloat());
      return;
    }
    if (v.isFunctionMarker() || v.isDirectFunction()) {
      out_ += "<function>";
      return;
    }
    const Object* o = v.object();
    switch (o->kind()) {
      case ObjectKind::String:
        // Tested before copying; quotes and escapes are not counted here, but drain's check of the
        // output size catches them.
        if (!fits(static_cast<const String*>(o)->text().size())) return;
        if (stringify) {
          out_ += static_cast<const String*>(o)->text();
        } else {
          appendQuoted(out_, static_cast<const String*>(o)->text());
        }
        return;
      case ObjectKind::SourceTokenString:
        if (stringify) {
          out_ += static_cast<const SourceTokenValue*>(o)->tokenText();
        } else {
          appendQuoted(out_, static_cast<const SourceTokenValue*>(o)->tokenText());
        }
        return;
      case ObjectKind::SourceToken:
        write(static_cast<const SourceTokenValue*>(o)->materialize(), stringify);
        return;
      case ObjectKind::Map:
        writeMap(v, *static_cast<const Map*>(o));
        return;
      case ObjectKind::Dict:
        // A root dictionary always shows its fields, while a nested one is read as a map: with tag
        // "x" the root gives {:tag "x"}, a nested one <View x>.
        if (stack_.empty()) {
          pushRegisterFields("", v);
        } else {
          writeMap(v, DictFields{*static_cast<const DictValue*>(o)});
        }
        return;
      case ObjectKind::Record:
        pushRegisterFields(cutName(static_cast<const Record*>(o)->typeName()), v);
        return;
      case ObjectKind::Variant: {
        const auto* var = static_cast<const Variant*>(o);
        out_ += cutName(var->caseName);
        if (!var->hasPayload) return;
        out_ += '(';
        DisplayFrame f;
        f.holder = v;
        // The payload frame leaves `stringify` off, so a string payload is quoted in both forms.
        f.items = {var->payload};
        f.closer = ")";
        stack_.push_back(std::move(f));
        return;
      }
      case ObjectKind::View:
        out_ += "<View ";
        out_ += static_cast<const ViewValue*>(o)->tag();
        out_ += '>';
        return;
      case ObjectKind::CompactTerminal:  // as the literal that made it
        write(*compactScreenMap(v), stringify);
        return;
      case ObjectKind::Function:
      case ObjectKind::CapturedFunction:
        out_ += "<function>";
        return;
      case ObjectKind::Task:
        out_ += "<task>";
        return;
      default:
        if (isMachineVectorKind(o->kind()) || o->kind() == ObjectKind::SourceTokenList) {
          auto view = collectionFromRegister(v);
          // Without a view this leaves the switch and writes the unsupported text.
          if (!view) break;
          out_ += '[';
          pushSequence(v, std::move(*view), "]");
          return;
        }
        break;
    }
    out_ += kUnsupported;
  }

  // Whether `n` more bytes stay within the limit; marks the text as over
  // it otherwise, so a long text is never copied past the limit.
  bool fits(size_t n) {
    // The first test keeps `limit_ - n` from wrapping below zero. With limit 10, 4 bytes written
    // and n = 7, 4 > 3 marks the text as over.
    if (n > limit_ || out_.size() > limit_ - n) exceeded_ = true;
    return !exceeded_;
  }

  std::string& out_;
  size_t limit_;
  // Needed besides the size test, because a text that fits refuses never reaches `out_`. Once set
  // it stays set.
  bool exceeded_ = false;
  // A deque: a deep value pushes a frame per level, and growing a vector
  // of frames would move every frame below at each doubling.
  std::deque<DisplayFrame> stack_;
};

// A kind not listed is refused even where write could render it, as with SourceTokenList. Only the
// root is tested, not its children.
bool stringifiesAsDisplay(const Value& v) {
  if (!v.isObject()) return true;
  switch (v.object()->kind()) {
    case ObjectKind::String:
    case ObjectKind::SourceTokenString:
    case ObjectKind::Function:
    case ObjectKind::Record:
    case ObjectKind::Variant:
    case ObjectKind::View:
    case ObjectKind::Map:
    case ObjectKind::Dict:
    case ObjectKind::Task:
    case ObjectKind::List:
    case ObjectKind::CapturedFunction:
    case ObjectKind::CompactTerminal:
      return true;
    default:
      return false;
  }
}

}  // namespace

void appendDisplay(std::string& out, const Value& value) { Writer(out).run(value, false); }

// The limit covers all of `out`, including what it held before the call. On false, `out` keeps the
// partial text, possibly without its closers.
bool appendDisplayWithin(std::string& out, const Value& value, size_t limit) {
  Writer w(out, limit);
  w.run(value, false);
  return !w.exceeded();
}

std::string Display(const Value& value) {
  std::string out;
  appendDisplay(out, value);
  return out;
}

// With SIZE_MAX no text can pass the limit, so the optional always holds a value.
std::string stringifyValue(const Value& value) { return *stringifyValueWithin(value, SIZE_MAX); }

std::optional<std::string> stringifyValueWithin(const Value& value, size_t limit) {
  // This text is returned whatever the limit.
  if (!stringifiesAsDisplay(value)) return std::string(kUnsupported);
  std::string out;
  Writer w(out, limit);
  w.run(value, true);
  if (w.exceeded()) return std::nullopt;
  return out;
}

std::string stringifyRegisterValue(const Value& reg) { return *stringifyRegisterValueWithin(reg, SIZE_MAX); }

std::optional<std::string> stringifyRegisterValueWithin(const Value& reg, size_t limit) {
  if (reg.isInt()) return std::to_string(reg.asInt());
  if (reg.isFloat()) return floattext::display(reg.asFloat());
  if (reg.isBool()) return reg.asBool() ? "true" : "false";
  if (reg.isNil()) return "nil";
  // Measured before it is copied; a text of exactly `limit` bytes is still returned.
  if (auto text = stringValue(reg)) {
    if (text->size() > limit) return std::nullopt;
    return std::string(*text);
  }
  return stringifyValueWithin(materialize(reg), limit);
}

std::string displayFields(std::string_view prefix, const Map& fields) {
  std::string out;
  Writer w(out);
  Fields list;
  for (const auto& [k, v] : fields.entries) list.emplace_back(k, v);
  // Pushing the frame directly skips writeMap, so a "tag" entry prints as an ordinary field. The
  // empty holder suffices because the caller's map outlives the drain.
  w.pushFields(prefix, Value(), std::move(list));
  w.drain();
  return out;
}

std::string displayRegisterFields(std::string_view prefix, const Value& source) {
  std::string out;
  if (!asDict(source) && !asRecord(source) && !asMap(source)) {
    out += prefix;
    out += "{}";
    return out;
  }
  Writer w(out);
  w.pushRegisterFields(prefix, source);
  w.drain();
  return out;
}

}  // namespace tavrine::value
