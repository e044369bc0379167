/*
 * Works out how long a string result will be before it is built, changes case, and compares values
 * deeply. The length functions return nothing as soon as a limit would be passed, and test what
 * room is left instead of adding first, so no sum can overflow. Case mapping scans for a byte that
 * could change before it builds a new text. Equality keeps its own stack of pending pairs and
 * brings both sides of a pair to plain form just before comparing them.
 */
#include "value/strings.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "support/unicode.h"
#include "support/utf8.h"
#include "value/foreign.h"
#include "value/functions.h"
#include "value/plain.h"
#include "value/records.h"
#include "value/registers.h"
#include "value/tagged_dicts.h"
#include "value/views.h"

namespace tavrine::value {

namespace {

// Unsigned twin of kStringLimit, so that it compares with size() without mixing signed and
// unsigned.
constexpr size_t kMaxString = static_cast<size_t>(kStringLimit);

// Returns nothing when the text would stay as it is, so the caller can keep the original. Pure
// ASCII text without a letter of the other case, such as "ABC1" for upper, is settled by the first
// loop with no allocation. An invalid sequence becomes kReplacement here, whereas caseMappedText
// keeps its bytes.
template <class Map>
std::optional<std::string> mapCase(std::string_view text, bool upper, Map&& mapRune) {
  bool needed = false;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || (upper ? (b >= 'a' && b <= 'z') : (b >= 'A' && b <= 'Z'))) {
      needed = true;
      break;
    }
  }
  if (!needed) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    auto d = utf8::decode(text, pos);
    utf8::append(out, d.valid ? mapRune(d.rune) : utf8::kReplacement);
    pos += d.length;
  }
  // A byte of 0x80 or more only hints at a change: an upper-case "É" passes the scan but maps to
  // itself, and is reported as unchanged here.
  if (out == text) return std::nullopt;
  return out;
}

// Lazy JSON met on the way is materialised one level at a time, so the
// walk stays linear.
Value plainForEquality(const Value& v) {
  // The steps build on each other: materialize() may leave a LazyJson, which is opened here, and
  // the screen record test needs the value that materialize() gave. Nested values are left alone;
  // they pass through here when their own pair is popped.
  Value plain = materialize(v);
  if (plain.is(ObjectKind::LazyJson)) return plain.as<LazyJson>()->materialize();
  // A compact screen record equals the literal that made it.
  if (auto literal = compactScreenMap(plain)) return std::move(*literal);
  return plain;
}

const Value* recordField(const Record& r, std::string_view name) { return r.get(name); }

}  // namespace

std::optional<int64_t> checkedStringLength(int64_t a, int64_t b) {
  // The test of a against the limit comes before the subtraction, which therefore never goes
  // negative. With a limit of 10, a = 7 leaves room for 3, so b = 3 gives 10 and b = 4 gives
  // nothing.
  if (a < 0 || b < 0 || a > kStringLimit || b > kStringLimit - a) return std::nullopt;
  return a + b;
}

std::optional<int64_t> joinedStringLength(std::span<const std::string_view> strings, std::string_view separator) {
  if (separator.size() > kMaxString || strings.size() > static_cast<size_t>(kCollectionLimit)) return std::nullopt;
  size_t total = 0;
  for (size_t i = 0; i < strings.size(); ++i) {
    // total never exceeds kMaxString, so this unsigned subtraction cannot wrap.
    if (strings[i].size() > kMaxString - total) return std::nullopt;
    total += strings[i].size();
    // Separators stand only between strings: "a", "b", "c" joined by ", " take 3 + 2 * 2 = 7
    // bytes.
    if (i + 1 < strings.size()) {
      if (separator.size() > kMaxString - total) return std::nullopt;
      total += separator.size();
    }
  }
  return static_cast<int64_t>(total);
}

std::optional<int64_t> joinedStringLength(std::span<const Value> strings, std::string_view separator) {
  if (separator.size() > kMaxString || strings.size() > static_cast<size_t>(kCollectionLimit)) return std::nullopt;
  size_t total = 0;
  for (size_t i = 0; i < strings.size(); ++i) {
    const String* s = asString(strings[i]);
    // An element that asString() does not see as a String counts as empty, yet its separator is
    // still counted.
    size_t n = s ? s->size() : 0;
    if (n > kMaxString - total) return std::nullopt;
    total += n;
    if (i + 1 < strings.size()) {
      if (separator.size() > kMaxString - total) return std::nullopt;
      total += separator.size();
    }
  }
  return static_cast<int64_t>(total);
}

