// The one JSON grammar walk, shared by every parser of the package: each
// parser is a sink that receives the values the walk recognises, so all of
// them accept and refuse exactly the same texts at the same positions.
//
// The walk is iterative (an explicit stack of open containers), so the
// nesting limit bounds memory, never the C++ stack. Internal to jsonvalue.
//
// A sink provides:
//   Result<void> stringValue(Decoder&)   the string at the decoder
//   Result<void> number(Decoder&)        the number at the decoder
//   void literal(int kind)               0 null, 1 false, 2 true
//   bool packedArray(Decoder&)           may take a whole array at '['
//   void beginArray() / endArray()
//   void beginObject() / endObject()
//   void key(std::string_view)           the decoded key of the next member
// Every completed value (scalar, packed array or closed container) belongs
// to the innermost open container, or is the root.
#pragma once

#include <string>
#include <vector>

#include "jsonvalue/decoder.h"

namespace tavrine::jsonvalue::detail {

// Parses one value at `d.index`, which must already be past any blanks.
// On success `d.index` is just after the value.
template <class Sink>
Result<void> walkValue(Decoder& d, Sink& sink) {
  enum class Step { Value, Key, After };
  std::vector<bool> open;  // true: an object
  std::string keyBuffer;
  Step step = Step::Value;
  for (;;) {
    switch (step) {
      case Step::Value: {
        switch (d.peek()) {
          case '"': {
            auto r = sink.stringValue(d);
            if (!r) return r;
            break;
          }
          case '-': case '0': case '1': case '2': case '3': case '4':
          case '5': case '6': case '7': case '8': case '9': {
            auto r = sink.number(d);
            if (!r) return r;
            break;
          }
          case '[': {
            if (open.size() >= kMaxDepth) return d.failHere("value is nested too deeply");
            if (sink.packedArray(d)) break;
            ++d.index;
            d.skipSpace();
            sink.beginArray();
            if (d.peekIs(']')) {
              ++d.index;
              sink.endArray();
              break;
            }
            open.push_back(false);
            continue;  // the first element, blanks already skipped
          }
          case '{': {
            if (open.size() >= kMaxDepth) return d.failHere("value is nested too deeply");
            ++d.index;
            d.skipSpace();
            sink.beginObject();
            if (d.peekIs('}')) {
              ++d.index;
              sink.endObject();
              break;
            }
            open.push_back(true);
            step = Step::Key;
            continue;
          }
          case 'f': {
            auto r = d.literal("false");
            if (!r) return r;
            sink.literal(1);
            break;
          }
          case 'n': {
            auto r = d.literal("null");
            if (!r) return r;
            sink.literal(0);
            break;
          }
          case 't': {
            auto r = d.literal("true");
            if (!r) return r;
            sink.literal(2);
            break;
          }
          default:
            return d.failHere("expected a value");
        }
        step = Step::After;
        continue;
      }
      case Step::Key: {
        if (!d.peekIs('"')) return d.failHere("expected a String object key");
        auto key = d.stringValue(keyBuffer);
        if (!key) return std::unexpected(std::move(key.error()));
        sink.key(*key);
        d.skipSpace();
        if (!d.peekIs(':')) return d.failHere("expected ':' after object key");
        ++d.index;
        d.skipSpace();
        step = Step::Value;
        continue;
      }
      case Step::After: {
        if (open.empty()) return {};
        d.skipSpace();
        const char c = d.peek();
        if (!open.back()) {
          if (c == ']') {
            ++d.index;
            open.pop_back();
            sink.endArray();
          } else if (c == ',') {
            ++d.index;
            d.skipSpace();
            step = Step::Value;
          } else {
            return d.failHere("expected ',' or ']' after array element");
          }
        } else {
          if (c == '}') {
            ++d.index;
            open.pop_back();
            sink.endObject();
          } else if (c == ',') {
            ++d.index;
            d.skipSpace();
            step = Step::Key;
          } else {
            return d.failHere("expected ',' or '}' after object field");
          }
        }
        continue;
      }
    }
  }
}

// The strict parsers' number rule: Int by lexical form, and range faults
// that carry the number's text instead of a position.
template <class OnInt, class OnFloat>
Result<void> strictNumber(Decoder& d, OnInt onInt, OnFloat onFloat) {
  auto scanned = d.number();
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  const std::string_view text = d.source.substr(scanned->start, scanned->end - scanned->start);
  if (scanned->isFloat) {
    const auto x = convertFloat(text);
    if (!x) return fail("JSON Float is out of range: " + std::string(text));
    onFloat(*x);
  } else {
    const auto i = convertInt(text);
    if (!i) return fail("JSON Int is out of range: " + std::string(text));
    onInt(*i);
  }
  return {};
}

// The protocol readers' number rule (see NumberRule in record_tree.h): an
// integer outside the Int range is the nearest Float, and a Float beyond
// the Float range is handed on as out of range instead of failing, so the
// message around it can still be read and answered.
template <class OnInt, class OnFloat, class OnOutOfRange>
Result<void> wideNumber(Decoder& d, OnInt onInt, OnFloat onFloat, OnOutOfRange onOutOfRange) {
  auto scanned = d.number();
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  const std::string_view text = d.source.substr(scanned->start, scanned->end - scanned->start);
  if (!scanned->isFloat) {
    if (const auto i = convertInt(text)) {
      onInt(*i);
      return {};
    }
  }
  if (const auto x = convertFloat(text)) {
    onFloat(*x);
  } else {
    onOutOfRange(text.front() == '-');
  }
  return {};
}

// A whole text: blanks, one value, blanks, the end.
template <class Sink>
Result<void> walkDocument(std::string_view text, Sink& sink) {
  Decoder d{text, 0};
  d.skipSpace();
  if (d.atEnd()) return d.failHere("expected a value");
  auto r = walkValue(d, sink);
  if (!r) return r;
  d.skipSpace();
  if (!d.atEnd()) return d.failHere("JSON contains more than one value");
  return {};
}

}  // namespace tavrine::jsonvalue::detail
