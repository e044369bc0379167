#include "intrinsic/testing_value.h"

#include <charconv>
#include <algorithm>
#include <cmath>

#include "intrinsic/deep_equal.h"
#include "intrinsic/native.h"
#include "sourcelex/source_values.h"
#include "support/float_text.h"
#include "support/quote.h"
#include "value/display.h"
#include "value/foreign.h"
#include "value/limits.h"

namespace tavrine::intrinsic {

namespace {

using value::ObjectKind;

// Nesting deeper than this is elided: a message needs no more, and the
// walk must not run out of stack on a value built from outside.
constexpr int kMaxDepth = 200;
// A value's text is cut here, so that a message showing two of them stays
// within the machine's string limit, however large (or self-sharing) the
// values are.
constexpr size_t kMaxValueText = static_cast<size_t>(value::kStringLimit) / 4;
constexpr std::string_view kCut = "...";

// Appends what fits of `text`; false once the text is cut.
bool appendWithin(std::string& out, std::string_view text) {
  if (out.size() >= kMaxValueText) return false;
  if (text.size() > kMaxValueText - out.size()) {
    out.append(text.substr(0, kMaxValueText - out.size()));
    return false;
  }
  out.append(text);
  return true;
}

void appendInt(std::string& out, int64_t n) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  (void)ec;
  out.append(buffer, end);
}

void appendGeneric(std::string& out, const Value& raw, bool nested, int depth) {
  if (out.size() >= kMaxValueText) return;
  Value v = raw;
  if (v.is(ObjectKind::SourceToken) || v.is(ObjectKind::SourceTokenList))
    v = sourcelex::materializeSourceValue(v);
  else if (v.is(ObjectKind::RayFrame))
    v = v.as<value::RayFrameValue>()->flatList();
  else if (v.is(ObjectKind::LazyJson))
    v = v.as<value::LazyJson>()->materialize();

  if (v.isNil()) {
    out += nested ? "<nil>" : "nil";
  } else if (v.isBool()) {
    out += v.asBool() ? "true" : "false";
  } else if (v.isInt()) {
    appendInt(out, v.asInt());
  } else if (v.isFloat()) {
    floattext::appendDisplay(out, v.asFloat());
  } else if (auto s = stringArg(v)) {
    appendWithin(out, *s);
  } else if (depth >= kMaxDepth) {
    out += "...";
  } else if (const value::List* list = value::asList(v)) {
    out += '[';
    for (size_t i = 0; i < list->items.size() && out.size() < kMaxValueText; ++i) {
      if (i > 0) out += ' ';
      appendGeneric(out, list->items[i], true, depth + 1);
    }
    out += ']';
  } else if (const value::Map* map = value::asMap(v)) {
    out += "map[";
    bool first = true;
    for (const auto& [key, item] : map->entries) {
      if (out.size() >= kMaxValueText) break;
      if (!first) out += ' ';
      first = false;
      out += key;
      out += ':';
      appendGeneric(out, item, true, depth + 1);
    }
    out += ']';
  } else {
    // Records, variants, functions and views: their display text.
    if (!value::appendDisplayWithin(out, v, kMaxValueText)) out.resize(std::min(out.size(), kMaxValueText));
  }
}

}  // namespace

bool testingEqual(const Value& a, const Value& b) {
  if (isFiniteNumber(a) && isFiniteNumber(b)) {
    // Two Ints compare exactly: through Float, 2^53 and 2^53 + 1 would pass.
    if (a.isInt() && b.isInt()) return a.asInt() == b.asInt();
    return numberAsFloat(a) == numberAsFloat(b);
  }
  return deepEqual(a, b);
}

std::string testingValue(const Value& v) {
  std::string out;
  if (auto s = stringArg(v)) {
    out = quote(s->substr(0, kMaxValueText));
    if (s->size() > kMaxValueText) out += kCut;
    return out;
  }
  appendGeneric(out, v, false, 0);
  if (out.size() >= kMaxValueText) {
    out.resize(kMaxValueText);
    out += kCut;
  }
  return out;
}

}  // namespace tavrine::intrinsic
