/*
 * Turns a JSON text into a tree of plain values. The grammar walk drives a sink that holds the
 * unfinished containers on a stack and hands each finished value to the innermost one, or makes it
 * the root when none is open. The two entry points differ in the number rule, and a fault in the
 * walk is returned in place of a partial tree.
 */
#include "jsonvalue/parse.h"

#include <string>
#include <vector>

#include "jsonvalue/grammar.h"
#include "value/plain.h"

namespace tavrine::jsonvalue {

namespace {

using value::List;
using value::Map;
using value::Value;

// Builds the plain value tree as the walk recognises it.
class ValueSink {
 public:
  explicit ValueSink(bool wide = false) : wide_(wide) {}

  Result<void> stringValue(detail::Decoder& d) {
    auto text = d.stringValue(buffer_);
    if (!text) return std::unexpected(std::move(text.error()));
    // The view may point into buffer_, which the next string reuses, so the value gets its own
    // copy.
    add(value::makeString(std::string(*text)));
    return {};
  }
  Result<void> number(detail::Decoder& d) {
    auto onInt = [this](int64_t i) { add(Value::integer(i)); };
    auto onFloat = [this](double x) { add(Value::floating(x)); };
    if (!wide_) return detail::strictNumber(d, onInt, onFloat);
    // The nil keeps the number's place: [1, 1e999, 2] still gives three items, and the count goes
    // up by one.
    return detail::wideNumber(d, onInt, onFloat, [this](bool) {
      ++outOfRange_;
      add(Value::nil());
    });
  }
  size_t outOfRange() const { return outOfRange_; }
  void literal(int kind) { add(kind == 0 ? Value::nil() : Value::boolean(kind == 2)); }
  bool packedArray(detail::Decoder&) { return false; }

  void beginArray() {
    auto list = value::make<List>();
    list->items.reserve(8);
    open_.push_back(Frame{Value::object(std::move(list)), {}});
  }
  void beginObject() { open_.push_back(Frame{Value::object(value::make<Map>()), {}}); }
  void endArray() { close(); }
  void endObject() { close(); }
  void key(std::string_view k) { open_.back().key.assign(k); }

  Value take() { return std::move(root_); }

 private:
  struct Frame {
    Value container;
    std::string key;  // of the member whose value is due (objects)
  };

  void add(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return;
    }
    Frame& top = open_.back();
    if (top.container.is(value::ObjectKind::List)) {
      top.container.as<List>()->items.push_back(std::move(v));
    } else {
      // A later duplicate key replaces the earlier value.
      top.container.as<Map>()->entries.insert_or_assign(std::move(top.key), std::move(v));
    }
  }

  // A container joins its parent when it is complete: for {"a":[1]} the list goes in under "a",
  // the key the outer frame has kept since before the list opened. The move has to come before
  // pop_back, which destroys the frame.
  void close() {
    Value done = std::move(open_.back().container);
    open_.pop_back();
    add(std::move(done));
  }

  std::vector<Frame> open_;
  Value root_;
  std::string buffer_;
  bool wide_;
  size_t outOfRange_ = 0;
};

}  // namespace

Result<Value> Parse(std::string_view text) {
  ValueSink sink;
  auto r = detail::walkDocument(text, sink);
  if (!r) return std::unexpected(std::move(r.error()));
  return sink.take();
}

Result<WideParse> ParseWide(std::string_view text) {
  ValueSink sink(true);
  auto r = detail::walkDocument(text, sink);
  if (!r) return std::unexpected(std::move(r.error()));
  const size_t outOfRange = sink.outOfRange();
  return WideParse{sink.take(), outOfRange};
}

}  // namespace tavrine::jsonvalue