std::optional<int64_t> replacedStringLength(std::string_view text, std::string_view old, std::string_view replacement) {
  if (text.size() > kMaxString || old.size() > kMaxString || replacement.size() > kMaxString) return std::nullopt;
  int64_t occurrences = 0;
  if (old.empty()) {
    // An empty pattern matches before each code point and once at the end: "ab" with "-" has 3
    // matches and grows to "-a-b-", 5 bytes.
    occurrences = static_cast<int64_t>(utf8::countRunes(text)) + 1;
  } else {
    // The search goes on after the whole match, so matches never overlap: "aaa" holds "aa" once.
    for (size_t at = text.find(old); at != std::string_view::npos; at = text.find(old, at + old.size()))
      ++occurrences;
  }
  int64_t d = static_cast<int64_t>(replacement.size()) - static_cast<int64_t>(old.size());
  auto length = static_cast<int64_t>(text.size());
  // Dividing the room left avoids a product that could overflow. With a limit of 100, a length of
  // 10 and a growth of 4, 90 / 4 allows 22 matches (98 bytes) and refuses 23 (102 bytes). When d
  // is zero or negative the result cannot outgrow the text, which is already within the limit.
  if (d > 0 && (kStringLimit - length) / d < occurrences) return std::nullopt;
  return length + occurrences * d;
}

std::optional<int64_t> splitStringCount(std::string_view text, std::string_view separator) {
  if (text.size() > kMaxString || separator.size() > kMaxString) return std::nullopt;
  // Empty text has no pieces, whatever the separator; without this line a non-empty separator
  // would count one.
  if (text.empty()) return 0;
  int64_t count = 0;
  if (separator.empty()) {
    count = static_cast<int64_t>(utf8::countRunes(text));
  } else {
    // Starts at one for the piece after the last separator, which counts even when empty: "a,b,"
    // has 3 pieces.
    count = 1;
    for (size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, at + separator.size()))
      ++count;
  }
  if (count > kCollectionLimit) return std::nullopt;
  return count;
}

std::optional<std::string> upperStringIfChanged(std::string_view text) {
  return mapCase(text, true, unicode::toUpper);
}
std::optional<std::string> lowerStringIfChanged(std::string_view text) {
  return mapCase(text, false, unicode::toLower);
}
std::string upperString(std::string_view text) {
  auto changed = upperStringIfChanged(text);
  return changed ? std::move(*changed) : std::string(text);
}
std::string lowerString(std::string_view text) {
  auto changed = lowerStringIfChanged(text);
  return changed ? std::move(*changed) : std::string(text);
}

std::string caseMappedText(std::string_view text, bool upper) {
  bool work = false;
  // Same shortcut as in mapCase: ASCII text with no letter to change is copied without decoding.
  for (unsigned char ch : text)
    if (ch >= 0x80 || (upper ? (ch >= 'a' && ch <= 'z') : (ch >= 'A' && ch <= 'Z'))) {
      work = true;
      break;
    }
  if (!work) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    utf8::Decoded d = utf8::decode(text, i);
    // Copies one byte and moves on by one, not by d.length, so every invalid byte survives and the
    // next is decoded afresh.
    if (!d.valid) {
      out += text[i];
      i += 1;
      continue;
    }
    utf8::append(out, upper ? unicode::toUpper(d.rune) : unicode::toLower(d.rune));
    i += d.length;
  }
  return out;
}

// Pops one pair at a time and pushes the pairs of its parts. The first difference ends the walk
// with false; true is returned only once nothing is pending. The order of pushing therefore
// affects how soon a difference is found, never the answer.
bool runtimeValuesEqual(const Value& a, const Value& b) {
  // Most comparisons are of small values: keep their pending pairs off the
  // heap; deep values spill over as the walk needs.
  boost::container::small_vector<std::pair<Value, Value>, 16> pending;
  pending.emplace_back(a, b);
  // Past the first few thousand aggregates each compared pair is noted, so
  // values that share their parts (a vector holding itself twice, sixty
  // levels down) compare in time linear in their distinct parts. `held`
  // keeps the noted objects alive, so no address is reused meanwhile.
  constexpr size_t kUnnotedAggregates = 4096;
  size_t aggregates = 0;
  struct PairHash {
    size_t operator()(const std::pair<const Object*, const Object*>& p) const {
      return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
    }
  };
  std::unordered_set<std::pair<const Object*, const Object*>, PairHash> compared;
  std::vector<Value> held;
  while (!pending.empty()) {
    // The pair is moved out before the pop, since the pushes below may move the container's
    // storage; x0 and y0 keep the values alive for this turn.
    auto [x0, y0] = std::move(pending.back());
    pending.pop_back();
    // Machine forms (inside records, variants and views) compare by their
    // plain forms; lazy JSON by its materialised document.
    Value x = plainForEquality(x0);
    Value y = plainForEquality(y0);
    // Past this block neither side is nil.
    if (x.isNil() || y.isNil()) {
      if (x.isNil() != y.isNil()) return false;
      continue;
    }
    if (!x.isObject() || !y.isObject()) {
      if (x.isObject() != y.isObject()) return false;
      // Floats go by the C++ operator, which gives the NaN and -0 results the header promises. A
      // mixed pair, such as an Int with a Float, falls through to identical().
      if (x.isFloat() && y.isFloat()) {
        if (!(x.asFloat() == y.asFloat())) return false;
      } else if (x.isBool() && y.isBool()) {
        if (x.asBool() != y.asBool()) return false;
      } else if (!x.identical(y)) {
        return false;
      }
      continue;
    }
    const Object* ox = x.object();
    const Object* oy = y.object();
    // One shared object is equal to itself without looking inside, so a list that holds NaN equals
    // itself although NaN does not.
    if (ox == oy) continue;
    if (ox->kind() != oy->kind()) return false;
    // Strings are not counted because they have no parts to walk. The first 4096 aggregates cost
    // no hashing; noting starts with the 4097th.
    if (ox->kind() != ObjectKind::String && ++aggregates > kUnnotedAggregates) {
      // Skipping a pair that is still pending is sound: if it turns out to differ, the whole
      // comparison returns false anyway.
      if (!compared.emplace(ox, oy).second) continue;  // compared equal already, or pending
      held.push_back(x);
      held.push_back(y);
    }
    switch (ox->kind()) {
      case ObjectKind::String:
        if (static_cast<const String*>(ox)->text() != static_cast<const String*>(oy)->text()) return false;
        break;
      case ObjectKind::List: {
        const auto& lx = static_cast<const List*>(ox)->items;
        const auto& ly = static_cast<const List*>(oy)->items;
        if (lx.size() != ly.size()) return false;
        // Pushed from the back so that element 0 is popped, and so compared, first.
        for (size_t i = lx.size(); i-- > 0;) pending.emplace_back(lx[i], ly[i]);
        break;
      }
      case ObjectKind::Map: {
        const auto& mx = static_cast<const Map*>(ox)->entries;
        const auto& my = static_cast<const Map*>(oy)->entries;
        if (mx.size() != my.size()) return false;
        // Both maps are walked in step, each key against the key at the same position; the equal
        // sizes checked above keep iy within its map.
        for (auto ix = mx.begin(), iy = my.begin(); ix != mx.end(); ++ix, ++iy) {
          if (ix->first != iy->first) return false;
          pending.emplace_back(ix->second, iy->second);
        }
        break;
      }
      case ObjectKind::Record: {
        const auto* rx = static_cast<const Record*>(ox);
        const auto* ry = static_cast<const Record*>(oy);
        // Fields are looked up by name below, so their order does not matter. With equal field
        // counts, finding each field of rx in ry is enough, and no second pass the other way is
        // made.
        if (rx->typeName() != ry->typeName() || rx->fieldCount() != ry->fieldCount()) return false;
        // The callback cannot return from the outer function, so it leaves a flag. Pairs already
        // pushed are dropped with the container when the flag leads to false.
        bool missing = false;
        rx->each([&](std::string_view name, const Value& v) {
          const Value* other = recordField(*ry, name);
          if (!other) {
            missing = true;
          } else {
            pending.emplace_back(v, *other);
          }
        });
        if (missing) return false;
        break;
      }
      case ObjectKind::Variant: {
        const auto* vx = static_cast<const Variant*>(ox);
        const auto* vy = static_cast<const Variant*>(oy);
        if (vx->typeName != vy->typeName || vx->caseName != vy->caseName || vx->hasPayload != vy->hasPayload)
          return false;
        // Both sides agree on hasPayload by now, so a case without a payload is settled by its
        // names alone.
        if (vx->hasPayload) pending.emplace_back(vx->payload, vy->payload);
        break;
      }
      case ObjectKind::Function: {
        const auto* fx = static_cast<const FunctionValue*>(ox);
        const auto* fy = static_cast<const FunctionValue*>(oy);
        if (fx->index != fy->index) return false;
        // Gathers the plain captures followed by the compact ones in a single list, so a function
        // that holds its captures in compact form can equal one that holds them in the vector.
        auto captures = [](const FunctionValue* f) {
          std::vector<Value> out = f->captures;
          if (f->compact)
            for (size_t i = 0; i < f->compact->captureCount(); ++i) out.push_back(f->compact->capture(i));
          return out;
        };
        auto cx = captures(fx), cy = captures(fy);
        if (cx.size() != cy.size()) return false;
        for (size_t i = 0; i < cx.size(); ++i) pending.emplace_back(cx[i], cy[i]);
        break;
      }
      case ObjectKind::View: {
        const auto* vx = static_cast<const ViewValue*>(ox);
        const auto* vy = static_cast<const ViewValue*>(oy);
        if (vx->tag() != vy->tag()) return false;
        for (auto [ex, ey] : {std::pair{&vx->properties, &vy->properties}, std::pair{&vx->children, &vy->children}}) {
          if (ex->size() != ey->size()) return false;
          // raw() elements are pushed unconverted; plainForEquality makes them plain when their
          // pair is popped.
          for (size_t i = 0; i < ex->size(); ++i) pending.emplace_back(ex->raw(i), ey->raw(i));
        }
        break;
      }
      case ObjectKind::Task: {
        const auto* tx = static_cast<const Task*>(ox);
        const auto* ty = static_cast<const Task*>(oy);
        if (tx->hasFunction != ty->hasFunction || tx->name != ty->name || tx->args.size() != ty->args.size())
          return false;
        pending.emplace_back(tx->function, ty->function);
        for (size_t i = tx->args.size(); i-- > 0;) pending.emplace_back(tx->args[i], ty->args[i]);
        break;
      }
      default:
        return false;  // other aggregates are equal only to themselves
    }
  }
  return true;
}

}  // namespace tavrine::value
